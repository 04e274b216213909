// test_exit and end_test, each run in a forked child whose standard input
// supplies the key of the final pause.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "om/keys.h"
#include "om/options.h"
#include "om/testframe.h"
#include "test_support.h"

namespace {

using testsupport::ChildResult;
using testsupport::run_child;

// Exit code is 1 only when continuous is nonzero and last_key_esc is set. The {2, 1, 1} case shows
// that any nonzero continuous value counts, not just 1. Each case runs in its own forked child, so
// the global last_key_esc never carries over into later cases or into the test process.
TEST(TestExit, OneOnlyInContinuousModeAfterEscape) {
  struct Case {
    std::uint8_t continuous, esc;
    int code;
  };
  constexpr Case cases[] = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 1}, {2, 1, 1}};
  for (const Case& c : cases) {
    ChildResult r = run_child([&] {
      last_key_esc = c.esc;
      test_exit(c.continuous);
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.code, c.code) << int(c.continuous) << " " << int(c.esc);
  }
}

// The keys reach the child as its standard input through run_child, followed by end of file. So
// the "no key" case meets end of file at once and still expects 0. In single-run mode even ESC ESC
// gives 0.
TEST(EndTest, ExitCodeFromTheKeyOfThePause) {
  struct Case {
    const char* what;
    std::uint8_t continuous;
    const char* keys;
    int code;
  };
  constexpr Case cases[] = {
      {"continuous, ESC ESC", 1, "\x1b\x1b", 1},
      {"continuous, ESC O S", 1, "\x1bOS", 1},
      {"continuous, another key", 1, "a", 0},
      {"continuous, no key", 1, "", 0},
      {"single run, ESC ESC", 0, "\x1b\x1b", 0},
  };
  for (const Case& c : cases) {
    ChildResult r = run_child(
        [&] {
          opt_continuous = c.continuous;
          opt_terminal = 1;
          end_test("Fail: x", 0, nullptr);
        },
        c.keys);
    ASSERT_TRUE(r.exited) << c.what;
    EXPECT_EQ(r.code, c.code) << c.what;
  }
}

TEST(EndTest, MessageAsLineOrOnRowEightWithOptionalEchoLine) {
  struct Case {
    const char* what;
    std::uint8_t terminal, echo;
    const char* message;
    std::string out;
  };
  // On the panel the verdict takes row 8 whole and leaves the cursor after it.
  const std::string row8 = testsupport::status_row_bytes("Fail: x 3");
  // With -e, the line "[prog_name] message" comes before the verdict on both the panel and the
  // terminal. A null message writes nothing at all, even with echo set.
  const Case cases[] = {
      {"panel", 0, 0, "Fail: x 3", row8},
      {"terminal", 1, 0, "Fail: x 3", "Fail: x 3\n"},
      {"panel with -e", 0, 1, "Fail: x 3", "[om_sploop1] Fail: x 3\n" + row8},
      {"terminal with -e", 1, 1, "Fail: x 3", "[om_sploop1] Fail: x 3\nFail: x 3\n"},
      {"no message, panel", 0, 1, nullptr, ""},
      {"no message, terminal", 1, 1, nullptr, ""},
  };
  for (const Case& c : cases) {
    ChildResult r = run_child([&] {
      // prog_name is set inside the child so the echo prefix is known. The 32 matches the array's
      // size in test_main.cpp.
      std::snprintf(prog_name, 32, "%s", "om_sploop1");
      opt_terminal = c.terminal;
      opt_echo_fail = c.echo;
      end_test(c.message, 0, nullptr);
    });
    ASSERT_TRUE(r.exited) << c.what;
    EXPECT_EQ(r.code, 0) << c.what;
    EXPECT_EQ(r.out, c.out) << c.what;
  }
}

TEST(EndTest, TheMessageIsUpForThePauseNotOnlyAtTheExit) {
  // On the panel the shell redraws as soon as the program ends: a message
  // shown only at the exit is never seen. Lower bound only (a loaded machine
  // lengthens the pause, never shortens it).
  long shown_for_ms = -1;
  std::string drawn;
  // The peer times the message: from the moment its text first shows on the pty master until the
  // output goes quiet or the child's side closes.
  ChildResult r = testsupport::run_child_on_pty(
      [] {
        opt_terminal = 0;
        opt_continuous = 0;
        end_test("Fail: x 3", 0, nullptr);
      },
      [&](int master) {
        drawn = testsupport::read_until(master, "Fail: x 3");
        auto seen = std::chrono::steady_clock::now();
        drawn += testsupport::read_until_quiet(master, 20000);  // until the program has gone
        shown_for_ms = testsupport::ms_since(seen);
      });
  ASSERT_TRUE(r.exited);
  // The verdict must be placed by the row-8, column-1 move that status_row_bytes also begins with.
  ASSERT_NE(drawn.find("\x1b[8;1fFail: x 3"), std::string::npos) << drawn;
  // The threshold sits below 2.56 s so that the bound holds however the reads are scheduled.
  EXPECT_GE(shown_for_ms, 2000) << "the 2.56 s pause must follow the message";
}

// The port's descriptor as the process exits: whatever end_test left open.
int port_fd_at_exit = -1;

// Runs only if end_test leaves through exit, because run_and_exit's _exit skips atexit handlers.
// fcntl(F_GETFD) fails on a closed descriptor. The state is written straight to descriptor 2, so
// it lands in the parent's captured err.
void report_port_at_exit() {
  const char* state = fcntl(port_fd_at_exit, F_GETFD) >= 0 ? "open\n" : "closed\n";
  write(2, state, std::strlen(state));
}

// Level 0 leaves the port open. Levels 1 to 3 close it, for both async and non-async ports.
TEST(EndTest, CloseLevels) {
  struct Case {
    std::uint8_t level, is_async;
    const char* state;
  };
  constexpr Case cases[] = {
      {0, 1, "open\n"}, {1, 1, "closed\n"}, {2, 1, "closed\n"}, {2, 0, "closed\n"}, {3, 1, "closed\n"},
  };
  for (const Case& c : cases) {
    // The pty is opened in the parent before the fork, so the child inherits the slave descriptor
    // that the port entry names. The parent closes both ends only after the child has finished.
    testsupport::PtyPair pty = testsupport::open_pty(true);
    ASSERT_GE(pty.slave, 0);
    ChildResult r = run_child([&] {
      PortEntry port{};
      std::snprintf(port.name, sizeof port.name, "%s", pty.slave_path.c_str());
      port.is_async = c.is_async;
      port.fd = pty.slave;
      port_fd_at_exit = pty.slave;
      std::atexit(report_port_at_exit);
      opt_terminal = 1;
      end_test("Fail: x", c.level, &port);
    });
    testsupport::close_pty(pty);
    ASSERT_TRUE(r.exited) << int(c.level);
    EXPECT_EQ(r.err, c.state) << "level " << int(c.level) << " async " << int(c.is_async);
    // Standard output holds just the verdict line, whatever the close level.
    EXPECT_EQ(r.out, "Fail: x\n");
  }
}

}  // namespace
