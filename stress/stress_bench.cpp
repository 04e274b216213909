// Benchmark (built with the tests, run by hand inside a board, never by
// ctest): the DRAM worker's bytes per second against fill 0xAA, compare and
// fill 0 of one buffer of the same size in this process (goal >= 0.5), and a
// plugged loop's frames per second against 1 / max(t, 2 ms), t its pacing
// (goal >= 0.8).
//
//   build/default/sim/boardsim --no-view --install build/default/stage --ro $PWD/build/default
//     --set "memory 64m 64m" --set "port sp1 loopback"
//     -- $PWD/build/default/stress/stress_bench                    (one command line)
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "counters.h"
#include "om/dram.h"
#include "om/os.h"
#include "serial.h"
#include "storage.h"
#include "worker.h"

// The library's per-program identity.
const char* opt_string = "";
char prog_name[32] = "stress_bench";

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Counts a word's growth over a stretch of run time.
double rate_of(std::int32_t& word, double seconds) {
  const std::int32_t before = word_load(word);
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  return (word_load(word) - before) / seconds_since(start);
}

void stop(int record, pid_t pid) {
  word_store(counters[record].pid, WORKER_STOP);
  waitpid(pid, nullptr, 0);
  reap_result(pid, 0);
}

}  // namespace

int main() {
  counters = counters_attach(kCounterRecords);
  if (counters == nullptr) return 1;

  std::uint32_t total = 0, free_bytes = 0;
  os_mem_info(0, 0, 0, 0, 0, &total, &free_bytes);
  const std::uint32_t pass_bytes = dram_stop_point(total, free_bytes);
  pid_t dram = start_dram(0);
  const double chunks_per_s = rate_of(counters[1].read_count, 5.0);
  stop(1, dram);
  const double worker_bps = chunks_per_s * kDramChunk;
  // The same work on one buffer of the pass's size, in this process.
  std::vector<std::uint8_t> buffer(pass_bytes);
  const auto start = Clock::now();
  volatile std::uint8_t* b = buffer.data();
  for (std::size_t i = 0; i < buffer.size(); ++i) b[i] = 0xAA;
  std::size_t bad = 0;
  for (std::size_t i = 0; i < buffer.size(); ++i) bad += b[i] != 0xAA;
  for (std::size_t i = 0; i < buffer.size(); ++i) b[i] = 0;
  const double buffer_bps = buffer.size() / seconds_since(start);
  printf("dram: worker %.1f MB/s, one buffer %.1f MB/s, ratio %.2f (goal >= 0.5)%s\n", worker_bps / 1e6,
         buffer_bps / 1e6, worker_bps / buffer_bps, bad ? " (buffer mismatch)" : "");

  pid_t loop = start_loop(0, "1", "1", pattern_paren);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const double frames_per_s = rate_of(counters[2].read_count, 5.0);
  stop(2, loop);
  const double pacing_s = std::max<std::uint32_t>(loop_pacing_us(16, speed_code), 2000) / 1e6;
  printf("loop: %.1f frames/s, paced for %.1f, ratio %.2f (goal >= 0.8)\n", frames_per_s, 1 / pacing_s,
         frames_per_s * pacing_s);
  counters_detach(counters);
  return 0;
}
