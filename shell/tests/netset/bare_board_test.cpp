// The interface listing on a controller whose interfaces have no address:
// only the loopback answers the list.
#include <gtest/gtest.h>

#include "shell_board.h"

using namespace boardclient;
using namespace shelltest;

const char* opt_string = "";
char prog_name[32] = "shell_netset_bare_board_test";

namespace {

TEST_F(ShellBoard, InterfaceListingWithOnlyTheLoopbackFails) {
  Program p;
  ASSERT_TRUE(start_entry(p, {"-t", "ifaddrs"}, Console::terminal));
  ASSERT_TRUE(wait_entry_done());
  EXPECT_EQ(entry_log().at(0), "result=-1    ");
  end_entry(p);
}

}  // namespace
