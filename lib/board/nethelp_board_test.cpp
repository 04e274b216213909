// The network helpers on a board whose eth0 and eth1 have addresses and
// whose only default route goes through eth1.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "om/nethelp.h"

namespace {

// A missing file yields an empty string, which fails the comparisons below.
std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const std::string head =
    "auto lo\niface lo inet loopback\nauto eth0\niface eth0 inet static\n";
const std::string closing(intf_closing_line);

TEST(NetBoard, LinkStateOfTheInterfaces) {
  EXPECT_EQ(if_link_up("eth0"), 1);
  EXPECT_EQ(if_link_up("eth1"), 1);
  // An interface the board does not have gives -1.
  EXPECT_EQ(if_link_up("eth7"), -1);
}

TEST(NetBoard, AddressesAndTheGatewayOfAnotherInterface) {
  struct Case {
    const char* name;
    const char* address;
    const char* netmask;
  };
  for (Case c : {Case{"eth0", "10.20.70.33", "255.255.255.0"},
                 Case{"eth1", "192.168.7.20", "255.255.255.0"}}) {
    std::array<char, 32> address{}, netmask{}, gateway{};
    ASSERT_EQ(if_get_addr(c.name, address.data(), netmask.data(), gateway.data()), 0) << c.name;
    EXPECT_STREQ(address.data(), c.address);
    EXPECT_STREQ(netmask.data(), c.netmask);
    // Both interfaces report the one default route, which goes through eth1.
    EXPECT_STREQ(gateway.data(), "192.168.7.1") << "the default route is eth1's";
  }
}

// Only eth0 takes the new address. Its netmask defaults, its gateway is the live route, and eth1's
// stanza is rebuilt from its current settings.
TEST(NetBoard, InterfacesFileForEth0CarriesBothStanzas) {
  ASSERT_EQ(intf_write("eth0", "10.20.70.50", nullptr, nullptr), 0);
  EXPECT_EQ(read_file("/r0/intf"),
            head +
                "  address    10.20.70.50\n  netmask    255.255.255.0\n  gateway    192.168.7.1\n"
                "auto eth1\niface eth1 inet static\n"
                "  address    192.168.7.20\n  netmask    255.255.255.0\n  gateway    192.168.7.1\n" +
                closing);
}

// eth0's stanza comes from its live settings. eth1's stanza takes the arguments but drops the
// given gateway line.
TEST(NetBoard, InterfacesFileForEth1TakesTheArgumentsWithoutGateway) {
  ASSERT_EQ(intf_write("eth1", "192.168.9.9", "255.255.0.0", "192.168.9.1"), 0);
  EXPECT_EQ(read_file("/r0/intf"),
            head +
                "  address    10.20.70.33\n  netmask    255.255.255.0\n  gateway    192.168.7.1\n"
                "auto eth1\niface eth1 inet static\n"
                "  address    192.168.9.9\n  netmask    255.255.0.0\n" +
                closing);
}

TEST(NetBoard, FullFileSystemIsReported) {
  // Fill /r0 (the board's own small tmpfs) to the last block.
  int fd = open("/r0/filler", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  std::array<char, 4096> block{};
  // The loop stops at the first write that returns 0 or -1, which is a full filesystem here.
  while (write(fd, block.data(), block.size()) > 0) {
  }
  // errno is saved before close can overwrite it.
  int full = errno;
  close(fd);
  ASSERT_EQ(full, ENOSPC);
  EXPECT_EQ(intf_write("eth0", "10.20.70.50", nullptr, nullptr), -1);
  struct stat st {};
  // The file is created first, so a failed write leaves it in place.
  EXPECT_EQ(stat("/r0/intf", &st), 0) << "created, then the writing failed";
  unlink("/r0/filler");
}

}  // namespace
