// om_disp on a board whose panel answers type N and has 16 rows.
#include <gtest/gtest.h>

#include <string>

#include "board_fixture.h"
#include "om/datamod.h"

using namespace boardclient;

namespace {

using DispSixteenRowBoard = boardclient::BoardTest;

TEST_F(DispSixteenRowBoard, TypeNRunsEveryPhaseOnSixteenRows) {
  Program p;
  // Without -c the pauses are long, so each phase below goes on only after a key press.
  ASSERT_TRUE(program_start(p, {"./om_disp"}, Console::panel));
  // The prompt on row 16 shows that the detected row count was used for the last row.
  ASSERT_TRUE(board_wait_text(board, 16, "Press a key to continue display test...")) << board_screen_dump(board);
  // The trailing number follows t38_found, which is 1 in the next test.
  EXPECT_TRUE(board_wait_syslog(board, "Disptype=4e 0"));
  ASSERT_TRUE(board_press(board, "x"));
  // The countdown sits on rows / 2, which is row 8 of 16.
  ASSERT_TRUE(board_wait_text(board, 8, "Screen Blank Test in")) << board_screen_dump(board);
  // The first key ends the countdown early, and the next one ends the blanked pause.
  ASSERT_TRUE(board_press(board, "x"));
  ASSERT_TRUE(board_wait_panel(board, "blank=1"));
  ASSERT_TRUE(board_press(board, "x"));
  ASSERT_TRUE(board_wait_text(board, 8, "Screen Fill Test in")) << board_screen_dump(board);
  ASSERT_TRUE(board_press(board, "x"));
  // Row 16 holds the fill, so all sixteen rows were written.
  ASSERT_TRUE(board_wait_text(board, 16, std::string(40, '~'))) << board_screen_dump(board);
  auto glyphs = board_glyphs(board);
  ASSERT_EQ(glyphs.size(), 16u);
  // Each row shows glyph 5, which the fill phase redefines before writing.
  for (const std::string& row : glyphs) EXPECT_EQ(row, std::string(40, '5'));
  ASSERT_TRUE(board_press(board, "x"));
  ASSERT_TRUE(board_wait_text(board, 16, "Press a key to continue...")) << board_screen_dump(board);
  ASSERT_TRUE(board_press(board, "x"));
  EXPECT_EQ(program_wait(p).code, 0);
}

TEST_F(DispSixteenRowBoard, WithTheSpiModuleTheSamePanelRunsEightRows) {
  DataModule* dm = nullptr;
  ASSERT_EQ(dm_attach(&dm), 0);
  // Setting t38_found in the data module before the start switches om_disp into spi mode.
  dm->t38_found = 1;
  ASSERT_TRUE(board_panel_line(board, "type D")) << board.error;
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_disp", "-c"}, Console::panel));
  ASSERT_TRUE(board_wait_text(board, 8, "Press a key to continue display test...")) << board_screen_dump(board);
  EXPECT_TRUE(board_wait_syslog(board, "Disptype=42 1"));
  // With eight rows the countdown moves to row 4. Under -c the pauses are short, so no key is
  // needed.
  ASSERT_TRUE(board_wait_text(board, 4, "Screen Fill Test in")) << board_screen_dump(board);
  ASSERT_TRUE(board_wait_text(board, 8, std::string(40, '~'))) << board_screen_dump(board);
  // Row 9 (index 8) stays empty because the fill stops after eight rows.
  EXPECT_EQ(board_glyphs(board)[8], std::string(40, ' '));  // row 9 stays empty
  EXPECT_EQ(program_wait(p).code, 0);
}

}  // namespace
