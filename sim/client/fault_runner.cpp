// Runs one row of a fault table (fault_table.h) inside its board:
//   fault_runner TABLE ROW
// Exit status 0 when the row held, 1 when it did not (with the reason, the
// screen, the output and the log on standard error), 2 for a bad table.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "board_client.h"
#include "fault_table.h"

using namespace boardclient;
using faulttable::Row;
using faulttable::Step;
using faulttable::StepKind;

namespace {

// Generous: rows run many at a time, under qemu too, and a failure path
// often holds its verdict behind a retry or a device time-out.
constexpr int kStepTimeoutMs = 120000;
constexpr int kEndTimeoutMs = 180000;

struct Run {
  Board board;
  Program program;
  const Row* row = nullptr;
  bool ended = false;
};

[[noreturn]] void fail(Run& r, const std::string& why) {
  std::fprintf(stderr, "FAULT ROW %s FAILED: %s\n", r.row->name.c_str(), why.c_str());
  if (!r.row->terminal) std::fprintf(stderr, "screen:\n%s\n", board_screen_dump(r.board).c_str());
  if (!r.program.output.empty()) std::fprintf(stderr, "output:\n%s\n", r.program.output.c_str());
  std::fprintf(stderr, "syslog:\n");
  for (const std::string& rec : board_syslog(r.board)) std::fprintf(stderr, "  %s\n", rec.c_str());
  if (!r.ended) {
    kill(r.program.pid, SIGKILL);
    program_wait(r.program, 10000);
  }
  std::exit(1);
}

// Row `row` reads text followed by blanks only: nothing of an earlier text
// stays beside it. A row is 40 characters, so holding the text padded to 40
// is being it.
bool wait_whole_row(Board& b, int row, const std::string& text) {
  constexpr std::size_t kRowWidth = 40;
  std::string whole = text;
  if (whole.size() < kRowWidth) whole.append(kRowWidth - whole.size(), ' ');
  return board_wait_text(b, row, whole, kStepTimeoutMs);
}

void run_step(Run& r, const Step& s, int& expected_status) {
  Board& b = r.board;
  switch (s.kind) {
    case StepKind::see:
      if (r.row->terminal) {
        if (!program_wait_output(r.program, s.text, kStepTimeoutMs)) fail(r, "no \"" + s.text + "\" in the output");
      } else if (!board_wait_text(b, 0, s.text, kStepTimeoutMs)) {
        fail(r, "\"" + s.text + "\" never showed on the panel");
      }
      return;
    case StepKind::row:
      if (!board_wait_text(b, s.number, s.text, kStepTimeoutMs))
        fail(r, "\"" + s.text + "\" never showed on row " + std::to_string(s.number));
      return;
    case StepKind::line:
      if (!wait_whole_row(b, s.number, s.text))
        fail(r, "row " + std::to_string(s.number) + " never held \"" + s.text + "\" alone");
      return;
    case StepKind::log:
      if (!board_wait_syslog(b, s.text, kStepTimeoutMs)) fail(r, "no syslog record holds \"" + s.text + "\"");
      return;
    case StepKind::key:
      if (!board_press(b, s.text)) fail(r, "key " + s.text + ": " + b.error);
      return;
    case StepKind::send:
      if (!program_send(r.program, s.text)) fail(r, "could not send to the program");
      return;
    case StepKind::request: {
      std::string reply;
      if (!board_request(b, s.text, reply)) fail(r, "request \"" + s.text + "\": " + b.error);
      return;
    }
    case StepKind::running:
      if (!program_running(r.program)) {
        r.ended = true;
        fail(r, "the program had already ended");
      }
      return;
    case StepKind::kill:
      kill(r.program.pid, SIGTERM);
      program_wait(r.program, 10000);  // then SIGKILL
      r.ended = true;
      return;
    case StepKind::exit_status:
      expected_status = s.number;
      return;
  }
}

bool holds_pass(std::string_view text) { return text.find("Pass:") != std::string_view::npos; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fault_runner TABLE ROW\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  Row row;
  std::string error;
  if (!in || !faulttable::find_row(text.str(), argv[2], row, error)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], in ? error.c_str() : "cannot read");
    return 2;
  }

  Run r;
  r.row = &row;
  if (!board_connect(r.board)) {
    std::fprintf(stderr, "not on a board: %s\n", r.board.error.c_str());
    return 2;
  }
  if (!program_start(r.program, row.argv, row.terminal ? Console::terminal : Console::panel)) {
    std::fprintf(stderr, "%s: cannot start %s\n", row.name.c_str(), row.argv[0].c_str());
    return 1;
  }
  int expected_status = 0;
  for (const Step& s : row.steps) run_step(r, s, expected_status);

  if (!r.ended) {
    ExitStatus st = program_wait(r.program, kEndTimeoutMs);
    r.ended = true;
    if (st.timed_out) fail(r, "the program did not end (hung)");
    if (!st.exited) fail(r, "the program died of signal " + std::to_string(st.signal));
    if (st.code != expected_status)
      fail(r, "exit status " + std::to_string(st.code) + ", expected " + std::to_string(expected_status));
  }

  // A fault is never a pass, wherever it would be seen.
  if (holds_pass(r.program.output)) fail(r, "\"Pass:\" in the output");
  std::string panel;
  if (!board_panel_bytes(r.board, panel)) fail(r, "panel-bytes: " + r.board.error);
  if (holds_pass(panel)) fail(r, "\"Pass:\" on the panel");
  for (const std::string& rec : board_syslog(r.board))
    if (holds_pass(rec)) fail(r, "\"Pass:\" logged: " + rec);
  std::printf("fault row %s held\n", row.name.c_str());
  return 0;
}
