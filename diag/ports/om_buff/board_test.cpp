// om_buff on a board's terminal: option limits, a raw key and a time-out.
#include <gtest/gtest.h>

#include <string>

#include "board_fixture.h"

using namespace boardclient;

namespace {

using BuffBoard = BoardTest;

// A refused option prints one line and exits with status 0 rather than an error code, so each case
// checks the status and the exact output together.
TEST_F(BuffBoard, OutOfRangeOptionsAreRefusedWithStatusZero) {
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    const char* output;
  };
  const Case cases[] = {
      {"block above 256", {"./om_buff", "-l", "257"}, "Buffer must be <= 256 bytes\n"},
      {"mode above 7", {"./om_buff", "-M", "9"}, "Mode must be <= 7\n"},
  };
  for (const Case& c : cases) {
    Program p;
    ASSERT_TRUE(program_start(p, c.argv, Console::terminal));
    ExitStatus s = program_wait(p);
    EXPECT_TRUE(s.exited) << c.what;
    EXPECT_EQ(s.code, 0) << c.what;
    EXPECT_EQ(p.output, c.output) << c.what;
  }
}

// Raw mode reports each key as it arrives, with escape shown in hex after a dollar sign; timed
// mode with a one-second time-out prints Timed Out and then still takes a key.
TEST_F(BuffBoard, RawKeyAndTimedRead) {
  Program raw;
  ASSERT_TRUE(program_start(raw, {"./om_buff"}, Console::terminal));
  ASSERT_TRUE(program_wait_output(raw, "Enter characters (ESC or Ctl-C to exit)\n")) << raw.output;
  ASSERT_TRUE(program_send(raw, "\x1b"));
  ASSERT_TRUE(program_wait_output(raw, "Key received $1b\n")) << raw.output;
  ASSERT_TRUE(program_send(raw, "q"));
  ASSERT_TRUE(program_wait_output(raw, "Key received q\n")) << raw.output;
  program_wait(raw, 0);  // stopped: a raw console never ends by itself

  Program timed;
  // Mode 4 is the timed bit alone, so reads stay single raw keys, each under a one-second alarm.
  ASSERT_TRUE(program_start(timed, {"./om_buff", "-M", "4", "-T", "1"}, Console::terminal));
  ASSERT_TRUE(program_wait_output(timed, "Timed Out\n")) << timed.output;
  ASSERT_TRUE(program_send(timed, "k"));
  ASSERT_TRUE(program_wait_output(timed, "Key received k\n")) << timed.output;
  program_wait(timed, 0);
}

}  // namespace
