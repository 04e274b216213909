// The keypad worker's echo of a key.
#include <gtest/gtest.h>

#include <string>

#include "panel.h"

namespace {

TEST(StressKeypad, EchoTextOfAKey) {
  struct Case {
    std::string bytes;
    const char* text;
  };
  const Case cases[] = {
      {"\r", "1 RET\r\n"},
      {"\x1b[A", "3 UA\r\n"},
      {"\x1bOP", "3 NEXT\r\n"},
      {"\x1bOS", "3 ESC\r\n"},
      {"\x1bOT", "3 AxON \r\n"},
      {"\x1b[U", "3 AxOFF \r\n"},
      {"7", "1 7\r\n"},
      {"\x1b\x1b", "2 \x1b\r\n"},
      {"\x1b[1;5", "5 0x1b 0x5b 0x31 0x3b 0x35 \r\n"},
      {std::string("\xff\x00\x01\x02", 4), "4 0xff 0x0 0x1 0x2 \r\n"},
  };
  for (const Case& c : cases) {
    char out[80];
    const auto* b = reinterpret_cast<const unsigned char*>(c.bytes.data());
    EXPECT_EQ(std::string(out, key_echo_text(b, static_cast<int>(c.bytes.size()), out)), c.text)
        << "bytes of length " << c.bytes.size();
  }
  // Ten bytes (the most one read takes) still fit a small buffer, cut.
  const unsigned char ten[10] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  char small[16];
  EXPECT_EQ(key_echo_text(ten, 10, small), 15u);
}

}  // namespace
