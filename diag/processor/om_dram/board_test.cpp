// om_dram on boards that tell their programs 64 MiB of memory.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "board_fixture.h"

using namespace boardclient;

namespace {

using DramBoard = boardclient::BoardTest;

TEST_F(DramBoard, TerminalRunOnA64MiBBoardPasses) {
  // 64m total and 48m free, which the program shows in hex as 4000000 and 3000000.
  ASSERT_TRUE(board_memory(board, "64m 48m")) << board.error;
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_dram", "-t"}, Console::terminal));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
  // The minimum allocation is the host's page size, printed the way om_dram prints it,
  // right-aligned in eight hex digits.
  const std::string page = [] {
    char b[16];
    std::snprintf(b, sizeof b, "%8x", static_cast<unsigned>(sysconf(_SC_PAGESIZE)));
    return std::string(b);
  }();
  EXPECT_EQ(p.output, "Start: DRAM Test\nTotal DRAM:  4000000\nFree DRAM:   3000000\nMin Alloc:  " + page +
                          "\nNum Segs:          1\nPass: DRAM Test\n");
  EXPECT_TRUE(board_wait_syslog(board, "Pass: DRAM Test")) << board.error;
}

TEST_F(DramBoard, PanelPassWaitsForAKey) {
  // 32m total and free, which shows on row 3 as 2000000.
  ASSERT_TRUE(board_memory(board, "32m 32m")) << board.error;
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_dram", "-p"}, Console::panel));
  ASSERT_TRUE(board_wait_text(board, 8, "Pass: DRAM Test")) << board_screen_dump(board);
  // Zero-based column 14 holds the title that the program prints from column 15.
  EXPECT_EQ(board_row(board, 1).substr(14, 9), "DRAM Test") << board_screen_dump(board);
  EXPECT_EQ(board_row(board, 3).rfind("Total DRAM:  2000000", 0), 0u) << board_screen_dump(board);
  // On the panel a pass keeps the program waiting until a key comes.
  EXPECT_TRUE(program_running(p));
  ASSERT_TRUE(board_press(board, "a"));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
}

}  // namespace
