// om_clk on a simulated controller without /dev/misc/rtc.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "board_fixture.h"

using namespace boardclient;

namespace {

using ClkNoRtcBoard = boardclient::BoardTest;

// The expected text is built from ENOENT's value instead of a written number, so it matches
// however the host numbers errno; both tests compare against it.
const std::string open_failure = "Fail: opening path to /dstclock: " + std::to_string(ENOENT);

// On the panel the failure stays on row 8 under the "TOD Clock Tests" title. Only a key press ends
// the program, and the exit code is still 0.
TEST_F(ClkNoRtcBoard, PanelShowsTheOpenFailureUntilAKey) {
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_clk"}, Console::panel));
  ASSERT_TRUE(board_wait_text(board, 8, open_failure)) << board_screen_dump(board);
  EXPECT_EQ(board_row(board, 1).substr(4, 15), "TOD Clock Tests") << board_screen_dump(board);
  ASSERT_TRUE(board_press(board, "x"));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
}

TEST_F(ClkNoRtcBoard, TerminalModePrintsTheStartLinesAndTheFailure) {
  Program p;
  // No key is sent in terminal mode: the program prints its start lines and the failure and then
  // ends by itself.
  ASSERT_TRUE(program_start(p, {"./om_clk", "-t"}, Console::terminal));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(p.output,
            "Start: TOD Clock Test\n2) Set Time\n3) Sync HW RTC\n4) Sync OS  TOD\n"
            "Press any other key to return...\n" +
                open_failure + "\n");
}

}  // namespace
