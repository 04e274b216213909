// om_dkey on a board whose eth0 has an address and a default route.
#include <gtest/gtest.h>

#include <string>

#include "dkey_board.h"

namespace {

using namespace dkeytest;
using DkeyNetBoard = boardclient::BoardTest;

TEST_F(DkeyNetBoard, ControllerToKeyWritesEth0sSettings) {
  // The key starts with the pattern rather than a settings record, so a readable record afterwards
  // can only come from key 4's write.
  ASSERT_TRUE(board_file_write(board, "datakey", pattern_key()));
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_dkey"}, Console::panel));
  ASSERT_TRUE(board_wait_text(board, 8, "Enter Selection:")) << board_screen_dump(board);
  ASSERT_TRUE(board_press(board, "4"));
  ASSERT_TRUE(board_wait_text(board, 7, "Saved to datakey")) << board_screen_dump(board);
  EXPECT_EQ(key_addresses(board), "0a14460affffff000a144601");
  std::uint32_t a = 0, m = 0, g = 0;
  EXPECT_EQ(dk_read(&a, &m, &g), 0) << "a record with a good CRC";
  // Key 4 does not redraw the menu, so row 2 still holds its first item.
  EXPECT_EQ(board_row(board, 2).rfind("1) Pattern test", 0), 0u) << "the menu stays\n" << board_screen_dump(board);
  ASSERT_TRUE(board_press(board, "q"));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
}

}  // namespace
