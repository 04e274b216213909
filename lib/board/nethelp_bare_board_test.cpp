// The network helpers on a board whose interfaces have no address and no route.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <sstream>
#include <string>

#include "om/nethelp.h"

namespace {

TEST(BareNetBoard, NoAddressGivesMinusOneAndTheDefaultGateway) {
  std::array<char, 32> address{}, netmask{}, gateway{};
  // With no address the call fails, yet it still fills the gateway with the board's default.
  EXPECT_EQ(if_get_addr("eth0", address.data(), netmask.data(), gateway.data()), -1);
  EXPECT_STREQ(gateway.data(), "10.20.70.1");
}

TEST(BareNetBoard, Eth0AddressOnlyFallsBackToTheDefaults) {
  ASSERT_EQ(intf_write("eth0", "10.20.70.44", nullptr, nullptr), 0);
  std::ifstream in("/r0/intf", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_EQ(s.str(),
            "auto lo\niface lo inet loopback\nauto eth0\niface eth0 inet static\n"
            "  address    10.20.70.44\n  netmask    255.255.255.0\n  gateway    10.20.70.1\n" +
                std::string(intf_closing_line));
}

}  // namespace
