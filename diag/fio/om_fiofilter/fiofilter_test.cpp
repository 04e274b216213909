// om_fiofilter's frames and bit strings.
#include <gtest/gtest.h>

#include <array>

#include "fiofilter.h"

namespace {

// 0x81 and 0xFE put a different bit at each end, so a reversed order would fail; the value is
// printed with any failure.
TEST(FiofilterLines, BitsMostSignificantFirst) {
  struct Case {
    std::uint8_t value;
    const char* text;
  };
  // Each text reads bit 7 first: 0x81 gives "1" at both ends, and 0xFE gives "0" only in the last
  // place.
  constexpr Case cases[] = {{0x81, "10000001"}, {0x01, "00000001"}, {0x00, "00000000"}, {0xFE, "11111110"}};
  std::array<char, 9> buf{};
  for (const Case& c : cases) {
    fiofilter_bits(c.value, buf);
    EXPECT_STREQ(buf.data(), c.text) << int{c.value};
  }
}

TEST(FiofilterFrames, ConfigurationCountsMatchTheirEntries) {
  EXPECT_EQ(filter_config_inputs.bytes[3], 4);
  // Four header bytes plus four entries of three bytes make 16; the output frame's four entries
  // take seven bytes each, so it has 32.
  EXPECT_EQ(filter_config_inputs.bytes.size(), 4u + 4 * 3);
  EXPECT_EQ(filter_config_outputs.bytes[3], 4);
  EXPECT_EQ(filter_config_outputs.bytes.size(), 4u + 4 * 7);
  EXPECT_EQ(filter_outputs_none.bytes.size(), 4u);
  // Each frame's reply code is its command byte, bytes[2], with 0x80 set, so a frame cannot pair
  // one command with another's reply code.
  for (const FilterFrame* f : {&filter_status_reset, &filter_config_inputs, &filter_config_outputs,
                               &filter_read_inputs, &filter_read_filtered, &filter_outputs_none})
    EXPECT_EQ(f->code, f->bytes[2] | 0x80);
}

}  // namespace
