// The GoogleTest fixture of a test that runs inside a board: every test
// case holds a connection to the board's control socket.
#pragma once

#include <gtest/gtest.h>

#include "board_client.h"

namespace boardclient {

class BoardTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(board_connect(board)) << board.error; }
  void TearDown() override { board_close(board); }
  Board board;
};

}  // namespace boardclient
