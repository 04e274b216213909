// om_sptest on a port with a scripted peer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "board_fixture.h"

using namespace boardclient;

namespace {

using SptestBoard = BoardTest;

// Checks the shape of a time line, not the clock's value, so the test passes at any hour.
const std::regex kTimeLine("port /dev/sp1 [0-2][0-9]:[0-5][0-9]:[0-6][0-9]\n");

TEST_F(SptestBoard, EchoesTimeLinesAndRestoresTheLineOnTheEndByte) {
  // A scripted peer is attached to sp1; board_peer_read and board_peer_write act on its far end.
  ASSERT_TRUE(board_attach(board, "sp1", "peer")) << board.error;
  // The port starts cooked, as a terminal would leave it.
  int fd = open("/dev/sp1", O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  termios cooked{};
  ASSERT_EQ(tcgetattr(fd, &cooked), 0);
  cooked.c_lflag |= ICANON | ECHO | ISIG;
  cooked.c_iflag |= ICRNL;
  cooked.c_oflag |= OPOST | ONLCR;
  ASSERT_EQ(tcsetattr(fd, TCSANOW, &cooked), 0);
  // Reading back keeps in cooked the flags the driver actually took, the baseline compared after
  // the program ends.
  ASSERT_EQ(tcgetattr(fd, &cooked), 0);

  Program p;
  ASSERT_TRUE(program_start(p, {"./om_sptest", "/dev/sp1"}, Console::terminal));
  // 23 bytes is one whole time line: "port " (5) + "/dev/sp1" (8) + space (1) + HH:MM:SS (8) +
  // newline (1).
  std::string first = board_peer_read(board, "sp1", 23, 5000);
  EXPECT_TRUE(std::regex_match(first, kTimeLine)) << first;

  ASSERT_TRUE(board_peer_write(board, "sp1", "ab"));
  std::string echo = board_peer_read(board, "sp1", 2, 5000);
  // A read that brought fewer than two bytes gets one more chance.
  if (echo.size() < 2) echo += board_peer_read(board, "sp1", 1, 5000);
  // A time line may have gone out just before the bytes came.
  if (std::regex_search(echo, std::regex("^port "))) echo = echo.substr(echo.find('\n') + 1);
  // After a time line is dropped, only the echo bytes still missing are read.
  if (echo.size() < 2) echo += board_peer_read(board, "sp1", 2 - echo.size(), 5000);
  EXPECT_EQ(echo, "ab");
  // 24 bytes is the newline written before a time line after an echo, plus the 23-byte line.
  std::string after = board_peer_read(board, "sp1", 24, 5000);
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after[0], '\n') << after;
  EXPECT_TRUE(std::regex_match(after.substr(1), kTimeLine)) << after;

  // Byte 3 is the end byte: the program leaves its loop and puts back the saved settings.
  ASSERT_TRUE(board_peer_write(board, "sp1", "\x03"));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
  termios now{};
  ASSERT_EQ(tcgetattr(fd, &now), 0);
  // Raw mode must be undone: all three flag sets match the cooked baseline.
  EXPECT_EQ(now.c_lflag, cooked.c_lflag);
  EXPECT_EQ(now.c_iflag, cooked.c_iflag);
  EXPECT_EQ(now.c_oflag, cooked.c_oflag);
  close(fd);
}

// Any count of operands other than one prints usage and exits 0; a node that can't be opened exits
// with the open error as code and prints nothing.
TEST_F(SptestBoard, UsageAndAMissingPort) {
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    int code;
    const char* output;
  };
  const Case cases[] = {
      {"no operand", {"./om_sptest"}, 0, "Usage:  om_sptest <port>\n"},
      {"two operands", {"./om_sptest", "/dev/sp1", "/dev/sp2"}, 0, "Usage:  om_sptest <port>\n"},
      {"no such node", {"./om_sptest", "/dev/sp7"}, ENOENT, ""},
  };
  for (const Case& c : cases) {
    Program p;
    ASSERT_TRUE(program_start(p, c.argv, Console::terminal));
    ExitStatus s = program_wait(p);
    EXPECT_TRUE(s.exited) << c.what;
    EXPECT_EQ(s.code, c.code) << c.what;
    EXPECT_EQ(p.output, c.output) << c.what;
  }
}

}  // namespace
