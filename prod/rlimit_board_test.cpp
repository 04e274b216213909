// om_prod's DRAM test when the address space runs out before its block
// budget does: the refused mapping is logged and the test fails, since the
// memory it meant to test was never written.
// Native only: an address-space limit would starve the emulator under qemu.
#include <gtest/gtest.h>

#include <string>

#include "board_fixture.h"

using namespace boardclient;

namespace {

TEST_F(BoardTest, DramMappingRefusedByTheAddressSpaceLimitFails) {
  // 48 MiB free: a budget of 714 blocks, far beyond a 32 MiB address space.
  ASSERT_TRUE(board_memory(board, "64m 48m")) << board.error;
  Program p;
  ASSERT_TRUE(program_start(p, {"/usr/bin/prlimit", "--as=33554432", "./om_prod", "-T", "2"}, Console::terminal));
  const ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
  EXPECT_NE(p.output.find("Fail: Allocation failure ("), std::string::npos) << p.output;
  EXPECT_NE(p.output.find(" of 04000000) \nEND:FAIL DRAM Test Unsuccessful\n"), std::string::npos) << p.output;
  EXPECT_EQ(p.output.find("Pass:"), std::string::npos) << p.output;
  EXPECT_TRUE(board_wait_syslog(board, "dram_test allock fail")) << board.error;
}

}  // namespace
