// The clock test's own screens (see clock.h).
#include "clock.h"

#include <sys/ioctl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "om/command.h"
#include "om/keys.h"
#include "om/options.h"
#include "om/screen.h"
#include "om/testframe.h"
#include "tod.h"

namespace {

// Time-out of each key wait in the time entry and the zone menu. In the entry a time-out ends it
// without touching the text, and the board test waits out a 30 s one.
constexpr OsTime kWait30s = 0x80001e00;
// A shorter kept text is padded with blanks to this width, so the first entry of a run shows 16
// blanks. A longer kept text keeps its own length.
constexpr std::size_t kEntryWidth = 16;  // the field is at least this wide

// The keys here must match the cases of main's switch (1, 2, 3, 4 and 9). Items with key 0 are
// plain labels, such as the prompt on row 8.
constexpr MenuItem main_items[] = {
    {1, 5, '1', "Set Time    ", nullptr},  {1, 6, '2', "Set Time Zone", nullptr},
    {21, 5, '3', "Sync RTC Clk", nullptr}, {21, 6, '4', "Sync OS  Clk", nullptr},
    {21, 7, '9', "More", nullptr},         {1, 8, 0, "Press any other key to return...", nullptr},
    {0, 0, 0, nullptr, nullptr},
};

// '*' has no item of its own but is taken as '.' by clk_entry_char. Lowercase a and b work like A
// and B.
constexpr MenuItem entry_items[] = {
    {1, 2, 0, "enter MMDDhhmmYYYY Time", nullptr},
    {1, 7, '+', "is a ' '", nullptr},
    {21, 7, 'B', "Forget it     ", nullptr},
    {21, 6, 'A', "Use it        ", nullptr},
    {1, 8, 0, "Enter Selection: ", nullptr},
    {0, 0, 0, nullptr, nullptr},
};

// This table only draws the labels: clk_timezone_menu matches a key against clk_zones, so the two
// must stay in step.
constexpr MenuItem zone_items[] = {
    {1, 5, '1', "Eastern       ", nullptr},  {1, 6, '2', "Texas/Central ", nullptr},
    {21, 5, '3', "Mountain     ", nullptr},  {21, 6, '4', "Pacific      ", nullptr},
    {21, 7, '5', "UTC          ", nullptr},  {1, 8, 0, "Enter Selection: ", nullptr},
    {0, 0, 0, nullptr, nullptr},
};

// The zone's commands, each run whatever the one before it did. Changes
// under /etc are bracketed by a read-write and a read-only remount of the
// root file system.
void apply_zone(const ClkZone& zone) {
  // tar runs in the suite directory, so the member lands there. The mv below then moves it away,
  // leaving no copy beside the archive.
  if (zone.file != nullptr) {
    CmdRun in_suite_dir;
    in_suite_dir.cwd = clk_suite_dir;
    cmd_run({"tar", "xf", "timezones.tar", zone.file}, &in_suite_dir);
  }
  cmd_run({"mount", "-n", "-o", "remount,rw", "/"});
  if (zone.file != nullptr) {
    char extracted[64];
    std::snprintf(extracted, sizeof extracted, "%s/%s", clk_suite_dir, zone.file);
    cmd_run({"mv", extracted, "/etc/localtime"});
  } else {
    // UTC is chosen by removing /etc/localtime, because without that file the C library uses UTC.
    cmd_run({"rm", "/etc/localtime"});
  }
  // This runs even when the mv or rm failed, so the read-only remount is always attempted.
  cmd_run({"mount", "-n", "-o", "remount,ro", "/"});
}

}  // namespace

const MenuHeader clk_main_menu{5, 1, "TOD Clock Tests", main_items};
const MenuHeader clk_entry_menu{5, 1, "Set Time Entry    ", entry_items};
const MenuHeader clk_zone_menu{5, 1, "Set Time Zone Entry ", zone_items};

// Only hours, minutes and seconds count. For example, 12:30:15 against 01:00:00 gives 41415, and
// swapping the arguments gives -41415.
int tm_day_seconds_diff(const std::tm& a, const std::tm& b) {
  return (a.tm_hour * 3600 + a.tm_min * 60 + a.tm_sec) - (b.tm_hour * 3600 + b.tm_min * 60 + b.tm_sec);
}

std::time_t clk_rtc_seconds(const rtc_time& record) {
  // The RTC keeps UTC, so the record converts as UTC: converting it as local
  // time and adding today's offset would be an hour off whenever the RTC's
  // time and now lie on different sides of a daylight-saving change.
  std::tm t{};
  // The fields are copied one by one because rtc_time is the kernel's struct, not std::tm. Weekday
  // and day of year stay 0, since timegm works them out.
  t.tm_sec = record.tm_sec;
  t.tm_min = record.tm_min;
  t.tm_hour = record.tm_hour;
  t.tm_mday = record.tm_mday;
  t.tm_mon = record.tm_mon;
  t.tm_year = record.tm_year;
  t.tm_isdst = -1;
  // For example, 2024-01-15 12:00:00 gives 1705320000.
  return timegm(&t);
}

std::time_t rtc_read_time(int rtc_fd, int* error) {
  // errno is read in the same expression as the ioctl, before any other call can change it. On
  // failure the result is 0, never a conversion of the zeroed record.
  rtc_time record{};
  *error = ioctl(rtc_fd, RTC_RD_TIME, &record) != 0 ? errno : 0;
  return *error != 0 ? 0 : clk_rtc_seconds(record);
}

// tm months start at 0 and years at 1900, hence tm_mon + 1 and tm_year % 100: tm_mon 6 and tm_year
// 124 print as 07/01/24. With a 7-character label the line is 26 characters.
void clk_time_text(std::span<char> out, const char* label, const std::tm& t) {
  std::snprintf(out.data(), out.size(), "%s: %02d/%02d/%02d %02d:%02d:%02d", label, t.tm_mon + 1, t.tm_mday,
                t.tm_year % 100, t.tm_hour, t.tm_min, t.tm_sec);
}

// For example, error 5 gives "RTC TOD: Read error: 5    ", 26 characters like the time line.
void clk_rtc_error_text(std::span<char> out, int error) {
  // As wide as the time line, so that either one drawn over the other
  // leaves nothing of it behind.
  std::snprintf(out.data(), out.size(), "RTC TOD: Read error: %-5d", error);
}

// rtc is not used when rtc_error is nonzero. The DST and CAL states are fixed text.
void clk_terminal_text(std::span<char> out, const std::tm& rtc, const std::tm& os, int rtc_error) {
  if (rtc_error != 0) {
    std::snprintf(out.data(), out.size(),
                  "DST: %s  CAL: %s H/W RTC: Read error: %d  OS-9 TOD: %02d/%02d/%02d %02d:%02d:%02d",
                  "Disabled", "Disabled", rtc_error, os.tm_mon + 1, os.tm_mday, os.tm_year % 100, os.tm_hour,
                  os.tm_min, os.tm_sec);
    return;
  }
  std::snprintf(out.data(), out.size(),
                "DST: %s  CAL: %s H/W RTC: %02d/%02d/%02d %02d:%02d:%02d  OS-9 TOD: %02d/%02d/%02d "
                "%02d:%02d:%02d",
                "Disabled", "Disabled", rtc.tm_mon + 1, rtc.tm_mday, rtc.tm_year % 100, rtc.tm_hour,
                rtc.tm_min, rtc.tm_sec, os.tm_mon + 1, os.tm_mday, os.tm_year % 100, os.tm_hour, os.tm_min,
                os.tm_sec);
}

void clk_show_times(int rtc_fd) {
  // The system time is taken before the RTC is read, so the two lines can differ across a second's
  // turn.
  const std::time_t now = std::time(nullptr);
  std::tm os{};
  localtime_r(&now, &os);
  // A failed read is shown as such: a zeroed record would pass for a time.
  int rtc_error = 0;
  const std::time_t rtc_seconds = rtc_read_time(rtc_fd, &rtc_error);
  std::tm rtc{};
  // After a failed read, rtc_seconds is 0 and this conversion is built but never shown.
  localtime_r(&rtc_seconds, &rtc);
  if (opt_terminal != 0) {
    // msg_buf is shared, so each line is printed before the buffer is filled again.
    clk_terminal_text(msg_buf, rtc, os, rtc_error);
    std::puts(msg_buf.data());
  } else {
    if (rtc_error != 0)
      clk_rtc_error_text(msg_buf, rtc_error);
    else
      clk_time_text(msg_buf, "RTC TOD", rtc);
    // The clock lines go in column 1 of rows 3 and 4, above the menu items that start at row 5.
    scr_print_at(0, 1, 3, msg_buf.data());
    clk_time_text(msg_buf, "OS  TOD", os);
    scr_print_at(0, 1, 4, msg_buf.data());
  }
}

// Any other key returns 0, which the caller treats as invalid, so 0 can never be a field
// character.
char clk_entry_char(std::uint8_t key) {
  if (key >= '0' && key <= '9') return static_cast<char>(key);
  if (key == '*') return '.';
  if (key == '+') return ' ';
  return 0;
}

std::size_t clk_date_argv(const ClkEntryText& text, ClkEntryText& words_buf, std::span<const char*> argv) {
  words_buf = text;
  // A terminator is forced even when text is full, because the split walks to the first '\0'.
  words_buf.back() = '\0';
  std::size_t n = 0;
  // There must be room for "date" and the closing null. With less room nothing is written and 0 is
  // returned.
  if (argv.size() < 2) return 0;
  argv[n++] = "date";
  char* p = words_buf.data();
  // n + 1 keeps one slot for the null pointer. Runs of blanks are overwritten with '\0' to end
  // each word, so "0102 0304.2024 " gives date, 0102, 0304.2024.
  while (*p != '\0' && n + 1 < argv.size()) {
    while (*p == ' ') *p++ = '\0';
    // Trailing blanks end the loop here, so an all-blank text yields only "date".
    if (*p == '\0') break;
    argv[n++] = p;
    while (*p != '\0' && *p != ' ') ++p;
  }
  argv[n] = nullptr;
  return n;
}

int clk_time_entry(ClkEntryText& text) {
  // saved starts zeroed, so the bytes after the padded text stay '\0'. The extra byte past
  // clk_entry_max always ends the string.
  ClkEntryText saved{};
  std::size_t length = strnlen(text.data(), clk_entry_max);
  std::memcpy(saved.data(), text.data(), length);
  while (length < kEntryWidth) saved[length++] = ' ';
  ClkEntryText entry = saved;
  // The field covers the whole padded text, so a 20-character kept text gives a 20-wide field.
  const std::span<char> field(entry.data(), length);

  for (;;) {
    // The menu is redrawn on each pass, so "Invalid Selection" stays visible until the next key.
    // Rows 4 and 5 hold the kept text and the one being edited.
    menu_draw(&clk_entry_menu, opt_terminal);
    if (opt_terminal != 0) {
      std::puts(entry.data());
    } else {
      scr_print_at(0, 1, 4, saved.data());
      scr_print_at(0, 1, 5, entry.data());
    }
    const KeyCode key = key_wait(opt_continuous, kWait30s);
    if (key == 'A' || key == 'a') {
      text = entry;
      return 0;
    }
    if (key == 'B' || key == 'b') {
      // B stores the padded copy, so after a first B the text becomes 16 blanks rather than empty.
      text = saved;
      return 1;
    }
    if (key == KEY_TIMEOUT) return 1;
    if (const char c = clk_entry_char(key); c != 0) {
      // The new character enters at the right end and the leftmost drops out; the width never
      // changes.
      entry_shift_in(field, c);
    } else {
      scr_show(1, 8, "Invalid Selection");
    }
  }
}

void clk_timezone_menu(int rtc_fd) {
  menu_draw(&clk_zone_menu, opt_terminal);
  clk_show_times(rtc_fd);
  // The times are drawn once and are not refreshed during this wait.
  const KeyCode key = key_wait(0, kWait30s);
  // A time-out or any key not in clk_zones falls through and returns to main, which redraws its
  // own menu.
  for (const ClkZone& zone : clk_zones) {
    if (zone.key != key) continue;
    apply_zone(zone);
    // The new zone applies to programs started from now on.
    std::exit(0);
  }
}
