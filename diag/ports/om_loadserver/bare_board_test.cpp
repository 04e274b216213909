// The Ethernet load pair on a board whose ports carry no addresses.
#include <gtest/gtest.h>

#include <string>

#include "board_fixture.h"
#include "om/datamod.h"

using namespace boardclient;

namespace {

using LoadPairBareBoard = BoardTest;

TEST_F(LoadPairBareBoard, BindFailsCountsOnceAndTheRunningWordIsCleared) {
  DataModule* dm = nullptr;
  ASSERT_EQ(dm_attach(&dm), 0);
  dm->load_running.fill(1);
  dm->load_errors.fill(7);
  for (const char* program : {"./om_loadserver", "./om_loadclient"}) {
    Program p;
    ASSERT_TRUE(program_start(p, {program}, Console::terminal));
    ExitStatus s = program_wait(p, 20000);
    EXPECT_TRUE(s.exited) << program;
    EXPECT_EQ(s.code, 0) << program;
  }
  int binds = 0;
  for (const std::string& r : board_syslog(board))
    if (r.find("Fail: bind socket 99(Cannot assign requested address)") != std::string::npos) ++binds;
  EXPECT_EQ(binds, 2);
  EXPECT_EQ(dm->load_running, (std::array<std::uint32_t, LOAD_CHANNELS>{1, 1, 1, 1, 1, 0, 0}));
  // A pair that never ran is no clean one: each side counted its failure.
  EXPECT_EQ(dm->load_errors, (std::array<std::uint32_t, LOAD_CHANNELS>{7, 7, 7, 7, 7, 1, 1}));
}

}  // namespace
