// A board described with "panel serial none": /dev/sp6 is an ordinary serial
// port that takes attachments, and the panel is reached only on /dev/sci.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "board_fixture.h"

using namespace boardclient;

namespace {

int open_raw(const char* path) {
  int fd = open(path, O_RDWR | O_NOCTTY);
  if (fd >= 0) {
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
  }
  return fd;
}

// Reads until n bytes came or a minute passed.
std::string read_some(int fd, std::size_t n) {
  std::string got;
  char buf[64];
  while (got.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 60000) <= 0) break;
    ssize_t k = read(fd, buf, sizeof buf);
    if (k <= 0) break;
    got.append(buf, static_cast<std::size_t>(k));
  }
  return got;
}

TEST_F(BoardTest, Sp6IsAnOrdinaryPortAndThePanelStaysOnSci) {
  int fd = open_raw("/dev/sp6");
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "abc", 3), 3);  // the described plug
  EXPECT_EQ(read_some(fd, 3), "abc");

  ASSERT_TRUE(board_attach(board, "sp6", "peer")) << board.error;
  ASSERT_EQ(write(fd, "\x1b[c", 3), 3);  // no panel answers here
  EXPECT_EQ(board_peer_read(board, "sp6", 3), "\x1b[c");
  ASSERT_TRUE(board_peer_write(board, "sp6", "xyz"));
  EXPECT_EQ(read_some(fd, 3), "xyz");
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
