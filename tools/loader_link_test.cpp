// The loader protocol's packets, its acknowledgement rule and the options
// both loader tools share.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "loader_link.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(LoaderPackets, BytesOnTheWire) {
  std::uint8_t buf[kWriteChunkLen] = {};
  // The buffer is filled with 0xee so that any byte a builder does not write shows up.
  std::fill(std::begin(buf), std::end(buf), 0xee);
  // 0x1800 appears big-endian in bytes 10-13 as 0, 0, 0x18, 0.
  ASSERT_EQ(loader_command_packet(buf, 5, kCmdControl, 22, kSubSetAddress, 0x1800), 18u);
  EXPECT_EQ(Bytes(buf, buf + 18), (Bytes{5, 4, 0, 0, 0, 22, 0, 0, 0, 'd', 0, 0, 0x18, 0, 0, 0, 0, 0}));

  ASSERT_EQ(loader_command_packet(buf, 1, kCmdAlign, 12), 18u);
  EXPECT_EQ(Bytes(buf, buf + 8), (Bytes{1, 1, 0, 0, 0, 12, 0, 0}));

  std::uint8_t data[kChunkBytes];
  for (std::size_t i = 0; i < kChunkBytes; ++i) data[i] = static_cast<std::uint8_t>(i + 1);
  ASSERT_EQ(loader_write_chunk_packet(buf, 2, data), 134u);
  EXPECT_EQ(Bytes(buf, buf + 7), (Bytes{2, 2, 0, 0, 0, 134, 1}));
  // Data starts at byte 6, so byte 133 holds the 128th data byte, 128.
  EXPECT_EQ(buf[133], 128);

  std::fill(std::begin(buf), std::end(buf), 0xee);
  ASSERT_EQ(loader_read_request_packet(buf, 5), 6u);
  EXPECT_EQ(Bytes(buf, buf + 6), (Bytes{5, 3, 0, 0, 0, 10}));

  std::fill(std::begin(buf), std::end(buf), 0xee);
  ASSERT_EQ(loader_poll_packet(buf, 5, 134, 6), 6u);
  // Exactly 6 bytes are written: type 5, the total 134 in bytes 1-4, one zero, and byte 6 keeps
  // its 0xee.
  EXPECT_EQ(Bytes(buf, buf + 7), (Bytes{5, 0, 0, 0, 134, 0, 0xee}));
}

TEST(LoaderPackets, AcknowledgementRule) {
  struct Case {
    const char* what;
    Bytes rx;
    int position;
    bool acked;
  };
  const Case cases[] = {
      {"ACK at 1", {5, 6, 0, 0}, 1, true},
      {"ACK later, byte 0 ignored", {6, 0, 0, 6, 0x15}, 3, true},
      {"NAK first", {0, 0x15, 6}, 1, false},
      {"read data before the ACK", {0, 0, 0x41, 6}, 2, false},
      {"all zero", {0, 0, 0, 0}, -1, false},
      {"only byte 0", {6}, -1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(loader_ack_position(c.rx.data(), c.rx.size()), c.position) << c.what;
    EXPECT_EQ(loader_acked(c.rx.data(), c.rx.size()), c.acked) << c.what;
  }
}

TEST(LoaderOptions, Speed) {
  struct Case {
    const char* text;
    bool ok;
    std::uint32_t speed;
  };
  const Case cases[] = {
      {"5000000", true, 5000000}, {"5000001", true, 100000},  {"24999", true, 25000},
      {"25000", true, 25000},     {"0", true, 25000},         {"99999999999999999999", true, 100000},
      {"", false, 7},             {"-1", false, 7},           {"12k", false, 7},
      {" 100000", false, 7},      {"0x100000", false, 7},     {"+100000", false, 7},
  };
  for (const Case& c : cases) {
    // speed starts at 7, so a rejected text must leave it unchanged.
    std::uint32_t speed = 7;
    EXPECT_EQ(loader_speed_option(c.text, speed), c.ok) << c.text;
    EXPECT_EQ(speed, c.speed) << c.text;
  }
}

TEST(LoaderOptions, DeviceTypeBySubstring) {
  struct Case {
    const char* text;
    std::uint8_t type;
    const char* printed;
  };
  const Case cases[] = {
      {"fio", 1, "Device TYPE: FIO "},
      {"fpfio", 1, "Device TYPE: FIO "},  // fio is tested first
      {"fp", 2, "Device TYPE: FrontPanel "},
      {"spifp", 2, "Device TYPE: FrontPanel "},
      {"myspi", 5, "Device TYPE: SPI Loader "},
      {"dsp", 0, "Device TYPE: INCORRECT \n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    std::uint8_t type = loader_type_option(c.text);
    // fputs output is buffered, so stdout is flushed before the capture is read.
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.text;
    EXPECT_EQ(type, c.type) << c.text;
  }
}

TEST(LoaderTransfer, RefusesTooLongAndAMissingNodeLeavesZeros) {
  LoaderLink link;
  link.device = "/nonexistent/spidev";
  std::uint8_t tx[kMaxTransfer + 1] = {1, 2, 3};
  std::uint8_t rx[kMaxTransfer + 1];
  // 1000 + 25 = 1025 is more than 1024, so the call is refused before any open.
  EXPECT_EQ(loader_transfer(link, tx, 1000, rx, 25, 100000), -1);
  std::fill(std::begin(rx), std::end(rx), 0x55);
  EXPECT_EQ(loader_transfer(link, tx, 3, rx, 4, 100000), -1);
  // The failed open leaves exactly 3 + 4 = 7 zeroed bytes; byte 7 keeps its 0x55.
  EXPECT_EQ(Bytes(rx, rx + 7), Bytes(7, 0));
  EXPECT_EQ(rx[7], 0x55);
  // The node is not tried again.
  EXPECT_TRUE(link.open_tried);
  // The second call fails straight away from the cached failure, without opening the node again.
  EXPECT_EQ(loader_transfer(link, tx, 3, rx, 4, 100000), -1);
}

}  // namespace
