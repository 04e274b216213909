// The datakey record: its CRC, its byte layout and the check on reading.
#include "om/datakey.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <string_view>

namespace {

// inet_addr gives the address in network order, which is the form dk_record_build takes and
// dk_record_check returns.
std::uint32_t addr(const char* dotted) { return inet_addr(dotted); }

// The copy exposes the record's storage byte by byte, so the tests can check offsets and alter
// single bytes.
std::array<std::uint8_t, DK_RECORD_SIZE> as_bytes(const DatakeyRecord& record) {
  std::array<std::uint8_t, DK_RECORD_SIZE> bytes{};
  std::memcpy(bytes.data(), &record, bytes.size());
  return bytes;
}

DatakeyRecord from_bytes(const std::array<std::uint8_t, DK_RECORD_SIZE>& bytes) {
  DatakeyRecord record{};
  std::memcpy(&record, bytes.data(), bytes.size());
  return record;
}

TEST(DatakeyCrc, KnownCheckValue) {
  std::uint16_t crc = 0xffff;
  for (char c : std::string_view("123456789")) crc = crc16_step(crc, static_cast<std::uint8_t>(c));
  // With the initial value 0xffff and no final xor, "123456789" must give 0x6F91; this checks
  // crc16_step on its own.
  EXPECT_EQ(crc, 0x6F91);
}

TEST(DatakeyCrc, CoversBytesTwoToSixtyThree) {
  std::array<std::uint8_t, DK_RECORD_SIZE> bytes{};
  // Each byte gets the value k times 7, so neighbouring bytes differ and a skipped byte would
  // change the CRC.
  for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<std::uint8_t>(k * 7);
  std::uint16_t crc = 0xffff;
  for (std::size_t k = 2; k < bytes.size(); ++k) crc = crc16_step(crc, bytes[k]);
  EXPECT_EQ(dk_crc(bytes), crc);
  // Changing bytes 0 and 1 must leave the CRC as it was.
  bytes[0] ^= 0xff;
  bytes[1] ^= 0xff;
  EXPECT_EQ(dk_crc(bytes), crc) << "the stored CRC itself is not covered";
}

TEST(DatakeyRecord, LayoutOfAWrittenRecord) {
  auto bytes = as_bytes(dk_record_build(addr("10.20.70.10"), addr("255.255.255.0"),
                                        addr("10.20.70.1")));
  // These are the expected bytes 0 to 28. The first two are placeholders because the CRC is
  // compared on its own below, and the loop starts at byte 2.
  const std::array<std::uint8_t, 29> head{
      0, 0,                    // CRC, checked below
      3, 2,                    // header
      0x42, 0x16, 0x00, 0x00,  // 37.5f
      0xC2, 0xF4, 0x80, 0x00,  // -122.25f
      0xFF, 0xFF, 0xFF, 0xFF,
      0x0A, 0x14, 0x46, 0x0A,  // 10.20.70.10, first octet first
      0xFF, 0xFF, 0xFF, 0x00,
      0x0A, 0x14, 0x46, 0x01,
      0xFF};
  for (std::size_t k = 2; k < head.size(); ++k) EXPECT_EQ(bytes[k], head[k]) << "byte " << k;
  // Everything after the end mark at byte 28 must stay zero, as dk_record_build value-initializes
  // the record.
  for (std::size_t k = 29; k < bytes.size(); ++k) EXPECT_EQ(bytes[k], 0) << "byte " << k;
  std::uint16_t crc = dk_crc(bytes);
  EXPECT_EQ(bytes[0], crc >> 8) << "CRC is stored big-endian";
  EXPECT_EQ(bytes[1], crc & 0xff);
}

TEST(DatakeyRecord, RoundTrip) {
  const std::uint32_t a = addr("192.168.3.77"), m = addr("255.255.0.0"), g = addr("192.168.0.254");
  std::uint32_t ra = 0, rm = 0, rg = 0;
  ASSERT_EQ(dk_record_check(dk_record_build(a, m, g), &ra, &rm, &rg), 0);
  EXPECT_EQ(ra, a);
  EXPECT_EQ(rm, m);
  EXPECT_EQ(rg, g);
}

TEST(DatakeyRecord, BlankKeysFailAndLeaveTheOutputs) {
  // The outputs start at 1, 2 and 3, so the checks below show that a failed check does not write
  // them.
  for (std::uint8_t fill : {std::uint8_t{0xff}, std::uint8_t{0x00}}) {
    std::array<std::uint8_t, DK_RECORD_SIZE> bytes;
    bytes.fill(fill);
    std::uint32_t a = 1, m = 2, g = 3;
    EXPECT_EQ(dk_record_check(from_bytes(bytes), &a, &m, &g), -1) << "fill " << +fill;
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(m, 2u);
    EXPECT_EQ(g, 3u);
  }
}

TEST(DatakeyRecord, AnyChangedByteFromTwoOnFailsTheCheck) {
  const auto good = as_bytes(dk_record_build(addr("10.20.70.10"), addr("255.255.255.0"),
                                             addr("10.20.70.1")));
  // The loop starts at byte 2 because bytes 0 and 1 hold the stored CRC. Flipping the low bit, the
  // high bit or all eight bits of any covered byte must make the check fail.
  for (std::size_t k = 2; k < DK_RECORD_SIZE; ++k) {
    for (std::uint8_t flip : {std::uint8_t{0x01}, std::uint8_t{0x80}, std::uint8_t{0xff}}) {
      auto bytes = good;
      bytes[k] ^= flip;
      std::uint32_t a = 0, m = 0, g = 0;
      EXPECT_EQ(dk_record_check(from_bytes(bytes), &a, &m, &g), -1) << "byte " << k;
    }
  }
}

}  // namespace
