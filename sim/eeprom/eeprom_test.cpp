// The SPI EEPROM model: what a read command gets back, short answers and
// the settings.
#include <gtest/gtest.h>

#include <string>

#include "eeprom.h"

using namespace eepromsim;

namespace {

// Stands in for the CONTENT decoder: "mac" gives 6 bytes, "big" gives 257 bytes (one more than the
// image holds), and any other word fails.
bool content(std::string_view spec, std::string& out, std::string& error) {
  if (spec == "mac") return out = std::string("\x02\x00\x00\x00\x00\x01", 6), true;
  if (spec == "big") return out = std::string(257, 'x'), true;
  return error = "bad content", false;
}

// Byte 0 is the read command, bytes 1-2 hold the address high byte first, and the rest are zero
// filler clocked in for data.
std::string read_command(std::size_t length, std::uint16_t address) {
  std::string c(length, '\0');
  c[0] = 0x03;
  c[1] = static_cast<char>(address >> 8);
  c[2] = static_cast<char>(address);
  return c;
}

TEST(EepromModel, AnswersEachTransfer) {
  Config config;
  std::string error;
  ASSERT_TRUE(config_line(config, "spi mac", content, error)) << error;
  EXPECT_TRUE(config.spi);
  struct Case {
    const char* what;
    std::string write;
    long short_answer;
    std::string answer;
  };
  // The expected image: the six "mac" bytes padded with 0xff to 256.
  const std::string image = std::string("\x02\x00\x00\x00\x00\x01", 6) + std::string(250, '\xff');
  // 260 bytes are 3 lead bytes, 256 image bytes and 1 that wraps to image[0]. Address 4 with 3
  // data bytes gives image[4..6] = 00 01 ff. Address 0x00ff with 2 data bytes gives image[255] =
  // ff and then image[0] = 02. short 100 keeps 3 lead bytes and 97 image bytes.
  const Case cases[] = {
      {"read of 3 + 256 + 1", read_command(260, 0), -1, "\xff\xff\xff" + image + image.substr(0, 1)},
      {"read from address 4", read_command(6, 4), -1, "\xff\xff\xff" + std::string("\x00\x01\xff", 3)},
      {"read from the last byte wraps", read_command(5, 0x00ff), -1, std::string("\xff\xff\xff\xff\x02", 5)},
      {"another command", std::string("\x05\x00", 2), -1, "\xff\xff"},
      {"short answer", read_command(260, 0), 100, "\xff\xff\xff" + image.substr(0, 97)},
      {"short beyond the transfer", read_command(8, 0), 100, "\xff\xff\xff" + image.substr(0, 5)},
  };
  for (const Case& c : cases) {
    config.short_answer = c.short_answer;
    Model m;
    eeprom_init(m, config);
    EXPECT_EQ(eeprom_feed(m, c.write), c.answer) << c.what;
    // Each case uses a fresh Model, so exactly one log line shows that one feed was logged once.
    ASSERT_EQ(m.log.size(), 1u) << c.what;
  }
  Model m;
  eeprom_init(m, config);
  eeprom_feed(m, read_command(4, 0x0102));
  // The log line gives the length in decimal, then each byte as two lowercase hex digits.
  EXPECT_EQ(m.log, std::vector<std::string>{"4 03010200"});
}

TEST(EepromModel, Settings) {
  Config config;
  std::string error;
  ASSERT_TRUE(config_line(config, "short 3", content, error));
  EXPECT_EQ(config.short_answer, 3);
  EXPECT_FALSE(config.spi);
  ASSERT_TRUE(config_line(config, "short none", content, error));
  EXPECT_EQ(config.short_answer, -1);
  // Each line must fail and leave the Config as it was. The lines are a missing CONTENT, a failing
  // decode, content over 256 bytes, a negative count, a non-number, an unknown keyword and an
  // empty line.
  for (const char* bad : {"spi", "spi bad", "spi big", "short -1", "short x", "flash 0", ""}) {
    Config before;
    before.short_answer = 7;
    Config c = before;
    EXPECT_FALSE(config_line(c, bad, content, error)) << bad;
    EXPECT_EQ(c.short_answer, 7) << bad;
    EXPECT_FALSE(c.spi) << bad;
  }
}

}  // namespace
