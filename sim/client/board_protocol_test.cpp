// The control protocol's escaping: every byte must survive the line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board_protocol.h"

using namespace boardproto;

// Holds each of the 256 byte values once, so escaping must map NUL, newline, control bytes and
// bytes above 0x7e onto printable ASCII and back.
TEST(BoardProtocolTest, EveryByteSurvivesEscaping) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::string line = escape(all);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  for (char c : line) EXPECT_TRUE(c >= 0x20 && c <= 0x7e) << int(c);
  std::string back;
  ASSERT_TRUE(unescape(line, back));
  EXPECT_EQ(back, all);
}

TEST(BoardProtocolTest, MalformedEscapesAreRefused) {
  std::string out;
  // Each bad input breaks off or misuses an escape: a lone backslash, "\x" with no or one hex
  // digit, a non-hex digit, the unknown "\q", or a backslash ending the text.
  for (const char* bad : {"\\", "\\x", "\\x4", "\\xg0", "\\q", "ab\\"}) EXPECT_FALSE(unescape(bad, out)) << bad;
  // Blanks pass through unchanged, the doubled backslash yields one backslash, and "\x41" yields
  // 'A'.
  EXPECT_TRUE(unescape("a b\\\\c\\x41", out));
  EXPECT_EQ(out, "a b\\cA");
}

TEST(BoardProtocolTest, ArgumentVectorsKeepBlanksAndEmptyArguments) {
  std::vector<std::vector<std::string>> cases = {
      {"mount", "-n", "-o", "remount,rw", "/"},
      {"date", "-s", "2024-01-02 03:04"},
      {"x", "", "y", ""},
      {"back\\slash", "new\nline", "\x7f\x80"},
  };
  // The cases cover a blank inside one argument, empty arguments (a trailing one too), and
  // backslash, newline and high bytes; each must decode to the same vector.
  for (auto& argv : cases) {
    std::string line = encode_argv(argv);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(decode_argv(line), argv) << line;
  }
}

TEST(BoardProtocolTest, NumbersAreDecimalOrHexadecimalWithinTheirRange) {
  struct Case {
    const char* text;
    bool ok;
    long value;
  };
  constexpr Case cases[] = {
      {"0", true, 0},      {"42", true, 42},   {"010", true, 10},   {"0x10", true, 16},
      {"0XfF", true, 255}, {"-3", true, -3},   {"256", false, 0},   {"-11", false, 0},
      {"", false, 0},      {"0x", false, 0},   {"1x", false, 0},    {"12 ", false, 0},
      {"+1", false, 0},    {"0b1", false, 0},
  };
  for (const Case& c : cases) {
    long v = -999;
    // The range is -10..255: "256" and "-11" fall just outside it, "010" reads as ten rather than
    // octal, and a '+' sign, a trailing blank or a "0b" prefix is refused.
    EXPECT_EQ(parse_number(c.text, -10, 255, v), c.ok) << "'" << c.text << "'";
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  // Blanks and tabs both separate words, and leading, trailing or repeated separators give no
  // empty words.
  EXPECT_EQ(split_words(" a\tbb  c "), (std::vector<std::string_view>{"a", "bb", "c"}));
}
