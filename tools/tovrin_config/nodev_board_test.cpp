// tovrin_config on a board without /dev/eeprom ("no-file eeprom").
#include <gtest/gtest.h>

#include <string>

#include "board_fixture.h"

using namespace boardclient;

namespace {

using TovrinNoEepromBoard = boardclient::BoardTest;

TEST_F(TovrinNoEepromBoard, ReportsTheOpenAndRefusesTheZeroImage) {
  Program p;
  ASSERT_TRUE(program_start(p, {"./tovrin_config"}, Console::terminal));
  ExitStatus s = program_wait(p, 60000);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
  // The failed open's line falls between the two markers, so the missing device is reported and
  // the run still goes on to exit 0.
  EXPECT_TRUE(p.output.starts_with(
      "<ok00>Fail: Opening device /dev/eeprom. Error: 2(No such file or directory)\n<ok01>MAC address : "))
      << p.output;
  EXPECT_NE(p.output.find(" (from nic eth0) 0\n\tset_mac_address(eth0, 00:00:00:00:00:00) = "), std::string::npos)
      << p.output;
  // The set's result of -1, printed with %x as unsigned, reads ffffffff: the all-zero address is
  // refused.
  EXPECT_TRUE(p.output.ends_with(" (from nic eth0) ffffffff\n")) << p.output;
}

}  // namespace
