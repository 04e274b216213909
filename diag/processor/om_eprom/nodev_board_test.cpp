// om_eprom on a simulated controller without a boot ROM device.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "board_fixture.h"

using namespace boardclient;

namespace {

using EpromNoDeviceBoard = boardclient::BoardTest;

// The board has no /dev/u-boot, so the first fopen fails with ENOENT and this is the line
// eprom_failure_text makes from it.
const std::string open_failure = "Fail: Error opening BootRom file: " + std::to_string(ENOENT);

TEST_F(EpromNoDeviceBoard, PanelShowsTheFailureAndWaitsTheFullPauseEvenInContinuousMode) {
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_eprom", "-c"}, Console::panel));
  ASSERT_TRUE(board_wait_text(board, 8, open_failure)) << board_screen_dump(board);
  // The failure path never draws the checksum line, so row 3 still shows the progress text.
  EXPECT_EQ(board_row(board, 3).rfind("Calculating Checksum", 0), 0u) << board_screen_dump(board);
  // A continuous pause would have ended after 512 ms; this one lasts 10 s.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  // After 2 s the program still waits, which shows the pause did not take the continuous setting.
  EXPECT_TRUE(program_running(p));
  ASSERT_TRUE(board_press(board, "ESC"));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  // With -c the failure exit gives code 1; without it, in the terminal test, it gives 0.
  EXPECT_EQ(s.code, 1);
}

TEST_F(EpromNoDeviceBoard, TerminalModePrintsTheFailureWithoutEndLine) {
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_eprom", "-t"}, Console::terminal));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
  // The failure exits before "End: Boot ROM Test" is printed.
  EXPECT_EQ(p.output, "Start: Boot ROM Test\nCalculating Checksum...\n" + open_failure + "\n");
}

}  // namespace
