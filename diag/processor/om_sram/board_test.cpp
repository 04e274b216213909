// om_sram on a board with its 1 MiB /r0.
#include "sram_board.h"

namespace {

using namespace sramtest;
using SramBoard = boardclient::BoardTest;

TEST_F(SramBoard, FillsR0BelowItsLimitVerifiesDeletesAndLogsThePass) {
  expect_terminal_pass(board, "/r0", "/r0/sram.tst");
}

// -c lets the run end after the pass without a key press.
TEST_F(SramBoard, PanelShowsTheFiguresAndThePaddedPass) {
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_sram", "-c"}, Console::panel));
  // The panel pass line is padded with spaces to cover earlier text on row 8.
  ASSERT_TRUE(board_wait_text(board, 8, "Pass: SRAM Test")) << board_screen_dump(board);
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  // Column 15 of the title is index 14.
  EXPECT_EQ(board_row(board, 1).substr(14, 9), "SRAM Test") << board_screen_dump(board);
  // 1048576 bytes is the 1 MiB total of /r0.
  EXPECT_EQ(board_row(board, 3).rfind("Total SRAM: 1048576", 0), 0u) << board_screen_dump(board);
  EXPECT_EQ(board_row(board, 4).rfind("Free SRAM:  ", 0), 0u) << board_screen_dump(board);
  // The byte counts come first on rows 5 and 6, so only the fixed text after them is matched.
  EXPECT_NE(board_row(board, 5).find(" bytes written to SRAM file"), std::string::npos);
  EXPECT_NE(board_row(board, 6).find(" bytes verified from SRAM file"), std::string::npos);
}

}  // namespace
