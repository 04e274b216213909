// om_dspeed on the default board: an 8-row panel of type B.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../frontpanel_board.h"
#include "board_fixture.h"

using namespace boardclient;

namespace {

using SpeedBoard = boardclient::BoardTest;

std::string read_file(const char* path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// The rows of the speed lines ("\e[ROW;5f     ") among the bytes, in order.
std::vector<int> line_rows(const std::string& bytes) {
  std::vector<int> rows;
  for (std::size_t at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 2)) {
    std::size_t semi = bytes.find(";5f     ", at);
    if (semi == std::string::npos || semi - at > 4) continue;
    rows.push_back(std::stoi(bytes.substr(at + 2, semi - at - 2)));
  }
  return rows;
}

constexpr const char* kFirstLine = "\x1b[3;5f            0         0         0 ";

TEST_F(SpeedBoard, FullRunOnEightRows) {
  Program p;
  ASSERT_TRUE(program_start(p, {"/bin/sh", "-c", "exec ./om_dspeed 2>/tmp/speed.err"}, Console::panel));
  ASSERT_TRUE(board_wait_text(board, 4, "Speed Test in")) << board_screen_dump(board);
  EXPECT_TRUE(board_wait_syslog(board, "Disptype=42 0"));
  EXPECT_TRUE(board_wait_panel(board, "cursor-visible=0"));
  ASSERT_TRUE(board_press(board, "RIGHT"));  // any key ends the countdown
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
  // The program may end before the board has read all it wrote.
  ASSERT_TRUE(board_wait_text(board, 6, "1199      1199      1199")) << board_screen_dump(board);
  ASSERT_TRUE(board_wait_panel(board, "cursor-visible=1"));
  std::string bytes;
  ASSERT_TRUE(board_panel_bytes(board, bytes));
  std::size_t first = bytes.find(kFirstLine);
  ASSERT_NE(first, std::string::npos);
  EXPECT_LT(bytes.find("\x1b[8;1fPress any key to continue..."), first);
  std::vector<int> rows = line_rows(bytes.substr(first));
  ASSERT_EQ(rows.size(), 1200u);
  for (std::size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(rows[i], 3 + static_cast<int>(i % 4)) << "line " << i;
  EXPECT_NE(bytes.find("\x1b[6;5f         1199      1199      1199 \x1b[?25h"), std::string::npos);
  EXPECT_EQ(board_panel_setting(board, "cursor-visible"), "1");
  EXPECT_EQ(read_file("/tmp/speed.err"), "<sd term> ");
}

TEST_F(SpeedBoard, ContinuousRunsTwoHundredLinesAndExitsWithOneAfterEscape) {
  struct Case {
    const char* what;
    const char* key;  // pressed in the countdown, or none
    int code;
  };
  for (const Case& c : {Case{"no key", nullptr, 0}, Case{"escape", "ESC", 1}}) {
    std::string bytes;
    ASSERT_TRUE(board_panel_bytes(board, bytes));  // empties the earlier run's
    Program p;
    ASSERT_TRUE(program_start(p, {"./om_dspeed", "-c"}, Console::panel));
    if (c.key) {
      ASSERT_TRUE(board_wait_text(board, 4, "Speed Test in")) << c.what;
      ASSERT_TRUE(board_press(board, c.key));
    }
    ExitStatus s = program_wait(p);
    EXPECT_TRUE(s.exited) << c.what;
    EXPECT_EQ(s.code, c.code) << c.what;
    ASSERT_TRUE(board_wait_text(board, 6, "199       199       199")) << c.what;
    ASSERT_TRUE(board_wait_panel(board, "cursor-visible=1")) << c.what;
    ASSERT_TRUE(board_panel_bytes(board, bytes));
    EXPECT_EQ(line_rows(bytes).size(), 200u) << c.what;
    if (!c.key) {
      std::size_t two = bytes.find("\x1b[4;15f 2"), one = bytes.find("\x1b[4;15f 1"),
                  zero = bytes.find("\x1b[4;15f 0");
      EXPECT_TRUE(two < one && one < zero && zero != std::string::npos) << "countdown 2, 1, 0";
      EXPECT_EQ(bytes.find("\x1b[4;15f 3"), std::string::npos);
    }
  }
}

TEST_F(SpeedBoard, ArrowKeysDoNotStopTheRun) {
  Program p;
  ASSERT_TRUE(program_start(p, {"/bin/sh", "-c", "exec ./om_dspeed 2>/tmp/speed.err"}, Console::panel));
  ASSERT_TRUE(board_wait_text(board, 4, "Speed Test in")) << board_screen_dump(board);
  ASSERT_TRUE(board_press(board, "x"));
  ASSERT_TRUE(board_wait_text(board, 8, "Press any key to continue...")) << board_screen_dump(board);
  ASSERT_TRUE(board_press(board, "UP"));
  EXPECT_EQ(program_wait(p).code, 0);
  EXPECT_EQ(read_file("/tmp/speed.err"), "<sd term> ");
  ASSERT_TRUE(board_wait_text(board, 6, "1199      1199      1199")) << board_screen_dump(board);
  std::string bytes;
  ASSERT_TRUE(board_panel_bytes(board, bytes));
  EXPECT_EQ(line_rows(bytes).size(), 1200u);
}

TEST_F(SpeedBoard, ALetterStopsTheRunWithItsCode) {
  Program p;
  ASSERT_TRUE(program_start(p, {"/bin/sh", "-c", "exec ./om_dspeed 2>/tmp/speed.err"}, Console::panel));
  ASSERT_TRUE(board_wait_text(board, 4, "Speed Test in")) << board_screen_dump(board);
  // The run's 1200 lines take a few milliseconds, less than a key's way
  // from here. So the keys are laid out in steps: the program is stopped
  // while 'x' is queued (two keys in one read would lose the second), the
  // panel's output is held (as XOFF would) so that after the countdown has
  // read 'x' the program waits in its next write, 'q' is queued, and only
  // then the output flows: the run meets 'q' before its first line.
  const int panel = open("/dev/sci", O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(panel, 0);
  // Waits (up to a minute) until the panel's input queue holds `want` bytes.
  auto queue_holds = [panel](int want) {
    for (int i = 0; i < 6000; ++i) {
      int queued = -1;
      if (ioctl(panel, TIOCINQ, &queued) == 0 && queued == want) return true;
      usleep(10000);
    }
    return false;
  };
  int status = 0;
  ASSERT_EQ(kill(p.pid, SIGSTOP), 0);
  ASSERT_EQ(waitpid(p.pid, &status, WUNTRACED), p.pid);
  ASSERT_TRUE(WIFSTOPPED(status));
  ASSERT_EQ(tcflow(panel, TCOOFF), 0);
  ASSERT_TRUE(board_press(board, "x"));
  ASSERT_TRUE(queue_holds(1));
  ASSERT_EQ(kill(p.pid, SIGCONT), 0);
  ASSERT_TRUE(queue_holds(0));  // the countdown took it
  ASSERT_TRUE(board_press(board, "q"));
  ASSERT_TRUE(queue_holds(1));  // and the held output keeps the run from it
  ASSERT_EQ(tcflow(panel, TCOON), 0);
  close(panel);
  ASSERT_TRUE(board_wait_text(board, 8, "Press any key to continue...")) << board_screen_dump(board);
  ExitStatus s = program_wait(p);
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(read_file("/tmp/speed.err"), "<dsa 71><sd term> ");
  ASSERT_TRUE(board_wait_panel(board, "cursor-visible=1"));
  std::string bytes;
  ASSERT_TRUE(board_panel_bytes(board, bytes));
  EXPECT_EQ(line_rows(bytes).size(), 0u);
}

TEST_F(SpeedBoard, TerminalModeWritesTheLinesToThePanelsSerialPort) {
  // om_dspeed runs the panel's serial port at 38400: a 38400 panel.
  ASSERT_TRUE(board_panel_line(board, "speed 38400")) << board.error;
  Program p;
  ASSERT_TRUE(program_start(p, {"/bin/sh", "-c", "exec ./om_dspeed -t -c 2>/tmp/speed.err"}, Console::terminal));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(p.output, "Start: Display Speed Test\n\x1b[?25hExit: Display Speed Test\n");
  EXPECT_EQ(read_file("/tmp/speed.err"), "<sd term> ");
  ASSERT_TRUE(board_wait_text(board, 6, "199       199       199")) << board_screen_dump(board);
  std::string bytes;
  ASSERT_TRUE(board_panel_bytes(board, bytes));
  EXPECT_EQ(bytes.rfind(std::string("\x1b[2J\x1b[1;11fDisplay Speed Test") + kFirstLine, 0), 0u);
  EXPECT_EQ(line_rows(bytes).size(), 200u);
  EXPECT_EQ(bytes.find("\x1b[?25h"), std::string::npos);  // the cursor command went to stdout
}

TEST_F(SpeedBoard, DataModuleThatCannotBeAttachedEndsWithStatusZero) {
  frontpanelboard::expect_data_module_failure(board, "./om_dspeed");
}

}  // namespace
