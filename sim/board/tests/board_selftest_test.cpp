// The board as a program under test meets it: run inside boardsim.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board_client.h"

using namespace boardclient;

namespace {

class BoardTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(board_connect(board)) << board.error; }
  void TearDown() override { board_close(board); }
  Board board;
};

TEST_F(BoardTest, ProgramOnThePanelDrawsReadsAKeyAndExits) {
  Program p;
  ASSERT_TRUE(program_start(p, {BOARD_DEMO}, Console::panel));
  ASSERT_TRUE(board_wait_text(board, 7, "Press a key")) << board_screen_dump(board);
  EXPECT_EQ(board_row(board, 1).substr(0, 10), "Board demo");
  EXPECT_NE(board_row(board, 3).find("Data module: 0"), std::string::npos) << board_screen_dump(board);
  EXPECT_NE(board_row(board, 4).find("Panel type: B"), std::string::npos) << board_screen_dump(board);
  ASSERT_TRUE(board_press(board, "A")) << board.error;
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 'A');
  EXPECT_TRUE(board_wait_text(board, 8, "Pass: key 41")) << board_screen_dump(board);
}

TEST_F(BoardTest, ShellStartsAProgramByPathInTerminalMode) {
  Program p;
  std::string command = std::string(BOARD_DEMO) + " -t";
  ASSERT_TRUE(program_start(p, {"/bin/sh", "-c", command}, Console::terminal));
  ASSERT_TRUE(program_wait_output(p, "Press a key")) << p.output;
  ASSERT_TRUE(program_send(p, "z"));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 'z');
  EXPECT_NE(p.output.find("Pass: key 7a"), std::string::npos) << p.output;
}

}  // namespace
