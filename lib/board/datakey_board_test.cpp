// The datakey calls on the board's /dev/datakey and /dev/datakeypresent.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdint>
#include <string>
#include <unistd.h>

#include "board_fixture.h"
#include "om/datakey.h"

namespace {

using namespace boardclient;

// inet_addr returns each address in network byte order, so these constants are the exact four
// bytes the record is expected to hold at offsets 16, 20 and 24.
const std::uint32_t address = inet_addr("10.20.70.10");
const std::uint32_t netmask = inet_addr("255.255.255.0");
const std::uint32_t gateway = inet_addr("10.20.70.1");

class DatakeyBoard : public boardclient::BoardTest {
 protected:
  // A failed read records a test failure but still returns, handing back an empty string.
  std::string key() {
    std::string contents;
    EXPECT_TRUE(board_file_read(board, "datakey", contents)) << board.error;
    return contents;
  }
  // Counts exact matches of the driver request line in the board's request log, so each successful
  // dk_write should add one.
  int request6_count() {
    int n = 0;
    for (const auto& line : board_requests(board))
      if (line == "ioctl /dev/datakey 6 0") ++n;
    return n;
  }
};

// The fixture's key is blank. dk_present reports 0 (a key is there), but dk_read refuses it. The
// sentinels 1, 2 and 3 show that a failed read writes nothing to its outputs.
TEST_F(DatakeyBoard, BlankKeyFailsTheCheck) {
  ASSERT_EQ(dk_present(), 0);
  std::uint32_t a = 1, m = 2, g = 3;
  EXPECT_EQ(dk_read(&a, &m, &g), -1);
  EXPECT_EQ(a, 1u);
  EXPECT_EQ(m, 2u);
  EXPECT_EQ(g, 3u);
}

TEST_F(DatakeyBoard, WrittenRecordReadsBack) {
  ASSERT_EQ(dk_write(&address, &netmask, &gateway), 0);
  EXPECT_EQ(request6_count(), 1) << "the driver's request goes before the write";

  std::string bytes = key();
  ASSERT_EQ(bytes.size(), 8192u) << "the record overwrites the key's start only";
  // The cast makes 0xff compare as 255; a plain char would give -1 where char is signed.
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  EXPECT_EQ(at(2), 3);
  EXPECT_EQ(at(3), 2);
  for (std::size_t k : {12u, 13u, 14u, 15u, 28u}) EXPECT_EQ(at(k), 0xff) << "byte " << k;
  EXPECT_EQ(bytes.substr(16, 4), "\x0a\x14\x46\x0a");
  EXPECT_EQ(bytes.substr(20, 4), std::string("\xff\xff\xff\x00", 4));
  EXPECT_EQ(bytes.substr(24, 4), "\x0a\x14\x46\x01");
  // Bytes 29 to 63 are zero, so with bytes 0 to 28 the record spans the first 64 bytes.
  EXPECT_EQ(bytes.substr(29, 35), std::string(35, '\0'));
  // The remaining 8128 bytes keep the board's 0xff fill, so the write touches nothing past offset
  // 63.
  EXPECT_EQ(bytes.substr(64), std::string(8192 - 64, '\xff'));

  std::uint32_t a = 0, m = 0, g = 0;
  ASSERT_EQ(dk_read(&a, &m, &g), 0);
  EXPECT_EQ(a, address);
  EXPECT_EQ(m, netmask);
  EXPECT_EQ(g, gateway);
}

// The outcomes over the offsets tried show the read's check covering bytes 2 to 63 and ignoring 64
// and later.
TEST_F(DatakeyBoard, ChangedByteInsideTheRecordFailsOutsideDoesNot) {
  ASSERT_EQ(dk_write(&address, &netmask, &gateway), 0);
  const std::string good = key();
  struct Case {
    std::size_t offset;
    int result;
  };
  for (Case c : {Case{2, -1}, Case{4, -1}, Case{17, -1}, Case{28, -1}, Case{40, -1},
                 Case{63, -1}, Case{64, 0}, Case{100, 0}, Case{8191, 0}}) {
    std::string changed = good;
    // XOR with 0x10 always changes the byte, for example 0xff becomes 0xef and 0x0a becomes 0x1a.
    changed[c.offset] = static_cast<char>(changed[c.offset] ^ 0x10);
    ASSERT_TRUE(board_file_write(board, "datakey", changed)) << board.error;
    std::uint32_t a = 0, m = 0, g = 0;
    EXPECT_EQ(dk_read(&a, &m, &g), c.result) << "byte " << c.offset;
  }
}

// A presence node holding a single zero byte and an empty one both count as no key. Each call then
// fails without touching /dev/datakey: the key bytes stay the same and no driver request is
// logged.
TEST_F(DatakeyBoard, NoKeyLeavesTheDeviceAlone) {
  const std::string before = key();
  for (std::string present : {std::string(1, '\0'), std::string()}) {
    ASSERT_TRUE(board_file_write(board, "datakeypresent", present)) << board.error;
    EXPECT_EQ(dk_present(), -1);
    std::uint32_t a = 1, m = 2, g = 3;
    EXPECT_EQ(dk_read(&a, &m, &g), -1);
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(dk_write(&address, &netmask, &gateway), -1);
  }
  EXPECT_EQ(key(), before);
  EXPECT_EQ(request6_count(), 0);
}

// With the presence node gone, dk_present and dk_write fail the same way as when the node reports
// no key.
TEST_F(DatakeyBoard, MissingPresenceNodeMeansNoKey) {
  ASSERT_EQ(unlink("/dev/datakeypresent"), 0);
  EXPECT_EQ(dk_present(), -1);
  EXPECT_EQ(dk_write(&address, &netmask, &gateway), -1);
}

TEST_F(DatakeyBoard, MissingKeyDeviceFails) {
  ASSERT_EQ(unlink("/dev/datakey"), 0);
  std::uint32_t a = 0, m = 0, g = 0;
  EXPECT_EQ(dk_read(&a, &m, &g), -1);
  EXPECT_EQ(dk_write(&address, &netmask, &gateway), -1);
}

TEST_F(DatakeyBoard, FailedWriteIsReported) {
  // A key device that takes no bytes.
  ASSERT_EQ(unlink("/dev/datakey"), 0);
  // Opening /dev/full succeeds, but every write to it fails with ENOSPC, so only the write step of
  // dk_write can fail.
  ASSERT_EQ(symlink("/dev/full", "/dev/datakey"), 0);
  EXPECT_EQ(dk_write(&address, &netmask, &gateway), -1);
}

}  // namespace
