/*
 * Checks the speed lines: each call to speed_next_line fills the buffer with a cursor move to the
 * next row and column 5, then the count three times in right-aligned columns, and returns the
 * length written. The row and the count both move on with each call. speed_key_stops decides which
 * key bytes end a run.
 */
#include "speed_lines.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

TEST(SpeedLines, FirstLineBytes) {
  SpeedLines s;
  std::array<char, 64> buf{};
  int length = speed_next_line(s, buf);
  EXPECT_EQ(std::string(buf.data(), static_cast<std::size_t>(length)),
            "\x1b[3;5f            0         0         0 ");
  length = speed_next_line(s, buf);
  EXPECT_EQ(std::string(buf.data(), static_cast<std::size_t>(length)),
            "\x1b[4;5f            1         1         1 ");
}

// The row starts at 3 and climbs to two below the last row before going back to 3. With 8 rows
// that gives 3, 4, 5, 6, 3; with 16 rows it runs up to 14.
TEST(SpeedLines, RowsCycleBetweenThreeAndTwoAboveTheLast) {
  struct Case {
    int rows;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {8, {3, 4, 5, 6, 3, 4, 5, 6, 3}},
      {16, {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 3, 4}},
  };
  for (const Case& c : cases) {
    SpeedLines s;
    s.rows = c.rows;
    std::vector<int> got;
    std::array<char, 64> buf{};
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      speed_next_line(s, buf);
      // Offset 2 skips ESC and '[', so atoi reads the row number up to the ';'.
      got.push_back(std::atoi(buf.data() + 2));
    }
    EXPECT_EQ(got, c.expected) << c.rows << " rows";
  }
  // The first column is 13 wide and the other two are 10 wide, so an eight-digit count still
  // leaves blanks between the columns.
  SpeedLines big;
  big.n = 12345678;
  std::array<char, 64> buf{};
  int length = speed_next_line(big, buf);
  EXPECT_EQ(std::string(buf.data(), static_cast<std::size_t>(length)),
            "\x1b[3;5f     12345678  12345678  12345678 ");
}

TEST(SpeedLines, OnlyLettersAndDigitsStopTheRun) {
  for (char key : {'q', 'Z', '0', '9'}) EXPECT_TRUE(speed_key_stops(static_cast<std::uint8_t>(key))) << key;
  // Control bytes, punctuation, space and bytes with the high bit set must not stop the run.
  for (int key : {1, 2, 3, 4, 5, 13, 31, 255, int{'+'}, int{' '}, 0x80}) EXPECT_FALSE(speed_key_stops(static_cast<std::uint8_t>(key))) << key;
}

}  // namespace
