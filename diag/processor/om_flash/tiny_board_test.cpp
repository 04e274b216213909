// om_flash on a board whose flash file system cannot hold the test file.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "board_fixture.h"

using namespace boardclient;

namespace {

using FlashTinyBoard = boardclient::BoardTest;

TEST_F(FlashTinyBoard, WriteFailureIsShownLoggedAndLeavesNoFile) {
  // os_create succeeds, but flash_write runs out of room with ENOSPC, and create_file reports it
  // with this line.
  const std::string line = "Fail: error writing file: " + std::to_string(ENOSPC);
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_flash"}, Console::panel));
  ASSERT_TRUE(board_wait_text(board, 8, "Press a key to continue")) << board_screen_dump(board);
  ASSERT_TRUE(board_press(board, "1"));
  ASSERT_TRUE(board_wait_text(board, 8, line)) << board_screen_dump(board);
  // create_file returns false before it would print READY.
  EXPECT_EQ(board_row(board, 6).find("READY"), std::string::npos) << board_screen_dump(board);
  ASSERT_TRUE(board_wait_syslog(board, line)) << board.error;
  // created stays false, so "x" ends the run without a second delete. create_file has already
  // deleted the partial file.
  ASSERT_TRUE(board_press(board, "x"));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
  EXPECT_NE(access("/opt/flash.tst", F_OK), 0);
}

}  // namespace
