// om_sram on a board whose /r0 is a single page: the fill limit is 0, so
// nothing can be written, and nothing tested is no pass.
#include "sram_board.h"

namespace {

using namespace sramtest;
using SramTinyBoard = boardclient::BoardTest;

TEST_F(SramTinyBoard, NoRoomToWriteFailsNamingTheFileSystem) {
  const ProgramRun run = program_run({"./om_sram", "-t"});
  EXPECT_TRUE(run.status.exited);
  EXPECT_EQ(run.status.code, 0);
  const std::string fail = "Fail: No room on /r0: 4096 bytes free";
  EXPECT_EQ(run.output,
            "Start: SRAM Test\nTotal SRAM: 4096\nFree SRAM:  4096\n0 bytes written to SRAM file\n"
            "0 bytes verified from SRAM file\n" + fail + "\n");
  EXPECT_TRUE(logged(board, fail));
  EXPECT_FALSE(logged(board, "Pass:"));
  EXPECT_NE(access("/r0/sram.tst", F_OK), 0) << "test file left behind";
}

}  // namespace
