// om_led on a board whose /dev/cpuactive is a value node (state 00).
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "board_fixture.h"

using namespace boardclient;

namespace {

using LedBoard = boardclient::BoardTest;

// This is a one-byte string holding zero, the device's off state. A "\0" literal would give an
// empty string.
const std::string kOff(1, '\0');

// Returns every byte written to the cpuactive node since the test began. It uses EXPECT because
// the helper has to return a value.
std::string led_log(Board& b) {
  std::string log;
  EXPECT_TRUE(board_value_log(b, "cpuactive", log)) << b.error;
  return log;
}

// Checks the panel layout, then that each arrow changes both the written state and the status read
// back.
TEST_F(LedBoard, ArrowsSwitchTheLedAndTheStatusFollows) {
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_led"}, Console::panel));
  ASSERT_TRUE(board_wait_text(board, 3, "LED Status: OFF")) << board_screen_dump(board);
  EXPECT_EQ(board_row(board, 1).substr(13, 12), "FPA LED Test");
  EXPECT_EQ(board_row(board, 5).rfind("Press UP-Arrow to turn LED ON", 0), 0u);
  EXPECT_EQ(board_row(board, 6).rfind("Press DN-Arrow to turn LED OFF", 0), 0u);
  EXPECT_EQ(board_row(board, 8).rfind("Press any other key to exit...", 0), 0u);

  ASSERT_TRUE(board_press(board, "UP"));
  ASSERT_TRUE(board_wait_text(board, 3, "LED Status: ON ")) << board_screen_dump(board);
  // UP writes a single 1.
  EXPECT_EQ(led_log(board), "\x01");

  ASSERT_TRUE(board_press(board, "DOWN"));
  ASSERT_TRUE(board_wait_text(board, 3, "LED Status: OFF")) << board_screen_dump(board);
  // DOWN writes two zero bytes, added after the earlier 1.
  EXPECT_EQ(led_log(board), std::string("\x01\x00\x00", 3));
  std::string state;
  ASSERT_TRUE(board_file_read(board, "cpuactive", state));
  EXPECT_EQ(state, kOff);

  ASSERT_TRUE(board_press(board, "ESC"));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
}

TEST_F(LedBoard, StatusShowsWhatTheDeviceReads) {
  // Setting the node to 1 first makes the program's first read show ON.
  ASSERT_TRUE(board_file_write(board, "cpuactive", "\x01")) << board.error;
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_led"}, Console::panel));
  ASSERT_TRUE(board_wait_text(board, 3, "LED Status: ON ")) << board_screen_dump(board);
  ASSERT_TRUE(board_press(board, "DOWN"));
  ASSERT_TRUE(board_wait_text(board, 3, "LED Status: OFF")) << board_screen_dump(board);
  // Only DOWN wrote here, giving its two zero bytes.
  EXPECT_EQ(led_log(board), std::string(2, '\0'));
  ASSERT_TRUE(board_press(board, "x"));
  EXPECT_EQ(program_wait(p).code, 0);
}

TEST_F(LedBoard, AnyOtherKeyEndsWithTheLedUnchanged) {
  // Any key other than an arrow ends the run with nothing written to the LED.
  for (const char* key : {"ESC", "RIGHT", "LEFT", "NEXT", "x", "5"}) {
    Program p;
    ASSERT_TRUE(program_start(p, {"./om_led"}, Console::panel));
    ASSERT_TRUE(board_wait_text(board, 3, "LED Status: OFF")) << key << "\n" << board_screen_dump(board);
    ASSERT_TRUE(board_press(board, key));
    ExitStatus s = program_wait(p);
    EXPECT_TRUE(s.exited) << key;
    EXPECT_EQ(s.code, 0) << key;
    EXPECT_EQ(led_log(board), "") << key;
    // The next run's status must be its own: clear what this one left.
    int fd = open("/dev/sci", O_WRONLY | O_NOCTTY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "\x1b[2J", 4), 4);
    close(fd);
    // The next run starts only once the old status line has gone from row 3.
    ASSERT_TRUE(board_wait_gone(board, 3, "LED Status")) << board_screen_dump(board);
  }
}

// With -c and no key, the 512 ms wait times out. The LED, read as on, is switched off once, and
// the loop ends before it reads the state again. So row 3 still shows ON.
TEST_F(LedBoard, ContinuousTimeOutSwitchesTheLedOffOnceAndEnds) {
  ASSERT_TRUE(board_file_write(board, "cpuactive", "\x01")) << board.error;
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_led", "-c"}, Console::panel));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(led_log(board), std::string(2, '\0'));
  EXPECT_NE(board_row(board, 3).find("LED Status: ON "), std::string::npos) << board_screen_dump(board);
}

// This waits for the first status line before pressing ESC.
TEST_F(LedBoard, ContinuousEscapeExitsWithOne) {
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_led", "-c"}, Console::panel));
  // The key may meet the first wait or come after the run flipped the LED;
  // either way the last key read decides.
  ASSERT_TRUE(board_wait_text(board, 3, "LED Status: OFF")) << board_screen_dump(board);
  ASSERT_TRUE(board_press(board, "ESC"));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  std::string log = led_log(board);
  if (log.empty()) EXPECT_EQ(s.code, 1);  // the escape ended the run
  else EXPECT_EQ(log, "\x01");            // the time-out came first
}

// In terminal mode with -c, the run reads OFF, times out, turns the LED on, and ends. Each line is
// printed with a newline in place of the panel positions.
TEST_F(LedBoard, TerminalContinuousRunLeavesTheLedOn) {
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_led", "-t", "-c"}, Console::terminal));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(p.output,
            "Start: FPA LED Test\nPress UP-Arrow to turn LED ON\nPress DN-Arrow to turn LED OFF\n"
            "Press any other key to exit...\nLED Status: OFF\nEnd: FPA LED Test\n");
  std::string state;
  ASSERT_TRUE(board_file_read(board, "cpuactive", state));
  // The time-out turned the LED on, and the run ended before it could be switched off.
  EXPECT_EQ(state, "\x01");
  std::string bytes;
  ASSERT_TRUE(board_panel_bytes(board, bytes));
  EXPECT_EQ(bytes, "");  // terminal mode leaves the panel alone
}

}  // namespace
