// om_dspeed on a board whose panel answers type N and has 16 rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board_fixture.h"

using namespace boardclient;

namespace {

using SpeedSixteenRowBoard = boardclient::BoardTest;

TEST_F(SpeedSixteenRowBoard, LinesRunOnRowsThreeToFourteen) {
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_dspeed", "-c"}, Console::panel));
  ASSERT_TRUE(board_wait_text(board, 8, "Speed Test in")) << board_screen_dump(board);
  EXPECT_TRUE(board_wait_syslog(board, "Disptype=4e 0"));
  ExitStatus s = program_wait(p);
  EXPECT_EQ(s.code, 0);
  // The program may end before the board has read all it wrote.
  ASSERT_TRUE(board_wait_text(board, 10, "199       199       199")) << board_screen_dump(board);
  ASSERT_TRUE(board_wait_panel(board, "cursor-visible=1"));
  std::string bytes;
  ASSERT_TRUE(board_panel_bytes(board, bytes));
  EXPECT_NE(bytes.find("\x1b[16;1fPress any key to continue..."), std::string::npos);
  std::vector<int> rows;
  for (std::size_t at = bytes.find(";5f     "); at != std::string::npos; at = bytes.find(";5f     ", at + 1)) {
    std::size_t esc = bytes.rfind("\x1b[", at);
    rows.push_back(std::stoi(bytes.substr(esc + 2, at - esc - 2)));
  }
  ASSERT_EQ(rows.size(), 200u);
  for (std::size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(rows[i], 3 + static_cast<int>(i % 12)) << "line " << i;
}

}  // namespace
