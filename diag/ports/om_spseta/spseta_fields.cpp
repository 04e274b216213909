// The names om_spseta shows for the fields of a port's record.
#include "spseta_fields.h"

#include <array>
#include <cstdio>

namespace {

// Speed codes 0..15; the higher ones (16 and 17 among them) show "Error".
constexpr std::array<const char*, 16> kSpeedNames{
    "0    ", "50   ", "75   ", "110  ", "134.5", "150  ", "200  ", "300  ",
    "600  ", "1200 ", "1800 ", "2400 ", "4800 ", "9600 ", "19200", "38400",
};
// The library stores 3 for odd parity (port_get_params), 1 only in older records.
constexpr std::array<const char*, 4> kParityNames{"NONE", "ODD", "EVEN", "ODD"};
// The stop code is bits 4..5 of line_format; code 3 has no stop-bit count and shows "?".
constexpr std::array<const char*, 4> kStopNames{"1", "1 1/2", "2", "?"};
// The size code is bits 2..3 of line_format and counts down from eight bits: code 0 is "8 bit",
// code 3 is "5 bit".
constexpr std::array<const char*, 4> kSizeNames{"8 bit", "7 bit", "6 bit", "5 bit"};

}  // namespace

const char* spseta_speed_name(std::uint8_t speed) {
  // Any code from 16 to 255 falls past the sixteen names and shows "Error" rather than indexing
  // past the array.
  return speed < kSpeedNames.size() ? kSpeedNames[speed] : "Error";
}
// Masking to two bits keeps every index inside the four-entry tables for any byte; 0x2b gives
// parity 3 (ODD), size (0x2b >> 2) & 3 = 2 (6 bit) and stop (0x2b >> 4) & 3 = 2 (2).
const char* spseta_parity_name(std::uint8_t line_format) { return kParityNames[line_format & 3u]; }
const char* spseta_stop_name(std::uint8_t line_format) { return kStopNames[(line_format >> 4) & 3u]; }
const char* spseta_size_name(std::uint8_t line_format) { return kSizeNames[(line_format >> 2) & 3u]; }
const char* spseta_yes_no(std::uint8_t flag) { return flag != 0 ? "YES" : "NO"; }

// A record holding 6 or more, not only 5, steps back to 0.
std::uint32_t spseta_next_fc_mode(std::uint32_t mode) { return mode >= 5 ? 0 : mode + 1; }

void spseta_fields(const DmPortRecord& record, std::span<SpsetaField, SPSETA_FIELDS> out) {
  const PortOptions& o = record.opts;
  struct Line {
    std::uint8_t column, row;
    const char* format;
    const char* value;
  };
  // Each row pairs a screen place with a format and its already looked-up name; out gets them in
  // this order.
  const Line lines[SPSETA_FIELDS] = {
      {4, 4, "Baude:    %s", spseta_speed_name(o.speed)},
      {4, 5, "Parity:  %s", spseta_parity_name(o.line_format)},
      {4, 6, "Stop:    %s", spseta_stop_name(o.line_format)},
      {4, 7, "Data:    %s", spseta_size_name(o.line_format)},
      {24, 4, "Pause:   %s", spseta_yes_no(o.pause)},
      {24, 5, "Echo:    %s", spseta_yes_no(o.echo)},
      {24, 6, "X-Off:   %s", spseta_yes_no(o.xoff)},
  };
  for (int i = 0; i < SPSETA_FIELDS; ++i) {
    out[i].column = lines[i].column;
    out[i].row = lines[i].row;
    // snprintf cuts a line at the 24-byte buffer and ends it with a NUL; the longest, "Baude:
    // 134.5", is 15 characters.
    std::snprintf(out[i].text, sizeof out[i].text, lines[i].format, lines[i].value);
  }
}

void spseta_mode_text(std::uint32_t mode, std::span<char> out) {
  // The caller's span bounds the text; a shorter buffer gets a cut line.
  std::snprintf(out.data(), out.size(), "1) FC Mode: %u", static_cast<unsigned>(mode));
}
