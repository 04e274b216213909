// The DRAM test's pass: map 64 KiB blocks until the stopping point, write
// and check a byte pattern in each, chain them through their own first
// words and unmap them all. Shared by the DRAM test program and the
// production runner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr std::uint32_t DRAM_BLOCK = 0x10000;

// The chain inside the blocks: the first words of a block hold the next
// block's address (pointer-sized: 32 bits on the controller) and size. The
// last block's link is zero.
struct DramLink {
  std::uintptr_t next;
  std::uint32_t size;
};
static_assert(offsetof(DramLink, next) == 0);
static_assert(offsetof(DramLink, size) == sizeof(std::uintptr_t));

// How blocks are mapped and unmapped: os_mem_request and os_mem_return, or
// stand-ins in tests.
struct DramMemory {
  int (*map)(std::uint32_t size, std::uintptr_t* address, std::uint32_t ignored);
  int (*unmap)(std::uint32_t size, std::uintptr_t address);
};

enum class DramVerdict : std::uint8_t {
  complete,      // the stopping point reached, every byte read back as written
  alloc_failed,  // a mapping was refused
  memory_error,  // a byte did not hold 0xAA
};

struct DramResult {
  DramVerdict verdict;
  std::uint32_t allocated;    // bytes mapped (alloc_failed: before the refusal)
  std::uint32_t blocks;       // blocks mapped
  std::uintptr_t bad_address; // memory_error: the first byte that differed
};

// Where the pass stops: once the blocks reach min(T - T/4, F - F/4), so the
// system keeps a quarter of what was free.
std::uint32_t dram_stop_point(std::uint32_t total, std::uint32_t free_bytes);

// One block's pass (fill with 0xAA, check, fill with 0), through volatile
// accesses the compiler cannot drop. 0, or the address of the first byte
// that did not read back 0xAA (the block is still cleared).
std::uintptr_t dram_block_pass(std::uintptr_t address, std::uint32_t size);

// The whole pass. Every block mapped is unmapped again before it returns,
// whatever the verdict.
DramResult dram_run(std::uint32_t total, std::uint32_t free_bytes, const DramMemory& memory);

// The same pass over a fixed number of blocks (none when budget <= 0).
DramResult dram_run_blocks(std::int32_t budget, const DramMemory& memory);

// "Fail: Allocation failure (%08x of %08x) " or "Fail: Memory Error Detected
// @ $%08x " (trailing blanks as shown); "Pass: DRAM Test" when complete.
void dram_result_text(const DramResult& r, std::uint32_t total, std::span<char> out);
