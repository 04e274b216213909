// How fast om_dspeed feeds the panel: line bytes per second of wall time,
// from the last-row prompt (terminal mode: the title) to the program's end,
// counted with panel-count, on /dev/sci and with -t on /dev/sp6. Compared
// with the panel port's fastest line rate, 115200 bit/s = 11520 bytes/s.
// Runs inside a board; not a ctest test:
//   B=$PWD/build/default; $B/sim/boardsim --no-view --install $B/stage --ro $B --
//     $B/diag/frontpanel/om_dspeed/om_dspeed_bench
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "board_client.h"

using namespace boardclient;

namespace {

constexpr double kBound = 115200.0 / 10.0;

bool measure(Board& b, const std::vector<std::string>& argv, Console console, int start_row,
             const char* start_text, double& rate) {
  // A clear screen, so that the start text is this run's.
  int fd = open("/dev/sci", O_WRONLY | O_NOCTTY);
  if (fd < 0 || write(fd, "\x1b[2J", 4) != 4 || !board_wait_gone(b, start_row, start_text)) return false;
  close(fd);
  Program p;
  if (!program_start(p, argv, console)) return false;
  if (console == Console::panel) {
    if (!board_wait_text(b, 4, "Speed Test in") || !board_press(b, "x")) return false;
  }
  if (!board_wait_text(b, start_row, start_text, 60000)) return false;
  unsigned long long c0 = 0, c1 = 0;
  auto t0 = std::chrono::steady_clock::now();
  if (!board_panel_count(b, c0)) return false;
  ExitStatus s = program_wait(p);
  auto t1 = std::chrono::steady_clock::now();
  if (!s.exited || !board_panel_count(b, c1)) return false;
  double seconds = std::chrono::duration<double>(t1 - t0).count();
  rate = static_cast<double>(c1 - c0) / seconds;
  return true;
}

}  // namespace

int main() {
  Board b;
  if (!board_connect(b)) {
    std::fprintf(stderr, "om_dspeed_bench: %s (run it inside a board)\n", b.error.c_str());
    return 2;
  }
  struct Run {
    const char* what;
    std::vector<std::string> argv;
    Console console;
    int row;
    const char* text;
  };
  const Run runs[] = {
      {"/dev/sci", {"./om_dspeed"}, Console::panel, 8, "Press any key to continue..."},
      {"/dev/sp6 (-t)", {"./om_dspeed", "-t"}, Console::terminal, 1, "Display Speed Test"},
  };
  int status = 0;
  for (const Run& r : runs) {
    double rate = 0;
    if (!measure(b, r.argv, r.console, r.row, r.text, rate)) {
      std::fprintf(stderr, "om_dspeed_bench: %s: no figure (%s)\n", r.what, b.error.c_str());
      status = 1;
      continue;
    }
    std::printf("%-14s %10.0f bytes/s  bound %.0f bytes/s  ratio %.2f\n", r.what, rate, kBound, rate / kBound);
  }
  return status;
}
