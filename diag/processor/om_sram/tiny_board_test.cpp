// om_sram on a board whose /r0 is a single page: the fill limit is 0.
#include "sram_board.h"

namespace {

using namespace sramtest;
using SramTinyBoard = boardclient::BoardTest;

TEST_F(SramTinyBoard, NothingToWritePassesWithZeroAndZero) {
  ASSERT_NE(passing_output("/r0").find("\n0 bytes written to SRAM file\n0 bytes verified"), std::string::npos);
  expect_terminal_pass(board, "/r0", "/r0/sram.tst");
}

}  // namespace
