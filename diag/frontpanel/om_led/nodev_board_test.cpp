// om_led on a board without /dev/cpuactive.
#include <gtest/gtest.h>

#include "board_fixture.h"

using namespace boardclient;

namespace {

using LedNoDeviceBoard = boardclient::BoardTest;

// The open error number 2 appears on row 8, in place of the prompt. The run still exits with 0.
TEST_F(LedNoDeviceBoard, OpeningFailsWithTheErrorNumber) {
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_led"}, Console::panel));
  ASSERT_TRUE(board_wait_text(board, 8, "Fail: Opening /led path: 2")) << board_screen_dump(board);
  ASSERT_TRUE(board_press(board, "x"));  // the failure stays up until a key
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);

  Program t;
  ASSERT_TRUE(program_start(t, {"./om_led", "-t"}, Console::terminal));
  s = program_wait(t);
  EXPECT_EQ(s.code, 0);
  // In terminal mode the failure line follows the prompt lines directly, and the run ends without
  // waiting for a key.
  EXPECT_NE(t.output.find("Press any other key to exit...\nFail: Opening /led path: 2\n"), std::string::npos)
      << t.output;
}

}  // namespace
