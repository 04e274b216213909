// The clock test's logic without a board: the RTC conversion, the clock
// texts, the time entry's field, the date command, the line frequency and
// the TOD source names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "clock.h"
#include "tod.h"

namespace {

// Runs the body with TZ set, and puts the previous zone back.
struct ZoneScope {
  // The TZ value to put back; had tells an unset TZ from an empty one.
  std::string old;
  bool had = false;
  explicit ZoneScope(const char* tz) {
    if (const char* v = std::getenv("TZ")) old = v, had = true;
    setenv("TZ", tz, 1);
    // tzset makes localtime_r pick up the new TZ.
    tzset();
  }
  // Restores or unsets TZ so that later tests see the zone they started with.
  ~ZoneScope() {
    if (had)
      setenv("TZ", old.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
};

// Takes calendar values and stores them with rtc_time's offsets: years from 1900, months from 0.
rtc_time record(int year, int month, int day, int hour, int minute, int second) {
  rtc_time r{};
  r.tm_year = year - 1900;
  r.tm_mon = month - 1;
  r.tm_mday = day;
  r.tm_hour = hour;
  r.tm_min = minute;
  r.tm_sec = second;
  return r;
}

TEST(ClkRtc, RecordIsReadAsUtcWhateverTheLocalZoneAndItsDaylightState) {
  // US Eastern rules; January is standard time, July daylight time. Whatever
  // today's daylight state, noon UTC shows 07:00 in January and 08:00 in July.
  ZoneScope zone("EST5EDT,M3.2.0,M11.1.0");
  // The spring cases: 06:00 UTC is 01:00 EST, and 07:00 UTC is 03:00 EDT, because local clocks
  // skip from 02:00 to 03:00 on 10 March 2024.
  struct Case {
    const char* what;
    rtc_time rtc;
    std::time_t utc;
    int local_hour;
  } cases[] = {
      {"January noon", record(2024, 1, 15, 12, 0, 0), 1705320000, 7},
      {"July noon", record(2024, 7, 1, 12, 0, 0), 1719835200, 8},
      {"an hour before the spring change", record(2024, 3, 10, 6, 0, 0), 1710050400, 1},
      {"right after the spring change", record(2024, 3, 10, 7, 0, 0), 1710054000, 3},
  };
  for (const Case& c : cases) {
    const std::time_t t = clk_rtc_seconds(c.rtc);
    EXPECT_EQ(t, c.utc) << c.what;
    std::tm local{};
    localtime_r(&t, &local);
    // The local hour ties the result to the zone's rule for that date, not to today's daylight
    // state.
    EXPECT_EQ(local.tm_hour, c.local_hour) << c.what;
  }
}

TEST(ClkTexts, ClockLinesOnThePanelAndInTerminalMode) {
  std::tm rtc{};
  rtc.tm_year = 124;
  rtc.tm_mon = 6;
  rtc.tm_mday = 1;
  rtc.tm_hour = 8;
  rtc.tm_min = 0;
  rtc.tm_sec = 5;
  std::tm os = rtc;
  // The OS time uses another date, in 2000, so that year 100 must print as "00" and every field
  // must come from its own tm.
  os.tm_year = 100;
  os.tm_mon = 11;
  os.tm_mday = 31;
  os.tm_hour = 23;
  os.tm_min = 59;
  os.tm_sec = 59;
  std::array<char, 256> out{};
  clk_time_text(out, "RTC TOD", rtc);
  EXPECT_STREQ(out.data(), "RTC TOD: 07/01/24 08:00:05");
  clk_time_text(out, "OS  TOD", os);
  EXPECT_STREQ(out.data(), "OS  TOD: 12/31/00 23:59:59");
  // rtc_error defaults to 0, so this is the time form of the line.
  clk_terminal_text(out, rtc, os);
  EXPECT_STREQ(out.data(),
               "DST: Disabled  CAL: Disabled H/W RTC: 07/01/24 08:00:05  OS-9 TOD: 12/31/00 23:59:59");

  // A failed RTC read: its error, never a time.
  clk_terminal_text(out, rtc, os, 5);
  EXPECT_STREQ(out.data(), "DST: Disabled  CAL: Disabled H/W RTC: Read error: 5  OS-9 TOD: 12/31/00 23:59:59");
  clk_rtc_error_text(out, 5);
  // The error is padded to five columns: 5 leaves four trailing blanks, and 110 leaves two.
  EXPECT_STREQ(out.data(), "RTC TOD: Read error: 5    ");
  clk_rtc_error_text(out, 110);
  EXPECT_STREQ(out.data(), "RTC TOD: Read error: 110  ");
  clk_time_text(out, "RTC TOD", rtc);
  // 26 characters, the width that the error text matches.
  EXPECT_EQ(std::strlen(out.data()), 26u) << "the error text is as wide";
}

TEST(ClkTexts, DaySecondsDifference) {
  std::tm a{}, b{};
  a.tm_hour = 12;
  a.tm_min = 30;
  a.tm_sec = 15;
  b.tm_hour = 1;
  b.tm_min = 0;
  b.tm_sec = 0;
  b.tm_mday = 20;  // the date plays no part
  // 11 h 30 min 15 s is 41415 seconds.
  EXPECT_EQ(tm_day_seconds_diff(a, b), 11 * 3600 + 30 * 60 + 15);
  EXPECT_EQ(tm_day_seconds_diff(b, a), -(11 * 3600 + 30 * 60 + 15));
  EXPECT_EQ(tm_day_seconds_diff(a, a), 0);
}

TEST(ClkEntry, KeysFillTheFieldFromTheRight) {
  struct Case {
    std::uint8_t key;
    char c;
  } keys[] = {{'0', '0'}, {'9', '9'}, {'*', '.'}, {'+', ' '}, {'A', 0}, {'-', 0}, {'#', 0}, {31, 0}};
  // 'A' and the other keys that are not entry keys, down to control code 31, map to 0.
  for (const Case& k : keys) EXPECT_EQ(clk_entry_char(k.key), k.c) << int(k.key);

  std::string field(16, ' ');
  for (char c : std::string("121212002024")) entry_shift_in(field, c);
  EXPECT_EQ(field, "    121212002024");
  entry_shift_in(field, '.');
  EXPECT_EQ(field, "   121212002024.");  // the oldest character scrolls out, the width stays
  std::string two = "00";
  // In a two-wide field the keys "125" give "01", then "12", then "25".
  for (char c : std::string("125")) entry_shift_in(two, c);
  EXPECT_EQ(two, "25");
}

TEST(ClkEntry, DateCommandTakesTheEntrySplitAtBlanks) {
  struct Case {
    const char* text;
    std::vector<std::string> argv;
  } cases[] = {
      {"    121212002024", {"date", "121212002024"}},
      {"0102 0304.2024 ", {"date", "0102", "0304.2024"}},
      {"                ", {"date"}},
      {"", {"date"}},
  };
  for (const Case& c : cases) {
    ClkEntryText text{}, words{};
    std::snprintf(text.data(), text.size(), "%s", c.text);
    // The same size as main's array: "date", up to 14 words from a 28-character text, and the
    // null.
    const char* argv[clk_entry_max + 2];
    const std::size_t n = clk_date_argv(text, words, argv);
    std::vector<std::string> got(argv, argv + n);
    EXPECT_EQ(got, c.argv) << '"' << c.text << '"';
    // The list must end with a null pointer after the last word.
    EXPECT_EQ(argv[n], nullptr) << c.text;
  }
}

// In these cases a difference of 600 counts shows 60.000000 and 597 shows 59.700000. Values from
// 59.7 to 60.3 pass, while 59.6 and 60.4 fail.
TEST(ClkLinesync, FrequencyAndVerdict) {
  struct Case {
    std::uint32_t first, second;
    const char* text;
  } cases[] = {
      {1000, 1600, "Pass: line frequency [60.000000]"},
      {1000, 1597, "Pass: line frequency [59.700000]"},
      {1000, 1596, "Fail: line frequency [59.600000]"},
      {1000, 1603, "Pass: line frequency [60.300000]"},
      {1000, 1604, "Fail: line frequency [60.400000]"},
      {0xFFFFFEC0u, 0x00000118u, "Pass: line frequency [60.000000]"},  // the counter wrapped
      {1600, 1000, "Fail: line frequency [-60.000000]"},
  };
  // In the wrapped case, 0xFFFFFEC0 to 0x118 is 320 + 280 = 600 counts modulo 2^32. The reversed
  // pair gives -60, which fails.
  for (const Case& c : cases) {
    std::array<char, 256> out{};
    linesync_result_text(out, linesync_frequency(c.first, c.second));
    EXPECT_STREQ(out.data(), c.text) << c.first << " -> " << c.second;
  }
}

// Sources 0 to 2 have names. Any other value, negative ones too, is shown as its number.
TEST(ClkTod, SourceNames) {
  struct Case {
    int source;
    const char* text;
  } cases[] = {
      {0, "source [linesync]"}, {1, "source [realtime]"}, {2, "source [crystal]"},
      {7, "source [7]"},        {-3, "source [-3]"},
  };
  for (const Case& c : cases) {
    std::array<char, 64> out{};
    tod_source_text(out, c.source);
    EXPECT_STREQ(out.data(), c.text);
  }
}

}  // namespace
