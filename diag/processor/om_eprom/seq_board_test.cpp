// om_eprom on a simulated controller whose /dev/u-boot reads differently on
// its second open.
#include <gtest/gtest.h>

#include <string>

#include "board_fixture.h"

using namespace boardclient;

namespace {

using EpromSequenceBoard = boardclient::BoardTest;

TEST_F(EpromSequenceBoard, SecondOpenReadingLessFailsTheVerify) {
  // Each content ends at its only zero byte, where a pass stops: "abc" sums
  // to 0x126 over 4 bytes, "ab" to 0xc3 over 3.
  using namespace std::string_literals;
  ASSERT_TRUE(board_file_sequence(board, "u-boot", {"abc\0"s, "ab\0"s})) << board.error;
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_eprom"}, Console::panel));
  ASSERT_TRUE(board_wait_text(board, 8, "Press a key to continue")) << board_screen_dump(board);
  EXPECT_EQ(board_row(board, 3).rfind("Boot-ROM Checksum: 00c3", 0), 0u) << board_screen_dump(board);
  EXPECT_EQ(board_row(board, 4).rfind("u-boot verify FAIL 126 4 3", 0), 0u)
      << board_screen_dump(board);
  ASSERT_TRUE(board_press(board, "ESC"));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);  // a disagreement pauses and exits like a pass
}

}  // namespace
