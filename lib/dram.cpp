// The DRAM test's pass over chained 64 KiB blocks.
#include "om/dram.h"

#include <cinttypes>
#include <cstdio>

namespace {

// 32-byte words: one volatile access moves as much as the widest store the
// processor has, where it has one (on the controller the compiler splits it
// into 32-bit accesses, each still volatile).
using Word = std::uint32_t __attribute__((vector_size(32)));
constexpr Word kAllAA = {0xaaaaaaaau, 0xaaaaaaaau, 0xaaaaaaaau, 0xaaaaaaaau,
                         0xaaaaaaaau, 0xaaaaaaaau, 0xaaaaaaaau, 0xaaaaaaaau};
constexpr Word kZero = {};

#if defined(__x86_64__)
// Wide stores where the processor has them, chosen when the program starts.
#define DRAM_WIDE __attribute__((target_clones("avx2", "default")))
#else
#define DRAM_WIDE
#endif

bool none_set(const Word& w) {
  std::uint32_t any = 0;
  for (int i = 0; i < 8; ++i) any |= w[i];
  return any == 0;
}

bool all_aa(const Word& w) {
  const Word diff = w ^ kAllAA;
  return none_set(diff);
}

// value: the 32-bit fill word (a vector argument would change the calling
// convention between the clones).
DRAM_WIDE void fill(volatile Word* w, std::size_t words, std::uint32_t fill_word) {
  const Word value = kZero + fill_word;
  for (std::size_t i = 0; i < words; i += 4) {
    w[i] = value;
    w[i + 1] = value;
    w[i + 2] = value;
    w[i + 3] = value;
  }
}

// Index of the first word that is not 0xAA in every byte, or words.
DRAM_WIDE std::size_t first_bad_word(const volatile Word* w, std::size_t words) {
  for (std::size_t i = 0; i < words; i += 4) {
    const Word diff = (w[i] ^ kAllAA) | (w[i + 1] ^ kAllAA) | (w[i + 2] ^ kAllAA) | (w[i + 3] ^ kAllAA);
    if (none_set(diff)) continue;
    for (std::size_t j = i; j < i + 4; ++j) {
      const Word v = w[j];
      if (!all_aa(v)) return j;
    }
  }
  return words;
}

void link_to(std::uintptr_t block, std::uintptr_t next, std::uint32_t size) {
  volatile DramLink* link = reinterpret_cast<volatile DramLink*>(block);
  link->next = next;
  link->size = size;
}

}  // namespace

std::uint32_t dram_stop_point(std::uint32_t total, std::uint32_t free_bytes) {
  const std::uint32_t of_total = total - total / 4;
  const std::uint32_t of_free = free_bytes - free_bytes / 4;
  return of_total < of_free ? of_total : of_free;
}

std::uintptr_t dram_block_pass(std::uintptr_t address, std::uint32_t size) {
  static_assert(DRAM_BLOCK % (4 * sizeof(Word)) == 0);
  volatile Word* w = reinterpret_cast<volatile Word*>(address);
  const std::size_t words = size / sizeof(Word);
  fill(w, words, 0xaaaaaaaau);
  std::uintptr_t bad = 0;
  const std::size_t at = first_bad_word(w, words);
  if (at < words) {
    const volatile std::uint8_t* b = reinterpret_cast<const volatile std::uint8_t*>(w + at);
    std::size_t i = 0;
    while (i < sizeof(Word) && b[i] == 0xaa) ++i;
    bad = address + at * sizeof(Word) + i;
  }
  fill(w, words, 0);
  return bad;
}

DramResult dram_run(std::uint32_t total, std::uint32_t free_bytes, const DramMemory& memory) {
  // The block that reaches the stopping point is the last; there is always one.
  const std::uint64_t stop = dram_stop_point(total, free_bytes);
  const std::uint64_t blocks = (stop + DRAM_BLOCK - 1) / DRAM_BLOCK;
  return dram_run_blocks(static_cast<std::int32_t>(blocks == 0 ? 1 : blocks), memory);
}

DramResult dram_run_blocks(std::int32_t budget, const DramMemory& memory) {
  DramResult r{DramVerdict::complete, 0, 0, 0};
  std::uintptr_t first = 0, previous = 0;
  std::uint32_t first_size = 0;
  bool running = budget > 0;
  while (running) {
    std::uintptr_t block = previous;  // a placement hint
    if (memory.map(DRAM_BLOCK, &block, 0) != 0) {
      r.verdict = DramVerdict::alloc_failed;
      break;
    }
    ++r.blocks;
    if (first == 0) {
      first = block;
      first_size = DRAM_BLOCK;
    }
    r.allocated += DRAM_BLOCK;
    if (static_cast<std::int32_t>(r.blocks) >= budget) running = false;
    if (const std::uintptr_t bad = dram_block_pass(block, DRAM_BLOCK); bad != 0) {
      r.verdict = DramVerdict::memory_error;
      r.bad_address = bad;
      running = false;
    }
    // The block is clear: its own link reads zero until the next one joins.
    if (previous != 0) link_to(previous, block, DRAM_BLOCK);
    previous = block;
  }

  // The chain is the only list of the blocks: read each link before its
  // block goes.
  std::uintptr_t at = first;
  std::uint32_t size = first_size;
  while (at != 0) {
    const volatile DramLink* link = reinterpret_cast<const volatile DramLink*>(at);
    const std::uintptr_t next = link->next;
    const std::uint32_t next_size = link->size;
    memory.unmap(size, at);
    at = next;
    size = next_size;
  }
  return r;
}

void dram_result_text(const DramResult& r, std::uint32_t total, std::span<char> out) {
  switch (r.verdict) {
    case DramVerdict::alloc_failed:
      std::snprintf(out.data(), out.size(), "Fail: Allocation failure (%08x of %08x) ",
                    static_cast<unsigned>(r.allocated), static_cast<unsigned>(total));
      break;
    case DramVerdict::memory_error:
      std::snprintf(out.data(), out.size(), "Fail: Memory Error Detected @ $%08" PRIxPTR " ", r.bad_address);
      break;
    case DramVerdict::complete:
      std::snprintf(out.data(), out.size(), "Pass: DRAM Test");
      break;
  }
}
