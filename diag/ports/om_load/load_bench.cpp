// Benchmark (built with the tests, run by hand inside a board, never by ctest):
// five om_load workers on loopback plugs for ten cycles each. Prints, per
// worker, the bytes per second through its plug against the figure its fixed
// sleeps allow, and the workers' CPU time against the wall time.
//
//   build/default/sim/boardsim --no-view --install build/default/stage --ro $PWD/build/default
//     --set "port sp1 loopback" --set "port sp2 loopback" --set "port sp8 loopback"
//     --set "port sp3s loopback" --set "port sp5s loopback"
//     -- $PWD/build/default/diag/ports/om_load/om_load_bench        (one command line)
#include <sys/resource.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "board_client.h"
#include "om/datamod.h"

using namespace boardclient;

namespace {

constexpr int kCycles = 10;
constexpr double kFrameBytes = 512;
// 3.01 s of fixed sleeps per cycle, plus 512 bytes of 8N1 at 115200 bit/s.
constexpr double kNominalCycleS = 3.01 + 512 * 10 / 115200.0;

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

double cpu_seconds(const rusage& u) {
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main() {
  Board board;
  if (!board_connect(board)) {
    std::fprintf(stderr, "om_load_bench: run me inside a board: %s\n", board.error.c_str());
    return 2;
  }
  DataModule* dm = nullptr;
  if (dm_attach(&dm) != 0) return 2;
  dm->load_running.fill(1);

  constexpr std::array<const char*, 5> ports{"/dev/sp1", "/dev/sp2", "/dev/sp8", "/dev/sp3s", "/dev/sp5s"};
  std::array<Program, 5> workers;
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < ports.size(); ++i)
    if (!program_start(workers[i], {"./om_load", ports[i]}, Console::terminal)) return 2;

  std::array<double, 5> done_s{};
  std::array<int, 5> passes{};
  for (bool all = false; !all;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    passes.fill(0);
    for (const std::string& r : board_syslog(board))
      for (std::size_t i = 0; i < ports.size(); ++i)
        if (r.ends_with(std::string("Pass: Port Loopback Test Complete: ") + ports[i])) ++passes[i];
    all = true;
    for (std::size_t i = 0; i < ports.size(); ++i) {
      if (passes[i] >= kCycles && done_s[i] == 0) done_s[i] = seconds(std::chrono::steady_clock::now() - start);
      all = all && done_s[i] != 0;
    }
    if (seconds(std::chrono::steady_clock::now() - start) > kCycles * kNominalCycleS * 3) break;
  }
  const double wall = seconds(std::chrono::steady_clock::now() - start);
  std::atomic_ref<std::uint32_t>(dm->load_stop).store(1);
  for (Program& p : workers) program_wait(p, 30000);
  const double total_wall = seconds(std::chrono::steady_clock::now() - start);
  rusage children{};
  getrusage(RUSAGE_CHILDREN, &children);

  const double nominal = kFrameBytes / kNominalCycleS;
  std::printf("om_load: %d cycles per worker, five workers at once; nominal %.1f bytes/s per worker\n", kCycles,
              nominal);
  bool met = true;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    const double rate = done_s[i] > 0 ? kCycles * kFrameBytes / done_s[i] : 0;
    std::printf("  %-10s %6.1f bytes/s  %.3f of nominal  (%d passes in %.2f s)\n", ports[i], rate, rate / nominal,
                passes[i], done_s[i]);
    met = met && rate / nominal >= 0.95;
  }
  const double cpu = cpu_seconds(children);
  std::printf("  CPU %.3f s over %.2f s wall: %.3f%% (all five workers)\n", cpu, total_wall,
              100.0 * cpu / total_wall);
  std::printf("  target: each >= 0.95 of nominal, CPU <= 1%% of wall: %s\n",
              met && cpu <= 0.01 * total_wall ? "met" : "NOT met");
  (void)wall;
  return 0;
}
