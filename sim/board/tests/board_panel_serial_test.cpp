// A board described with "panel serial none": /dev/sp6 is an ordinary serial
// port that takes attachments, and the panel is reached only on /dev/sci.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "board_test.h"

using namespace boardclient;
using boardtest::open_raw;
using boardtest::read_count;

namespace {

TEST_F(BoardTest, Sp6IsAnOrdinaryPortAndThePanelStaysOnSci) {
  int fd = open_raw("/dev/sp6");
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "abc", 3), 3);  // the described plug
  EXPECT_EQ(read_count(fd, 3, 60000), "abc");

  ASSERT_TRUE(board_attach(board, "sp6", "peer")) << board.error;
  ASSERT_EQ(write(fd, "\x1b[c", 3), 3);  // no panel answers here
  EXPECT_EQ(board_peer_read(board, "sp6", 3), "\x1b[c");
  ASSERT_TRUE(board_peer_write(board, "sp6", "xyz"));
  EXPECT_EQ(read_count(fd, 3, 60000), "xyz");
  close(fd);

  unsigned long long before = 0, after = 0;
  ASSERT_TRUE(board_panel_count(board, before));
  int sci = open_raw("/dev/sci");
  ASSERT_GE(sci, 0);
  ASSERT_EQ(write(sci, "hello", 5), 5);
  EXPECT_TRUE(board_wait_text(board, 1, "hello")) << board_screen_dump(board);
  ASSERT_TRUE(board_panel_count(board, after));
  EXPECT_GE(after, before + 5);
  close(sci);
}

}  // namespace
