// The S-record line reader: the result, the delivered bytes and the address
// range for every kind of record and every kind of fault.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "srec.h"

namespace {

// Start and end are preset to 7 and 9 and the buffer is filled with 0xA5, so anything left
// untouched shows as those values. In "non-hex data digit", end reaches 9 by counting the nine
// bytes 00..88 before the G. In "truncated record", five bytes arrive before the text ends. "S1 of
// count 03" holds only the checksum, so start and end keep 7 and 9.
TEST(SrecParseLine, RecordsAndFaults) {
  struct Case {
    const char* what;
    const char* line;
    int result;
    std::uint32_t start, end;          // after the call (preset 7 and 9)
    std::vector<std::uint8_t> data;    // the bytes delivered
  };
  const std::vector<std::uint8_t> sixteen = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                             0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
  // "checksum off by one" shows that bytes and addresses are stored before the sum is checked. "S1
  // with count 02" fails because 2*2 < 2*2+2. End records return before their count is read, so
  // "S8" alone is enough.
  const Case cases[] = {
      {"header naming HDR", "S00600004844521B", 0, 7, 9, {}},
      {"S1 of 16 bytes", "S113000000112233445566778899AABBCCDDEEFFF4", 0, 0, 16, sixteen},
      {"lower case record", "s113000000112233445566778899aabbccddeeffF4", 0, 0, 16, sixteen},
      {"line end after the record", "S113000000112233445566778899AABBCCDDEEFFF4\r\n", 0, 0, 16, sixteen},
      {"leading blanks", " \t S1030000FC", 0, 7, 9, {}},
      {"S2 start and end", "S208012345DEADBEEF56", 0, 0x12345, 0x12349, {0xde, 0xad, 0xbe, 0xef}},
      {"S3 ending at 0x40000", "S3070003FFFE1234B2", 0, 0x3fffe, 0x40000, {0x12, 0x34}},
      {"S1 of count 03 has no data", "S1030000FC", 0, 7, 9, {}},
      {"S5 count record", "S503000AF2", 0, 7, 9, {}},
      {"S9 end", "S9030000FC", 1, 7, 9, {}},
      {"S9 followed by anything", "S9zz", 1, 7, 9, {}},
      {"S8 end", "S8", 1, 7, 9, {}},
      {"S7 end", "s7", 1, 7, 9, {}},
      {"checksum off by one", "S113000000112233445566778899AABBCCDDEEFFF5", -4, 0, 16, sixteen},
      {"header with a wrong checksum", "S00600004844521C", -4, 7, 9, {}},
      {"S1 with count 02", "S1020000FD", -3, 7, 9, {}},
      {"S3 with count 04", "S30400000000FB", -3, 7, 9, {}},
      {"S4 refused", "S4030000FC", -2, 7, 9, {}},
      {"S6 refused", "S6030000FC", -2, 7, 9, {}},
      {"type not a digit", "SX030000FC", -2, 7, 9, {}},
      {"no S", "Q1030000FC", -2, 7, 9, {}},
      {"non-hex data digit", "S1130000001122334455667788G9AABBCCDDEEFFF4", -2, 0, 9, {}},
      {"non-hex count", "S1G30000FC", -2, 7, 9, {}},
      {"truncated record", "S11300000011223344", -2, 0, 5, {}},
      {"truncated inside the address", "S21300", -2, 7, 9, {}},
      {"empty line", "", -2, 7, 9, {}},
      {"white space only", " \t\r\n", -2, 7, 9, {}},
  };
  for (const Case& c : cases) {
    std::uint8_t data[260];
    std::memset(data, 0xa5, sizeof data);
    std::uint32_t start = 7, end = 9;
    EXPECT_EQ(srec_parse_line(c.line, data, start, end), c.result) << c.what;
    EXPECT_EQ(start, c.start) << c.what;
    EXPECT_EQ(end, c.end) << c.what;
    for (std::size_t i = 0; i < c.data.size(); ++i) EXPECT_EQ(data[i], c.data[i]) << c.what << " byte " << i;
    // Nothing is stored past the record's own data bytes.
    if (c.result != -2) {
      // Skipped for -2, where the expected data list is empty even though bytes may already have
      // been stored.
      EXPECT_EQ(data[c.data.size()], 0xa5) << c.what;
    }
  }
}

// The sum starts with the count 0xFF plus the address bytes 0x10 and 0x00, then adds each data
// byte 0..251. The last pair of digits is its complement.
TEST(SrecParseLine, LongestRecordFillsTheCallersBuffer) {
  // Count 0xFF with a 2-byte address: 252 data bytes.
  std::string line = "S1FF1000";
  std::uint8_t sum = (0xff + 0x10) & 0xff;
  for (int i = 0; i < 252; ++i) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", i);
    line += hex;
    sum = static_cast<std::uint8_t>(sum + i);
  }
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02X", static_cast<std::uint8_t>(~sum));
  line += hex;
  std::uint8_t data[260];
  std::memset(data, 0xa5, sizeof data);
  std::uint32_t start = 0, end = 0;
  ASSERT_EQ(srec_parse_line(line.c_str(), data, start, end), 0);
  EXPECT_EQ(start, 0x1000u);
  EXPECT_EQ(end, 0x1000u + kSrecMaxData);
  // Byte 251 is the last one written; byte 252 keeps 0xA5, so exactly kSrecMaxData bytes were
  // stored.
  EXPECT_EQ(data[251], 251);
  EXPECT_EQ(data[252], 0xa5);
}

TEST(SrecHelpers, DigitsAndSums) {
  struct Digit {
    char c;
    int value;
  };
  // The neighbours of each range are checked: '/' and ':' flank '0'-'9', '@' comes just before
  // 'A', and '`' just before 'a'.
  for (const Digit& d : {Digit{'0', 0}, Digit{'9', 9}, Digit{'A', 10}, Digit{'f', 15}, Digit{'F', 15},
                         Digit{'G', -1}, Digit{'g', -1}, Digit{'\0', -1}, Digit{' ', -1}, Digit{'/', -1},
                         Digit{':', -1}, Digit{'@', -1}, Digit{'`', -1}})
    EXPECT_EQ(hex_digit_value(d.c), d.value) << d.c;
  // 0xFF + 0x02 = 0x101, masked to 0x01.
  EXPECT_EQ(srec_sum_byte(0xff, 0x02), 0x01);
  // The bytes 04, 03, 02 and 01 add up to 10.
  EXPECT_EQ(srec_sum_word(0, 0x01020304), 10);
  EXPECT_EQ(srec_sum_word(0xff, 0), 0xff);
  // The low byte 0 adds nothing, then 1 is added.
  EXPECT_EQ(srec_sum_word(0, 0x00000100), 1);
  // Four 0xFF bytes: 1 + 1020 = 1021, which masks to 0xFD.
  EXPECT_EQ(srec_sum_word(1, 0xffffffff), (1 + 4 * 0xff) & 0xff);
}

}  // namespace
