// om_sptest's pass on a pty: echo, time line, end byte, and a port whose far
// side has gone.
#include "sptest.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>

#include "test_support.h"

namespace {

using testsupport::open_pty;
using testsupport::read_until_quiet;
using testsupport::write_all;

TEST(SptestPass, EchoesThenWritesTheTimeLineAfterANewline) {
  auto pty = open_pty();
  bool echoed = false;
  write_all(pty.master, "a");
  EXPECT_FALSE(sptest_pass(pty.slave, "/dev/sp1", echoed));
  EXPECT_TRUE(echoed);
  EXPECT_EQ(read_until_quiet(pty.master, 100), "a");

  EXPECT_FALSE(sptest_pass(pty.slave, "/dev/sp1", echoed));  // a quiet second
  EXPECT_FALSE(echoed);
  const std::string line = read_until_quiet(pty.master, 100);
  EXPECT_TRUE(std::regex_match(line, std::regex("\nport /dev/sp1 [0-2][0-9]:[0-5][0-9]:[0-6][0-9]\n"))) << line;

  EXPECT_FALSE(sptest_pass(pty.slave, "/dev/sp1", echoed));  // no newline without an echo
  EXPECT_EQ(read_until_quiet(pty.master, 100).substr(0, 14), "port /dev/sp1 ");

  write_all(pty.master, "\x03z");
  EXPECT_TRUE(sptest_pass(pty.slave, "/dev/sp1", echoed));
  EXPECT_EQ(read_until_quiet(pty.master, 100), "");  // the end byte is not echoed
  testsupport::close_pty(pty);
}

TEST(SptestPass, AHungUpPortTakesASecondPerPass) {
  auto pty = open_pty();
  close(pty.master);
  pty.master = -1;
  bool echoed = false;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(sptest_pass(pty.slave, "/dev/sp1", echoed));
  // A lower bound only: the passes must not spin on the hang-up.
  EXPECT_GE(testsupport::ms_since(start), 2900);
  EXPECT_FALSE(echoed);
  testsupport::close_pty(pty);
}

}  // namespace
