// om_sysinfo on a simulated controller: on the panel, in terminal mode and in
// continuous mode, with its syslog record.
#include <gtest/gtest.h>

#include <string>
#include <sys/utsname.h>

#include "board_fixture.h"

using namespace boardclient;

namespace {

class SysinfoBoard : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    ASSERT_EQ(uname(&u), 0);
  }
  utsname u{};
};

TEST_F(SysinfoBoard, PanelShowsUnameLinesLogsThePassAndWaitsForAKey) {
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_sysinfo"}, Console::panel));
  ASSERT_TRUE(board_wait_text(board, 7, "CPU/OS Test Completed Successfully"))
      << board_screen_dump(board);
  // The prompt is drawn after the result line: wait for it too.
  ASSERT_TRUE(board_wait_text(board, 8, "Press a key to continue")) << board_screen_dump(board);
  EXPECT_EQ(board_row(board, 1).substr(13, 11), "CPU/OS Test") << board_screen_dump(board);
  EXPECT_EQ(board_row(board, 2).rfind(std::string("CPU Type:  ") + u.machine, 0), 0u)
      << board_screen_dump(board);
  EXPECT_EQ(board_row(board, 3).rfind(std::string("OS: ") + u.sysname, 0), 0u);
  EXPECT_EQ(board_row(board, 4).rfind(std::string("OS: ") + u.release, 0), 0u);
  EXPECT_EQ(board_row(board, 8).rfind("Press a key to continue", 0), 0u);
  EXPECT_TRUE(board_wait_syslog(board, "Pass: CPU/OS Test")) << board.error;
  EXPECT_TRUE(program_running(p));  // the 30 s pause

  ASSERT_TRUE(board_press(board, "ESC"));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);  // escape ends a single run with 0
}

TEST_F(SysinfoBoard, TerminalModePrintsSixLinesAndStillLogs) {
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_sysinfo", "-t"}, Console::terminal));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(p.output, std::string("Start: CPU/OS Test\n") + "CPU Type:  " + u.machine + "\n" +
                          "OS: " + u.sysname + "\n" + "OS: " + u.release + "\n" + "OS: " +
                          u.version + "\n" + "End: CPU/OS Test Successful\n");
  EXPECT_TRUE(board_wait_syslog(board, "Pass: CPU/OS Test")) << board.error;
}

TEST_F(SysinfoBoard, ContinuousModeExitsOneAfterEscapeAndZeroAfterTheTimeOut) {
  struct Case {
    const char* key;  // null: no key, the 512 ms wait runs out
    int code;
  };
  constexpr Case cases[] = {{"ESC", 1}, {"a", 0}, {nullptr, 0}};
  for (const Case& c : cases) {
    Program p;
    ASSERT_TRUE(program_start(p, {"./om_sysinfo", "-c"}, Console::panel));
    if (c.key != nullptr) {
      // Pressed while the program draws: the key waits in the panel's input
      // until the 512 ms pause reads it.
      ASSERT_TRUE(board_press(board, c.key));
    }
    ExitStatus s = program_wait(p);
    EXPECT_TRUE(s.exited) << (c.key ? c.key : "time-out");
    EXPECT_EQ(s.code, c.code) << (c.key ? c.key : "time-out");
    EXPECT_TRUE(board_wait_text(board, 7, "CPU/OS Test Completed Successfully"))
        << board_screen_dump(board);
  }
}

}  // namespace
