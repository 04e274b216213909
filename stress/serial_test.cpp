// Frame generators, speed maps and loop pacing.
#include <gtest/gtest.h>

#include <vector>

#include "om/options.h"
#include "serial.h"

namespace {

// The 520-byte buffer holds the longest frame (512 bytes), and only the n bytes written are kept.
std::vector<std::uint8_t> cut(unsigned start, int length) {
  std::uint8_t frame[520] = {};
  int n = random_frame_at(start, frame, length);
  return std::vector<std::uint8_t>(frame, frame + n);
}

TEST(StressFrames, RandomFramesAreCutAtTheStartIndex) {
  using Bytes = std::vector<std::uint8_t>;
  const Bytes paren3 = {')', '(', '\''};
  struct Case {
    const char* what;
    unsigned start;
    int length;
    Bytes frame;
  };
  // Position 2 gives 14 bytes because a zero sits at position 16. Position 0 gives a single byte,
  // and a start at or past the limit gives none. A limit of 6 keeps positions 2 to 5.
  const Case cases[] = {
      {"position 2 runs to the zero", 2, 100,
       {0x01, 0x01, 0x0c, 0x20, 0x12, 0xc7, 0x58, 0x2b, 0x0c, 0x20, 0x12, 0xde, 0x13, 0x07}},
      {"one byte before a zero", 0, 100, paren3},
      {"starting on a zero", 16, 100, paren3},
      {"start at the limit", 100, 100, paren3},
      {"start past the limit", 150, 100, paren3},
      {"start past the table", 240, 512, paren3},
      {"the limit cuts the frame", 2, 6, {0x01, 0x01, 0x0c, 0x20}},
      {"last row", 221, 512, {0x2c, 0x59}},
  };
  for (const Case& c : cases) {
    Bytes want = c.frame;
    // Frames under 3 bytes, like the last-row case, come out as ")('".
    if (want.size() < 3) want = paren3;
    EXPECT_EQ(cut(c.start, c.length), want) << c.what;
  }
  // opt_h is global, so it is reset after use. The header overwrites bytes 0 to 2 only, leaving
  // the length at 14 and byte 3 unchanged.
  opt_h = 1;
  EXPECT_EQ(cut(100, 100), (Bytes{0x17, 0x00, 0x03})) << "HDLC header over the short frame";
  EXPECT_EQ(cut(2, 100).size(), 14u) << "HDLC header keeps the length";
  EXPECT_EQ(cut(2, 100)[3], 0x20);
  opt_h = 0;
}

// As a verifier, pattern_paren checks only `length` bytes, so a bad fifth byte is missed at length
// 4. As a generator it writes 16 bytes whatever length it is asked for. For pattern_random_frames,
// a length of 0 gives 1.
TEST(StressFrames, VerifiersGivePositionOfFirstBadByte) {
  std::uint8_t got[20];
  std::fill(std::begin(got), std::end(got), ')');
  std::uint8_t unused[16];
  EXPECT_EQ(pattern_paren(got, unused, 20), 0);
  got[4] = '(';
  EXPECT_EQ(pattern_paren(got, unused, 20), 5);
  EXPECT_EQ(pattern_paren(got, unused, 4), 0);
  EXPECT_EQ(pattern_paren(nullptr, unused, 3), 16);
  EXPECT_EQ(unused[15], ')');

  std::uint8_t frame[4] = {1, 2, 3, 4};
  std::uint8_t echo[4] = {1, 2, 9, 4};
  EXPECT_EQ(pattern_random_frames(echo, frame, 2), 0);
  EXPECT_EQ(pattern_random_frames(echo, frame, 4), 3);
  EXPECT_EQ(pattern_random_frames(echo, frame, 0), 1);
}

TEST(StressFrames, RandomSequenceStartsFromSeedOne) {
  stress_srand(1);
  int first = stress_rand();
  EXPECT_EQ(first, 16838);  // (1103515245 + 12345) >> 16 & 0x7fff
  // Reseeding with 1 repeats the draws, so two generator calls cut identical frames.
  stress_srand(1);
  std::uint8_t a[520], b[520];
  int na = pattern_random_frames(nullptr, a, 100);
  stress_srand(1);
  int nb = pattern_random_frames(nullptr, b, 100);
  EXPECT_EQ(na, nb);
  EXPECT_EQ(std::vector<std::uint8_t>(a, a + na), std::vector<std::uint8_t>(b, b + nb));
}

TEST(StressFrames, SpeedMapsAndPacing) {
  struct Rate {
    int rate, code;
  };
  for (Rate r : {Rate{1200, 9}, Rate{2400, 11}, Rate{9600, 13}, Rate{115200, 17}, Rate{614400, 33}}) {
    EXPECT_EQ(baud_to_speed_code(r.rate), r.code) << r.rate;
    EXPECT_EQ(speed_code_to_baud(r.code), r.rate) << r.rate;
  }
  EXPECT_EQ(baud_to_speed_code(300), 9);
  EXPECT_EQ(speed_code_to_baud(14), 1);
  // Pacing counts 10 bits per character. For 14 bytes at code 17: 47 × 10 / 115200 s = 4079.86 µs,
  // kept as 4079. At code 13 (9600): 470 / 9600 s = 48958 µs. At code 33, 36 × 10 / 614400 s = 585
  // µs, so the 2000 µs floor applies.
  EXPECT_EQ(loop_pacing_us(14, 17), 4079u);
  EXPECT_EQ(loop_pacing_us(14, 13), 48958u);
  EXPECT_EQ(loop_pacing_us(3, 33), 2000u) << "floor";
}

}  // namespace
