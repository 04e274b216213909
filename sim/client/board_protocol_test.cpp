// The control protocol's escaping: every byte must survive the line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board_protocol.h"

using namespace boardproto;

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
  for (const char* bad : {"\\", "\\x", "\\x4", "\\xg0", "\\q", "ab\\"}) EXPECT_FALSE(unescape(bad, out)) << bad;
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
  for (auto& argv : cases) {
    std::string line = encode_argv(argv);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(decode_argv(line), argv) << line;
  }
}
