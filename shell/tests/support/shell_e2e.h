// End-to-end menu paths: the installed shell on the panel of a board, keys
// pressed through its menus, the real program it starts seen and ended, and
// the shell's menu seen again. One row of a table is one menu path.
//
// Use, on a board with the programs' hardware (sim/boards/station.board):
//
//   const shelle2e::MenuRow kRows[] = {
//     {"om_sysinfo",
//      {{"1", 1, "ATC Processor Tests"}, {"1", 1, "CPU/OS Test"}},   // path
//      {{{8, "Press a key", "x"}}},                                 // end
//      {1, "ATC Processor Tests"},                                  // back
//      nullptr, "./om_sysinfo"},                                    // note, vector
//   };
//   using MenuPath = shelle2e::MenuPathTest;   // the fixture, at the end
//   TEST_P(MenuPath, StartsTheProgramAndTheShellComesBack) {
//     ASSERT_TRUE(shelle2e::start_shell(board, shell));
//     EXPECT_TRUE(shelle2e::run_row(shell, GetParam()));
//   }
//   INSTANTIATE_TEST_SUITE_P(Processor, MenuPath, ::testing::ValuesIn(kRows),
//                            shelle2e::row_name);
//
// shell/tests/e2e_menus/ holds the processor, front-panel and field-I/O
// tables (menu_rows.h) on the serial station, the SPI station and a station
// without /dev/sci.
//
// A row fails when the panel or the programs' standard error shows a usage
// text, a "Fail: Error running" text (the program did not start) or a
// getopt complaint (a vector the program refuses); when a screen text does
// not appear (the program did not start, or not the expected one); or when
// the shell does not come back. Every wait has a generous time-out and ends
// as soon as its text is there; nothing sleeps for timing.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "board_fixture.h"

namespace shelle2e {

// One wait: long enough for the slowest first screen or time-out under
// qemu on a loaded machine.
inline constexpr int kWaitMs = 180000;

// The screen's row that stands for the board's syslog: a program that draws
// nothing on the panel is seen by a record it logs.
inline constexpr int kSyslog = -1;
// The row that stands for a panel setting: text is "NAME=VALUE" as
// board_wait_panel takes it ("blank=1"), for a phase that shows no text.
inline constexpr int kPanelSetting = -2;
// The row that stands for the bytes sent to the panel since the last key:
// for a text that the next write covers at once (a prompt shown between two
// cycles), which the screen may never hold when it is looked at.
inline constexpr int kSent = -3;

// A key pressed, then a text seen. key: a board_press name (one character,
// "ESC", "YES", "UP", ...) or nullptr for none; row: 1..8, 0 for any row,
// kSyslog for a syslog record, kPanelSetting for a panel setting, kSent for
// the panel's bytes; text nullptr for nothing to see.
struct Nav {
  const char* key;
  int row;
  const char* text;
};

// A text seen, then a key pressed: how a program is ended. The key may also
// be "kill:NAME", a termination signal to the board's processes named NAME
// (a program that runs until it is stopped), or nullptr when the program
// ends by itself (its own time-out or end) once the text was seen. A step
// with neither text nor key is skipped (a step only some boards need).
struct End {
  int row;
  const char* text;
  const char* key;
};

struct Screen {
  int row;
  const char* text;
};

// One menu path. path[0] is the main-menu key with the sub-menu's title,
// the following keys go deeper; the last key's text is the program's first
// screen. end: the steps that end the program, in order. back: the menu
// seen again once the program ended; a null text means the shell by design
// never comes back (the burn-in start): then the shell must still run.
struct MenuRow {
  const char* name;  // a test name: letters, digits and '_'
  std::array<Nav, 4> path;
  std::array<End, 8> end;
  Screen back;
  const char* note = nullptr;  // why a row runs the way it does
  // The vector the shell starts, slots joined by '|' ("./om_keys|-S"),
  // checked against the launcher's trace on standard error; nullptr: not
  // checked.
  const char* launch = nullptr;
};

inline std::string row_name(const ::testing::TestParamInfo<MenuRow>& info) {
  return info.param.name;
}

inline void PrintTo(const MenuRow& row, std::ostream* os) { *os << row.name; }

// The shell under test, its standard error (and every program's) in a file.
struct Shell {
  boardclient::Board* board = nullptr;
  boardclient::Program program;
  // Where the shell's first descriptors are: the panel, or its serial port
  // on a board without /dev/sci (the shell takes the panel itself).
  boardclient::Console console = boardclient::Console::panel;
  std::string errors_path = "/tmp/e2e-stderr.log";
  std::string sent;  // everything sent to the panel since the start
  std::size_t mark = 0;  // where s.sent stood at the last key
  std::string trace;  // what the last row did, for failure messages
};

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The texts that fail a row wherever they appear.
inline constexpr std::array<std::string_view, 4> kFailTexts = {
    "Fail: Error running", "Usage", "invalid option", "requires an argument"};

inline std::string fail_text_in(const std::string& text) {
  for (std::string_view f : kFailTexts) {
    if (auto at = text.find(f); at != std::string::npos)
      return text.substr(at, std::min<std::size_t>(80, text.size() - at));
  }
  return {};
}

// Takes what the panel was sent since the last look; a fail text there or
// in the standard error file is returned.
inline std::string look_for_failure(Shell& s) {
  std::string more;
  if (boardclient::board_panel_bytes(*s.board, more)) s.sent += more;
  if (std::string f = fail_text_in(s.sent); !f.empty()) return "panel: " + f;
  if (std::string f = fail_text_in(read_file(s.errors_path)); !f.empty())
    return "stderr: " + f;
  return {};
}

// The last bytes sent to the panel, escapes made visible.
inline std::string sent_tail(const Shell& s, std::size_t count = 400) {
  std::string out;
  for (char c : s.sent.substr(s.sent.size() > count ? s.sent.size() - count : 0)) {
    if (c == '\x1b') {
      out += "\\e";
    } else if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

inline ::testing::AssertionResult failed(Shell& s, const std::string& why) {
  return ::testing::AssertionFailure()
         << why << "\n  steps: " << s.trace << "\n  panel bytes: " << sent_tail(s) << "\n  screen:\n"
         << boardclient::board_screen_dump(*s.board) << "\n  stderr:\n"
         << read_file(s.errors_path);
}

// Waits until row (0: any row; kSyslog, kPanelSetting, kSent as above)
// holds text, giving up at a fail text, at the shell's end or after
// timeout_ms.
inline ::testing::AssertionResult wait_for(Shell& s, int row, const char* text,
                                           int timeout_ms = kWaitMs) {
  s.trace += std::string(" see[") + std::to_string(row) + ":" + text + "]";
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (std::string f = look_for_failure(s); !f.empty()) return failed(s, "fail text " + f);
    // Short waits on the board, so that a fail text is seen early.
    bool seen = row == kSent           ? s.sent.find(text, s.mark) != std::string::npos
                : row == kSyslog       ? boardclient::board_wait_syslog(*s.board, text, 250)
                : row == kPanelSetting ? boardclient::board_wait_panel(*s.board, text, 250)
                                       : boardclient::board_wait_text(*s.board, row, text, 250);
    if (row == kSent && !seen) usleep(20000);  // polls the panel's bytes
    if (seen) {
      if (std::string f = look_for_failure(s); !f.empty()) return failed(s, "fail text " + f);
      return ::testing::AssertionSuccess();
    }
    if (!boardclient::program_running(s.program)) return failed(s, "the shell ended");
    if (std::chrono::steady_clock::now() > until)
      return failed(s, std::string("not seen: \"") + text + "\" on row " + std::to_string(row));
  }
}

// The launcher's trace line of a vector given as "slot|slot|...".
inline std::string trace_line(std::string_view launch) {
  std::string line = "ForkTest ";
  int slots = 0;
  for (std::size_t at = 0; slots < 4; ++slots) {
    if (at > launch.size()) {
      line += "((null))";
      continue;
    }
    std::size_t bar = std::min(launch.find('|', at), launch.size());
    line += "(" + std::string(launch.substr(at, bar - at)) + ")";
    at = bar + 1;
  }
  return line + "\n";
}

// The board's processes whose command name is name.
inline std::vector<pid_t> pids_named(std::string_view name) {
  std::vector<pid_t> out;
  DIR* d = opendir("/proc");
  if (d == nullptr) return out;
  while (dirent* e = readdir(d)) {
    char* rest = nullptr;
    long pid = std::strtol(e->d_name, &rest, 10);
    if (pid <= 0 || *rest != '\0') continue;
    std::string comm = read_file("/proc/" + std::string(e->d_name) + "/comm");
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    if (comm == name) out.push_back(static_cast<pid_t>(pid));
  }
  closedir(d);
  return out;
}

inline ::testing::AssertionResult press(Shell& s, const char* key) {
  s.trace += std::string(" key[") + key + "]";
  look_for_failure(s);
  s.mark = s.sent.size();
  std::string_view k = key;
  if (k.rfind("kill:", 0) == 0) {
    std::vector<pid_t> pids = pids_named(k.substr(5));
    if (pids.empty()) return failed(s, std::string("no process ") + key);
    for (pid_t p : pids) kill(p, SIGTERM);
    return ::testing::AssertionSuccess();
  }
  if (!boardclient::board_press(*s.board, key))
    return failed(s, std::string("key ") + key + ": " + s.board->error);
  return ::testing::AssertionSuccess();
}

// Starts the installed shell on the panel with args (e.g. {"-S"}) and waits
// for its main menu. Its standard error, which every program it starts
// inherits, goes to s.errors_path.
inline ::testing::AssertionResult start_shell(boardclient::Board& board, Shell& s,
                                              std::vector<std::string> args = {}) {
  s.board = &board;
  args.insert(args.begin(), "./ombrisca");
  int file = open(s.errors_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
  if (file < 0) return ::testing::AssertionFailure() << s.errors_path << ": " << errno;
  std::fflush(stderr);
  int saved = dup(2);
  dup2(file, 2);
  bool started = boardclient::program_start(s.program, args, s.console);
  dup2(saved, 2);
  close(saved);
  close(file);
  if (!started) return ::testing::AssertionFailure() << "the shell did not start";
  s.trace = "start";
  if (auto r = wait_for(s, 1, "ATC Ombrisca"); !r) return r;
  return wait_for(s, 8, "Enter Selection");
}

// Kills the shell, wherever it is (a row may leave it asleep).
inline void stop_shell(Shell& s) {
  if (s.program.pid <= 0 || !boardclient::program_running(s.program)) return;
  kill(s.program.pid, SIGKILL);
  boardclient::program_wait(s.program);
}

// Runs one row from the main menu: the path, the program's first screen, its
// end, the menu again; then back to the main menu (its "0" keys), so that
// the next row starts where this one did.
inline ::testing::AssertionResult run_row(Shell& s, const MenuRow& row) {
  s.trace = row.name;
  // Only this row's launches count for its vector.
  std::size_t errors_mark = read_file(s.errors_path).size();
  int depth = 0;
  for (const Nav& n : row.path) {
    if (n.key == nullptr) break;
    if (auto r = press(s, n.key); !r) return r;
    if (n.text != nullptr) {
      if (auto r = wait_for(s, n.row, n.text); !r) return r;
    }
    ++depth;
  }
  if (row.launch != nullptr &&
      read_file(s.errors_path).find(trace_line(row.launch), errors_mark) == std::string::npos)
    return failed(s, "not started as " + trace_line(row.launch));
  for (const End& e : row.end) {
    if (e.text == nullptr && e.key == nullptr) continue;  // an empty step
    if (e.text != nullptr) {
      if (auto r = wait_for(s, e.row, e.text); !r) return r;
    }
    if (e.key != nullptr) {
      if (auto r = press(s, e.key); !r) return r;
    }
  }
  if (row.back.text == nullptr) {
    if (!boardclient::program_running(s.program)) return failed(s, "the shell ended");
    if (std::string f = look_for_failure(s); !f.empty()) return failed(s, "fail text " + f);
    return ::testing::AssertionSuccess();
  }
  if (auto r = wait_for(s, row.back.row, row.back.text); !r) return r;
  // Each "0" leaves one menu: a sub-menu's parent draws its prompt, the
  // main menu its title.
  for (int i = 1; i < depth; ++i) {
    if (auto r = press(s, "0"); !r) return r;
    if (auto r = i == depth - 1 ? wait_for(s, 1, "ATC Ombrisca") : wait_for(s, kSent, "Enter Selection");
        !r)
      return r;
  }
  return ::testing::AssertionSuccess();
}

// The fixture of a table's test: TEST_P(MenuPathTest, ...) starts `shell`
// and runs GetParam(); the shell is killed when the case ends.
class MenuPathTest : public boardclient::BoardTest, public ::testing::WithParamInterface<MenuRow> {
 protected:
  void TearDown() override {
    stop_shell(shell);
    boardclient::BoardTest::TearDown();
  }
  Shell shell;
};

}  // namespace shelle2e
