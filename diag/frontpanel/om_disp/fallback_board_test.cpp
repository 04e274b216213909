// om_disp on a board without /dev/sci: the panel only on its serial port,
// which does not answer the type query at the speed fp_open sets.
#include <gtest/gtest.h>

#include "board_fixture.h"

using namespace boardclient;

namespace {

using DispFallbackBoard = boardclient::BoardTest;

TEST_F(DispFallbackBoard, RunsOnTheSerialPortAfterAKeyEndsTheQuery) {
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_disp", "-c"}, Console::fallback));
  ASSERT_TRUE(board_wait_panel(board, "written=3")) << board.error;
  ASSERT_TRUE(board_press(board, "x"));
  ASSERT_TRUE(board_wait_text(board, 8, "Press a key to continue display test...")) << board_screen_dump(board);
  EXPECT_TRUE(board_wait_syslog(board, "Disptype=42 0"));
  ASSERT_TRUE(board_wait_text(board, 8, std::string(40, '~'))) << board_screen_dump(board);
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
}

}  // namespace
