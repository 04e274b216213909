// The DRAM pass with counting and failing stand-ins for the mapper.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

#include "om/dram.h"
#include "om/os.h"

namespace {

// Real mappings, counted; the mapping numbered fail_at (from 1) is refused.
struct Ledger {
  // These are the addresses of mappings made and not yet returned, so an empty set after a run
  // means every block went back.
  std::set<std::uintptr_t> live;
  std::uint32_t maps = 0;
  std::uint32_t unmaps = 0;
  // Zero means no refusal. Otherwise the attempt that would become successful mapping number
  // fail_at returns ENOMEM without mapping anything.
  std::uint32_t fail_at = 0;
  // This is set when any unmap passes a size other than DRAM_BLOCK.
  bool wrong_size = false;
};
Ledger ledger;

int counting_map(std::uint32_t size, std::uintptr_t* address, std::uint32_t ignored) {
  // maps counts only successes. With fail_at 3, two blocks are mapped and the third attempt is
  // refused, and the refusal is not counted.
  if (ledger.fail_at != 0 && ledger.maps + 1 == ledger.fail_at) return ENOMEM;
  const int r = os_mem_request(size, address, ignored);
  if (r == 0) {
    ++ledger.maps;
    ledger.live.insert(*address);
  }
  return r;
}

int counting_unmap(std::uint32_t size, std::uintptr_t address) {
  ++ledger.unmaps;
  if (size != DRAM_BLOCK) ledger.wrong_size = true;
  ledger.live.erase(address);
  return os_mem_return(size, address);
}

// These hooks route every mapping the runner makes through the ledger.
constexpr DramMemory kCounting{counting_map, counting_unmap};

std::string text_of(const DramResult& r, std::uint32_t total) {
  std::array<char, 256> buf{};
  dram_result_text(r, total, buf);
  return buf.data();
}

TEST(DramRun, StopsAtThreeQuartersOfTheSmallerOfTotalAndFree) {
  struct Case {
    std::uint32_t total, free_bytes, blocks;
  };
  // The expected block count is three quarters of the smaller of total and free, rounded up to
  // whole blocks. For example, 64 MiB gives 48 MiB, which is 768 blocks of 64 KiB. For 0x50000,
  // three quarters is 0x3c000, which needs four 0x10000 blocks.
  constexpr Case cases[] = {
      {64u << 20, 64u << 20, 768},
      {64u << 20, 16u << 20, 192},
      {64u << 20, 48u << 20, 576},
      {4u << 20, 64u << 20, 48},
      {0x50000, 0x50000, 4},       // 0x3c000: the fourth block reaches it
      {64u << 20, 0, 1},           // nothing free: one block is still checked
  };
  for (const Case& c : cases) {
    // The ledger is shared by every case and so is reset for each one.
    ledger = Ledger{};
    const DramResult r = dram_run(c.total, c.free_bytes, kCounting);
    EXPECT_EQ(r.verdict, DramVerdict::complete) << c.total << "/" << c.free_bytes;
    EXPECT_EQ(ledger.maps, c.blocks) << c.total << "/" << c.free_bytes;
    EXPECT_EQ(r.blocks, c.blocks);
    EXPECT_EQ(r.allocated, c.blocks * DRAM_BLOCK);
    EXPECT_EQ(ledger.unmaps, c.blocks) << "every block unmapped through the chain";
    EXPECT_TRUE(ledger.live.empty());
    EXPECT_FALSE(ledger.wrong_size);
    EXPECT_EQ(text_of(r, c.total), "Pass: DRAM Test");
  }
}

TEST(DramRun, RefusedMappingFailsAndUnmapsEveryEarlierBlock) {
  for (std::uint32_t fail_at : {1u, 2u, 7u}) {
    ledger = Ledger{};
    ledger.fail_at = fail_at;
    const DramResult r = dram_run(64u << 20, 64u << 20, kCounting);
    EXPECT_EQ(r.verdict, DramVerdict::alloc_failed) << fail_at;
    // The block numbered fail_at is refused, so fail_at minus 1 blocks were mapped, and each of
    // them must be unmapped through the chain.
    EXPECT_EQ(r.allocated, (fail_at - 1) * DRAM_BLOCK) << fail_at;
    EXPECT_EQ(ledger.unmaps, fail_at - 1) << fail_at;
    EXPECT_TRUE(ledger.live.empty()) << fail_at;
  }
  ledger = Ledger{};
  ledger.fail_at = 6;
  // With the sixth mapping refused, five blocks of 0x10000 give 0x50000 allocated out of
  // 0x4000000, each printed as eight hex digits.
  EXPECT_EQ(text_of(dram_run(64u << 20, 64u << 20, kCounting), 64u << 20),
            "Fail: Allocation failure (00050000 of 04000000) ");
}

TEST(DramRunBlocks, TakesExactlyTheBudgetAndNoneBelowOne) {
  // A budget of zero or below maps no block at all, unlike dram_run, which always asks for at
  // least one.
  for (std::int32_t budget : {-54, 0, 1, 5}) {
    ledger = Ledger{};
    const DramResult r = dram_run_blocks(budget, kCounting);
    const std::uint32_t want = budget > 0 ? static_cast<std::uint32_t>(budget) : 0;
    EXPECT_EQ(r.verdict, DramVerdict::complete) << budget;
    EXPECT_EQ(ledger.maps, want) << budget;
    EXPECT_EQ(ledger.unmaps, want) << budget;
    EXPECT_TRUE(ledger.live.empty()) << budget;
  }
  ledger = Ledger{};
  ledger.fail_at = 3;
  const DramResult r = dram_run_blocks(10, kCounting);
  EXPECT_EQ(r.verdict, DramVerdict::alloc_failed);
  EXPECT_EQ(r.blocks, 2u);
  EXPECT_TRUE(ledger.live.empty());
}

TEST(DramBlockPass, LeavesTheBlockClearAndReportsNoFault) {
  std::uintptr_t block = 0;
  ASSERT_EQ(os_mem_request(DRAM_BLOCK, &block, 0), 0);
  auto* bytes = reinterpret_cast<std::uint8_t*>(block);
  // The stray nonzero byte must be overwritten, since the pass has to leave the whole block zero.
  bytes[100] = 0x55;
  EXPECT_EQ(dram_block_pass(block, DRAM_BLOCK), 0u);
  std::uint32_t nonzero = 0;
  for (std::uint32_t i = 0; i < DRAM_BLOCK; ++i) nonzero += bytes[i] != 0 ? 1 : 0;
  EXPECT_EQ(nonzero, 0u);
  os_mem_return(DRAM_BLOCK, block);
}

TEST(DramResultText, MemoryErrorNamesTheAddress) {
  // Only the bad address appears in the text, as eight lowercase hex digits after the dollar sign.
  const DramResult r{DramVerdict::memory_error, 0x20000, 2, 0x1234abcd};
  EXPECT_EQ(text_of(r, 0), "Fail: Memory Error Detected @ $1234abcd ");
}

}  // namespace
