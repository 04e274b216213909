// om_sram on a board with neither /r0 nor /sram.
#include <cerrno>

#include "sram_board.h"

namespace {

using namespace sramtest;
using SramNoFsBoard = boardclient::BoardTest;

// With neither file system to query, the run prints only the start line and the query's ENOENT
// failure, still exits 0, and logs that failure but no pass.
TEST_F(SramNoFsBoard, QueryFailureIsLoggedAndEndsTheTest) {
  const std::string line = "Fail: Error getting path options: " + std::to_string(ENOENT);
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_sram", "-t"}, Console::terminal));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(p.output, "Start: SRAM Test\n" + line + "\n");
  EXPECT_TRUE(logged(board, line));
  EXPECT_FALSE(logged(board, "Pass:"));
}

}  // namespace
