// The clock test's own screens: the RTC and system clock lines, the RTC
// read, the time entry and the time-zone menu.
#pragma once

#include <linux/rtc.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <span>

#include "om/menu.h"

inline constexpr const char* clk_suite_dir = "/opt/tovrin/ombrisca";
inline constexpr const char* clk_rtc_device = "/dev/misc/rtc";

// The time-entry text: at most 28 characters (digits, '.' and ' ' only),
// empty at the first entry of a run and kept from one entry to the next.
inline constexpr std::size_t clk_entry_max = 28;
using ClkEntryText = std::array<char, clk_entry_max + 1>;

extern const MenuHeader clk_main_menu;
extern const MenuHeader clk_entry_menu;
extern const MenuHeader clk_zone_menu;

// A key of the time-zone menu and its member of timezones.tar (null: UTC,
// which needs no file).
struct ClkZone {
  std::uint8_t key;
  const char* file;
};
inline constexpr ClkZone clk_zones[] = {
    {'1', "Eastern"}, {'2', "Central"}, {'3', "Mountain"}, {'4', "Pacific"}, {'5', nullptr},
};

// Draws the RTC's time and the system's, both as local time: rows 3 and 4 on
// the panel, one line in terminal mode.
void clk_show_times(int rtc_fd);
// The RTC's time in seconds since the epoch; the RTC keeps UTC. error: 0,
// or the read's error number (the result is then 0 and no time).
std::time_t rtc_read_time(int rtc_fd, int* error);
// Edits text; 0 when the operator accepted the entry (text holds it), 1
// otherwise (text as before).
int clk_time_entry(ClkEntryText& text);
// The time-zone menu. A zone key changes /etc/localtime and ends the
// program with status 0; anything else returns.
void clk_timezone_menu(int rtc_fd);
// Seconds into the day of a minus those of b.
int tm_day_seconds_diff(const std::tm& a, const std::tm& b);

// The RTC's record (UTC) as seconds since the epoch.
std::time_t clk_rtc_seconds(const rtc_time& record);
// "RTC TOD: MM/DD/YY hh:mm:ss" (label "RTC TOD" or "OS  TOD").
void clk_time_text(std::span<char> out, const char* label, const std::tm& t);
// The terminal line: "DST: Disabled  CAL: Disabled H/W RTC: ...  OS-9 TOD: ...";
// with an RTC read error "Read error: %d" in place of the RTC's time.
void clk_terminal_text(std::span<char> out, const std::tm& rtc, const std::tm& os, int rtc_error = 0);
// The RTC row when its read failed: "RTC TOD: Read error: %-5d", as wide as
// the time line it stands in for.
void clk_rtc_error_text(std::span<char> out, int error);
// The field character of an entry key: a digit, '.' for '*', ' ' for '+';
// 0 for any other key.
char clk_entry_char(std::uint8_t key);
// The "date" command for an accepted entry: {"date", words of text...},
// the words split at blanks in a copy kept in words_buf. Returns the count.
std::size_t clk_date_argv(const ClkEntryText& text, ClkEntryText& words_buf,
                          std::span<const char*> argv);
