/*
 * Compares the display test's byte strings with literal copies. It also drives the sweep through
 * three round trips and a fourth turn, counting each kind of step it returns and the styles seen
 * at the turns.
 */
#include "disp_screens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(DispScreens, AttributeScreenBytes) {
  const std::string expected =
      "\x1b[2J\x1b[0m\x1b[H"
      "\x1b[1;15fDisplay Test"
      "\x1b[3;1fNORMAL"
      "\x1b[3;11f\x1b[25hBLINK \x1b[25l"
      "\x1b[3;21f\x1b[27hREVERSE\x1b[27l"
      "\x1b[3;31f\x1b[24hUNDERLINE\x1b[24l"
      "\r\n\x1b[25h\x1b[27hBLINK/REVERSE\x1b[27l"
      "\x1b[4;21f\x1b[24hBLINK/UNDERLINE"
      "\r\n\x1b[25l\x1b[27hREVERSE/UNDERLINE"
      "\x1b[5;21f\x1b[25hREVERSE/UNDER/BLINK"
      "\x1b[25l\x1b[27l\x1b[24l"
      "\x1b[6;27f"
      "\x1bP1[31;4;4;4;4;4f\x1bP2[30;17;17;17;17;30f\x1bP3[17;17;17;10;10;4f\x1bP4[30;17;30;20;18;17f"
      "\x1b[<1V\x1b[<2V"
      "\r\nSpecial Character test:"
      "\x1b[7;27f\x1b[<3V\x1b[<4Vovrin";
  // The logo part of this literal checks add_number's decimal output for every byte of
  // kLogoGlyphs.
  EXPECT_EQ(std::string(disp_attribute_screen()), expected);
}

TEST(DispScreens, FillRowIsFortyGlyphs) {
  std::string row(disp_fill_row());
  std::string expected;
  for (int i = 0; i < 40; ++i) expected += "\x1b[<5V";
  EXPECT_EQ(row, expected);
}

TEST(DispScreens, TabPiecesInOrder) {
  std::string all;
  for (auto piece : kTabPieces) all += piece;
  EXPECT_EQ(all,
            "\r\nDefault Tabs:\r\n\t1\t2\t3\t4\r\t\t\x1b[0g\t\x1b[0g"
            "\r\nTabs 2 and 3 Cleared:\r\n\t1\t2\r\x1b[3g"
            "\r\nCustom Tabs:\r\n\x1b[15C\x1bH\x1b[15C\x1bH\r\t1\t2");
}

TEST(DispSweep, RunsBetweenColumnsOneAndThirtyNineChangingStyleAtTheLeftEnd) {
  SweepState s;
  std::vector<int> styles;
  int rights = 0, lefts = 0, downs = 0, ups = 0;
  // 3 × 78 + 1 = 235 calls end exactly on the fourth turn. With one call fewer the loop would stop
  // before that turn and ups would be 3.
  for (int step = 0; step < 3 * 78 + 1; ++step) {
    std::string seq = disp_sweep_step(s);
    ASSERT_GE(s.column, 1);
    ASSERT_LE(s.column, 39);
    if (seq == "\x1b[1C") {
      ++rights;
    } else if (seq == "\x1b[1D") {
      ++lefts;
    } else if (seq == "\x1b[1B\x1b[<5l") {
      ++downs;
      // A turn does not move the column, so the down turn reports 39 and the up turn reports 1.
      EXPECT_EQ(s.column, 39);
    } else if (seq == "\x1b[1A\x1b[<5h") {
      ++ups;
      styles.push_back(s.style);
      EXPECT_EQ(s.column, 1);
    } else {
      FAIL() << "unexpected sequence at step " << step;
    }
  }
  // Each round trip: a turn at the left end, 38 steps right, a turn, 38
  // left; then the fourth round's turn.
  EXPECT_EQ(rights, 3 * 38);
  EXPECT_EQ(lefts, 3 * 38);
  EXPECT_EQ(downs, 3);
  EXPECT_EQ(ups, 4);
  EXPECT_EQ(styles, (std::vector<int>{1, 2, 3, 1}));
  // A fresh state is at column 1 moving left, so it turns on its first call; starting from style 3
  // shows the wrap back to 1.
  SweepState again;
  again.style = 3;
  disp_sweep_step(again);
  EXPECT_EQ(again.style, 1);
  EXPECT_STREQ(disp_cursor_style(1), "\x1b[?25l\x1b[33l");
  EXPECT_STREQ(disp_cursor_style(2), "\x1b[?25h");
  EXPECT_STREQ(disp_cursor_style(3), "\x1b[33h");
}

}  // namespace
