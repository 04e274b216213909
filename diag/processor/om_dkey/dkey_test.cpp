// The datakey test's dump rows, editor fields and address texts.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "dkey.h"
#include "om/dk_pattern.h"

namespace {

std::string row(std::span<const std::uint8_t, 128> data, unsigned offset) {
  std::array<char, 41> line{};
  dk_dump_row(data, offset, line);
  return line.data();
}

TEST(DkDumpRow, OffsetHexAndCharacters) {
  std::array<std::uint8_t, 128> data{};
  const char text[] = "Ab~ \x7f\x80\xff\x1f";
  for (int i = 0; i < 8; ++i) data[16 + i] = static_cast<std::uint8_t>(text[i]);
  struct Case {
    const char* what;
    std::span<const std::uint8_t, 128> data;
    unsigned offset;
    const char* line;
  };
  const Case cases[] = {
      {"printable, DEL, high bytes as unsigned, control", data, 16,
       "  10/41 62 7e 20 7f 80 ff 1f Ab~ ...."},
      {"the pattern's last row", dk_test_pattern, 120, "  78/87 04 81 8c 93 a2 c1 00 ........"},
      {"the pattern's first row", dk_test_pattern, 0, "  00/ff 7f be db e4 ed c6 87 ........"},
  };
  for (const Case& c : cases) {
    const std::string got = row(c.data, c.offset);
    EXPECT_EQ(got, c.line) << c.what;
    EXPECT_EQ(got.size(), 37u) << c.what;
  }
}

TEST(DkField, TypingShiftsLeftAndTheTextDropsBlanks) {
  DkField f = dk_field_zero();
  for (char c : std::string("192.168.1.9"))  // eleven keys: four old characters stay
    dk_field_push(f, c);
  EXPECT_EQ(std::string(f.data()), ".000192.168.1.9");
  dk_field_push(f, ' ');
  EXPECT_EQ(std::string(dk_field_text(f).data()), "000192.168.1.9");
  std::uint32_t a = 0;
  ASSERT_TRUE(dk_parse_address("10.20.70.1", &a));
  EXPECT_EQ(std::string(dk_field_of(a).data()), "10.20.70.1     ");
}

TEST(DkParseAddress, StrictDottedDecimal) {
  struct Case {
    const char* text;
    bool ok;
    std::array<std::uint8_t, 4> bytes;
  };
  const Case cases[] = {
      {"010.020.070.010", true, {10, 20, 70, 10}},  // leading zeros are decimal
      {"192.168.001.009", true, {192, 168, 1, 9}},
      {"0.0.0.0", true, {0, 0, 0, 0}},
      {"255.255.255.255", true, {255, 255, 255, 255}},
      {"1.2.3", false, {}},
      {"1.2.3.4.5", false, {}},
      {"256.1.1.1", false, {}},
      {"1..2.3", false, {}},
      {"0001.2.3.4", false, {}},
      {"1.2.3.4 ", false, {}},
      {"", false, {}},
      {"a.b.c.d", false, {}},
  };
  for (const Case& c : cases) {
    std::uint32_t a = 0x5a5a5a5a;
    EXPECT_EQ(dk_parse_address(c.text, &a), c.ok) << c.text;
    if (!c.ok) continue;
    std::array<std::uint8_t, 4> got{};
    std::memcpy(got.data(), &a, 4);
    EXPECT_EQ(got, c.bytes) << c.text;
    std::array<char, 16> back{};
    dk_format_address(a, back);
    std::uint32_t again = 0;
    EXPECT_TRUE(dk_parse_address(back.data(), &again)) << back.data();
    EXPECT_EQ(again, a) << c.text;
  }
}

}  // namespace
