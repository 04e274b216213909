// The datakey test's dump rows and editor fields.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "dkey.h"
#include "om/dk_pattern.h"
#include "om/nethelp.h"

namespace {

// Runs one dump row and returns it up to the terminator that dk_dump_row puts at position 37.
std::string row(std::span<const std::uint8_t, 128> data, unsigned offset) {
  std::array<char, 41> line{};
  dk_dump_row(data, offset, line);
  return line.data();
}

TEST(DkDumpRow, OffsetHexAndCharacters) {
  std::array<std::uint8_t, 128> data{};
  // Letters, a tilde, a blank, DEL, two high bytes and a control byte, placed at offset 16 so the
  // row's offset prints as 10.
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
    // Every row is 37 characters, whatever its bytes.
    EXPECT_EQ(got.size(), 37u) << c.what;
  }
}

TEST(DkField, TypingShiftsLeftAndTheTextDropsBlanks) {
  DkField f = dk_field_zero();
  for (char c : std::string("192.168.1.9"))  // eleven keys: four old characters stay
    dk_field_push(f, c);
  // The zero field shifted left eleven times keeps its last four characters, ".000", ahead of the
  // typed text.
  EXPECT_EQ(std::string(f.data()), ".000192.168.1.9");
  dk_field_push(f, ' ');
  // The pushed blank shifts the leading dot out and is then dropped from the text, leaving
  // fourteen characters.
  EXPECT_EQ(std::string(dk_field_text(f).data()), "000192.168.1.9");
  std::uint32_t a = 0;
  ASSERT_TRUE(net_parse_address("10.20.70.1", &a));
  // A ten-character quad is padded with five blanks to the full width.
  EXPECT_EQ(std::string(dk_field_of(a).data()), "10.20.70.1     ");
}

}  // namespace
