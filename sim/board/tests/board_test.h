// What the tests that run inside a board share: a connection to the
// board's control socket for every test, and reading what arrives on a
// port.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "board_fixture.h"

namespace boardtest {

using boardclient::BoardTest;

// A port or panel node opened raw (no echo, no line editing), or -1.
inline int open_raw(const char* path) {
  int fd = open(path, O_RDWR | O_NOCTTY);
  if (fd >= 0) {
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
  }
  return fd;
}

// Everything that arrives on fd until `count` bytes came or the time-out.
inline std::string read_count(int fd, std::size_t count, int timeout_ms = 30000) {
  std::string got;
  while (got.size() < count) {
    pollfd pfd{fd, POLLIN, 0};
    if (poll(&pfd, 1, timeout_ms) <= 0) break;
    char buf[512];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

}  // namespace boardtest
