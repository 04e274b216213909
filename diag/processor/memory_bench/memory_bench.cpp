// Speed of the memory tests' passes against the plainest code that does the
// same work, over the same buffer or file in one run. Prints bytes/s and the
// ratio (pass / bound); not a test, nothing fails.
//   DRAM:  block pass (fill 0xAA, check, fill 0, link) vs memset + memcmp + memset
//   SRAM:  500-byte fill and read-back vs plain write/read + memcmp
//   flash: 256-byte passes the same way
// usage: memory_bench [DIR]   (DIR: a tmpfs directory for the files, default /dev/shm)
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../om_flash/flash_check.h"
#include "../om_sram/sram_check.h"
#include "om/dram.h"

namespace {

using Clock = std::chrono::steady_clock;

// Best of several rounds, in seconds.
double best_of(int rounds, const std::function<void()>& fn) {
  // Starting huge lets the first round always become the best.
  double best = 1e30;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    fn();
    // The fastest round is kept, the one least disturbed by other work.
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

void report(const char* what, double bytes, double pass_s, double bound_s, double goal) {
  // Bound time over pass time: a pass twice as slow as the bound gives 0.5, under a goal of 0.7
  // and marked BELOW GOAL.
  const double ratio = bound_s / pass_s;
  std::printf("%-6s pass %8.1f MB/s  bound %8.1f MB/s  ratio %.2f (goal %.1f)%s\n", what,
              bytes / pass_s / 1e6, bytes / bound_s / 1e6, ratio, goal, ratio >= goal ? "" : "  BELOW GOAL");
}

// An empty asm that takes p and clobbers memory keeps the compiler from dropping or merging the
// memsets around it, so the bound does all its work.
void barrier(void* p) { asm volatile("" : : "r"(p) : "memory"); }

void bench_dram() {
  constexpr std::uint32_t kBlocks = 256;  // 16 MiB
  const std::size_t bytes = std::size_t{kBlocks} * DRAM_BLOCK;
  void* region = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  // perror returns void, so a failed mapping reports and skips the DRAM bench.
  if (region == MAP_FAILED) return std::perror("mmap");
  auto* base = static_cast<std::uint8_t*>(region);
  // Touching every page first keeps page faults out of the timed rounds.
  std::memset(base, 0, bytes);  // fault every page in before timing
  // What each block must hold after the 0xAA fill in the bound loop.
  std::vector<std::uint8_t> reference(DRAM_BLOCK, 0xaa);
  // Counts over all rounds of both loops, ten in all, not per round.
  std::uint32_t faults = 0;

  const double pass = best_of(5, [&] {
    std::uintptr_t previous = 0;
    for (std::uint32_t b = 0; b < kBlocks; ++b) {
      // The block's address as an integer, the form dram_block_pass and DramLink's next field
      // take.
      const auto block = reinterpret_cast<std::uintptr_t>(base + std::size_t{b} * DRAM_BLOCK);
      faults += dram_block_pass(block, DRAM_BLOCK) != 0 ? 1 : 0;
      // The first block has no predecessor; each later one is linked from the block before it once
      // that block's pass is done.
      if (previous != 0) {
        // Through volatile the link stores can't be dropped as dead writes.
        auto* link = reinterpret_cast<volatile DramLink*>(previous);
        link->next = block;
        link->size = DRAM_BLOCK;
      }
      previous = block;
    }
  });
  const double bound = best_of(5, [&] {
    for (std::uint32_t b = 0; b < kBlocks; ++b) {
      std::uint8_t* block = base + std::size_t{b} * DRAM_BLOCK;
      std::memset(block, 0xaa, DRAM_BLOCK);
      barrier(block);
      // A block that doesn't hold the fill after the barrier counts as a fault here too.
      faults += std::memcmp(block, reference.data(), DRAM_BLOCK) != 0 ? 1 : 0;
      std::memset(block, 0, DRAM_BLOCK);
      barrier(block);
    }
  });
  // Written twice, read once.
  report("DRAM", 3.0 * static_cast<double>(bytes), pass, bound, 0.5);
  // Any fault is printed after the ratio.
  if (faults != 0) std::printf("DRAM   %u faults\n", faults);
  munmap(region, bytes);
}

// O_TRUNC empties the file, so each round starts with nothing in it.
int fresh(const std::string& path, int flags) { return open(path.c_str(), flags | O_CREAT | O_TRUNC, 0600); }

void bench_sram(const std::string& dir) {
  const std::string path = dir + "/memory_bench_sram.tst";
  // 16 << 20 bytes is the cap handed to sram_fill.
  constexpr std::int64_t kLimit = 16 << 20;
  std::int64_t written = 0;
  std::uint32_t bad = 0;
  // sram_fill sets written here, and the bound loop writes that many bytes, so this must run
  // first.
  const double pass = best_of(5, [&] {
    int fd = fresh(path, O_RDWR);
    if (sram_fill(fd, kLimit, &written) != 0) ++bad;
    // Rewinding lets the verify read from the file's start.
    lseek(fd, 0, SEEK_SET);
    // A pass is bad when verify confirms a byte count other than what fill wrote.
    if (sram_verify(fd, kLimit).verified != written) ++bad;
    close(fd);
  });
  const double bound = best_of(5, [&] {
    int fd = fresh(path, O_RDWR);
    // The bound writes sram_pattern in SRAM_BLOCK pieces up to the bytes the pass wrote.
    for (std::int64_t n = 0; n < written; n += SRAM_BLOCK)
      if (write(fd, sram_pattern.data(), SRAM_BLOCK) != SRAM_BLOCK) ++bad;
    lseek(fd, 0, SEEK_SET);
    std::array<std::uint8_t, SRAM_BLOCK> buf{};
    for (std::int64_t n = 0; n < written; n += SRAM_BLOCK)
      if (read(fd, buf.data(), SRAM_BLOCK) != SRAM_BLOCK || std::memcmp(buf.data(), sram_pattern.data(), SRAM_BLOCK) != 0)
        ++bad;
    close(fd);
  });
  // The file goes once both benches are timed.
  unlink(path.c_str());
  // Written bytes count twice: written once and read back once.
  report("SRAM", 2.0 * static_cast<double>(written), pass, bound, 0.7);
  if (bad != 0) std::printf("SRAM   %u bad passes\n", bad);
}

void bench_flash(const std::string& dir) {
  const std::string path = dir + "/memory_bench_flash.tst";
  constexpr int kFiles = 32;  // 4 MiB in all per round
  std::array<char, FLASH_BLOCK> buf{};
  std::array<char, FLASH_BLOCK> pattern{};
  // The bound's pattern counts 0, 1, 2, ... per byte through each block.
  for (std::uint32_t i = 0; i < FLASH_BLOCK; ++i) pattern[i] = static_cast<char>(i);
  std::uint32_t bad = 0;
  const double pass = best_of(5, [&] {
    // Each round creates, writes and checks kFiles files, all at one path.
    for (int f = 0; f < kFiles; ++f) {
      int fd = fresh(path, O_RDWR);
      if (flash_write(fd, buf) != 0) ++bad;
      lseek(fd, 0, SEEK_SET);
      // Any verdict other than match counts as a bad pass.
      if (flash_verify(fd, buf) != FlashVerdict::match) ++bad;
      close(fd);
    }
  });
  const double bound = best_of(5, [&] {
    for (int f = 0; f < kFiles; ++f) {
      int fd = fresh(path, O_RDWR);
      // FLASH_BLOCKS blocks of FLASH_BLOCK bytes each make one file.
      for (std::uint32_t b = 0; b < FLASH_BLOCKS; ++b)
        if (write(fd, pattern.data(), FLASH_BLOCK) != FLASH_BLOCK) ++bad;
      lseek(fd, 0, SEEK_SET);
      for (std::uint32_t b = 0; b < FLASH_BLOCKS; ++b)
        if (read(fd, buf.data(), FLASH_BLOCK) != FLASH_BLOCK || std::memcmp(buf.data(), pattern.data(), FLASH_BLOCK) != 0)
          ++bad;
      close(fd);
    }
  });
  unlink(path.c_str());
  // Each file is written once and read once, so twice FLASH_FILE_SIZE per file.
  report("flash", 2.0 * kFiles * FLASH_FILE_SIZE, pass, bound, 0.7);
  if (bad != 0) std::printf("flash  %u bad passes\n", bad);
}

}  // namespace

int main(int argc, char** argv) {
  // Without an argument the files go to /dev/shm.
  const std::string dir = argc > 1 ? argv[1] : "/dev/shm";
  // The benches run one after another, each on its own buffer or file.
  bench_dram();
  bench_sram(dir);
  bench_flash(dir);
  return 0;
}
