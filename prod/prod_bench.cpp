// Wall time of one `om_prod -a` pass on the production station against the
// sum of the waits its tests mandate (RTS pauses, settle pauses, poll
// time-outs, per-row pauses). Prints both and their ratio; not a test.
// Run inside the station board, from the build directory (one line):
//   sim/boardsim --no-view --install $PWD/stage --ro $PWD
//       --board $PWD/../../sim/boards/station.board -- $PWD/prod/om_prod_bench
#include <chrono>
#include <cstdio>
#include <string>

#include "board_client.h"

using namespace boardclient;

namespace {

constexpr double kRtsPause = 31.0 / 256.0;
constexpr double kSettle = 0.100;
constexpr double kTimeout = 0.500;
constexpr double kIoRow = 0.030;
constexpr double kModesPause = 9.0 / 256.0;

// The block of test `number` in the machine output, empty when it did not run.
std::string block_of(const std::string& out, int number) {
  const std::string start = "START: Test No. " + std::to_string(number) + ":";
  const std::size_t at = out.find(start);
  if (at == std::string::npos) return "";
  return out.substr(at, out.find("<DONE>", at) - at);
}

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

int main() {
  Board board;
  if (!board_connect(board)) {
    std::fprintf(stderr, "prod_bench: not inside a board: %s\n", board.error.c_str());
    return 1;
  }
  Program p;
  const auto start = std::chrono::steady_clock::now();
  if (!program_start(p, {"./om_prod", "-a"}, Console::terminal)) return 1;
  program_wait(p, 600000);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::string& out = p.output;

  double mandated = 0;
  // Single-port tests 4-14: sp1, sp2 and sp8 have modem lines.
  for (int number = 4; number <= 14; ++number) {
    const std::string b = block_of(out, number);
    if (b.empty()) continue;
    const bool modem = number == 4 || number == 5 || number == 9;
    if (b.find("Fail: Opening") != std::string::npos || b.find("Fail: Unknown") != std::string::npos) continue;
    mandated += kSettle + (modem ? 4 * kRtsPause : 0);
    if (b.find("Receiver timeout") != std::string::npos) mandated += kTimeout;
  }
  if (!block_of(out, 19).empty()) mandated += 2 * kSettle;
  if (const std::string b = block_of(out, 15); !b.empty()) {
    // Rows driven: the module's frame log counts the set-outputs requests.
    std::string reply;
    std::vector<std::string> log;
    board_request(board, "fio-log", reply, &log);
    std::size_t rows = 0;
    for (const std::string& line : log)
      if (line.rfind("ser> 14 83 37 ", 0) == 0 || line.rfind("spi> 37 ", 0) == 0) ++rows;
    rows -= rows >= 30 ? 30 : rows;  // IOMODES' own images
    mandated += static_cast<double>(rows) * kIoRow;
  }
  if (!block_of(out, 17).empty()) mandated += kModesPause;

  std::printf("tests run:        %zu\n", count_of(out, "<START>"));
  std::printf("wall time:        %.3f s\n", wall);
  std::printf("mandated waits:   %.3f s\n", mandated);
  std::printf("ratio:            %.3f (target <= 1.05)\n", mandated > 0 ? wall / mandated : 0.0);
  return 0;
}
