// om_sram on a board without /r0 whose SRAM is mounted at /sram.
#include "sram_board.h"

namespace {

using namespace sramtest;
using SramOnlyBoard = boardclient::BoardTest;

TEST_F(SramOnlyBoard, UsesTheFileOnSram) {
  expect_terminal_pass(board, "/sram", "/sram/sram.tst");
}

}  // namespace
