// The A/C power state read from power-monitoring nodes stood in for by files.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "om/power.h"
#include "test_support.h"

namespace {

TEST(PowerStatus, ReadsFlagAndPeriodFromTheNode) {
  struct Case {
    const char* what;
    const char* content;  // null: no node
    std::size_t length;
    std::uint8_t failed;
    std::uint32_t period;
    int error;
  };
  const Case cases[] = {
      {"one byte 01: normal, no period", "\x01", 1, 0, 0, 0},
      {"one byte 00: power failed", "\x00", 1, 1, 0, 0},
      {"any non-zero byte is normal", "\x80", 1, 0, 0, 0},
      {"failed with a big-endian period", "\x00\x00\x01\x02\x03", 5, 1, 0x00010203, 0},
      {"a short period field counts as none", "\x00\x12\x34", 3, 1, 0, 0},
      {"bytes past the period are ignored", "\x01\xff\x00\x00\x01\x09", 6, 0, 0xff000001, 0},
      // No reading is an error, never a normal status.
      {"empty node", "", 0, 0, 0, EIO},
      {"no node", nullptr, 0, 0, 0, ENOENT},
  };
  for (const Case& c : cases) {
    testsupport::TempDir dir;
    const std::string path = dir.file("powerdown");
    if (c.content != nullptr) {
      std::FILE* f = std::fopen(path.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      ASSERT_EQ(std::fwrite(c.content, 1, c.length, f), c.length);
      std::fclose(f);
    }
    std::uint8_t failed = 9;
    std::uint32_t period = 9;
    EXPECT_EQ(power_status_from(path.c_str(), &failed, &period), c.error) << c.what;
    EXPECT_EQ(failed, c.failed) << c.what;
    EXPECT_EQ(period, c.period) << c.what;
  }
  // A node that opens but cannot be read.
  testsupport::TempDir dir;
  std::uint8_t failed = 9;
  std::uint32_t period = 9;
  EXPECT_EQ(power_status_from(dir.path.c_str(), &failed, &period), EISDIR);
  EXPECT_EQ(failed, 0);
}

}  // namespace
