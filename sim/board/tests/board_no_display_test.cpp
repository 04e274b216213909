// A board described without the panel's display device ("panel display
// none"): the panel is there only on its serial port /dev/sp6.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "board_client.h"
#include "board_test.h"

using namespace boardclient;
using boardtest::read_count;

namespace {

// Empty fixture: the tests use the `board` member that boardtest::BoardTest provides.
class NoDisplayBoard : public boardtest::BoardTest {};

TEST_F(NoDisplayBoard, OnlyTheSerialPortIsThere) {
  struct stat st {};
  // With no display device described, /dev/sci does not exist at all, so stat fails with ENOENT
  // rather than some other error.
  EXPECT_NE(stat("/dev/sci", &st), 0);
  EXPECT_EQ(errno, ENOENT);
  ASSERT_EQ(stat("/dev/sp6", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  // Attaching to "sci" is refused because that port has no node on this board.
  EXPECT_FALSE(board_attach(board, "sci", "loopback"));
}

TEST_F(NoDisplayBoard, KeysGoToTheSerialPortBeforeAnythingIsWritten) {
  int fd = open("/dev/sp6", O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  // Nothing has been written to /dev/sp6 yet, and the key still arrives there.
  ASSERT_TRUE(board_press(board, "x")) << board.error;
  EXPECT_EQ(read_count(fd, 1), "x");
  close(fd);
}

TEST_F(NoDisplayBoard, ProgramOnTheSerialPortDrawsAndReadsAKey) {
  Program p;
  ASSERT_TRUE(program_start(p, {BOARD_DEMO}, Console::fallback));
  ASSERT_TRUE(board_wait_text(board, 7, "Press a key")) << board_screen_dump(board);
  EXPECT_EQ(board_row(board, 1).substr(0, 10), "Board demo");
  ASSERT_TRUE(board_press(board, "A")) << board.error;
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  // The exit code is the key's byte, and the screen shows it in hex: 'A' is 0x41, hence "Pass: key
  // 41".
  EXPECT_EQ(s.code, 'A');
  EXPECT_TRUE(board_wait_text(board, 8, "Pass: key 41")) << board_screen_dump(board);
}

}  // namespace
