/*
 * Defines the constant request frames om_fiomode sends and builds the transition list it shows.
 * Each ModeFrame pairs a frame's bytes with the reply length to read and the code main passes to
 * link_transact. fiomode_entry_text turns one reported transition into a text line.
 * fiomode_list_init blanks five 39-character rows, and fiomode_list_push scrolls them, so init
 * must run before the first push.
 */
#include "fiomode.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr std::uint8_t kModuleId[] = {0x14, 0x83, 0x3C};
constexpr std::uint8_t kStatusReset[] = {0x14, 0x83, 0x31, 0xFF};
constexpr std::uint8_t kOutputsOnType1[] = {0x14, 0x83, 0x37, 0x40, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0};
constexpr std::uint8_t kConfigInputs[] = {0x14, 0x83, 0x33, 0x02, 0x03, 0x01, 0x01, 0x04, 0x01, 0x01};
constexpr std::uint8_t kTimestampZero[] = {0x14, 0x83, 0x32, 0, 0, 0, 0};
constexpr std::uint8_t kConfigOutputs[] = {0x14, 0x83, 0x39, 0x02, 0x01, 0x02, 0x00, 0x02, 0x00, 0x00,
                                           0x10, 0x02, 0x00, 0x20, 0x00, 0x20, 0x00, 0x11};
constexpr std::uint8_t kConfigTracking[] = {0x14, 0x83, 0x38, 0x02, 0x83, 0x01, 0x84, 0x02};
// Output data byte 0 = 0x40 and 13 = 0xC0 in both; byte 9 switches.
constexpr std::uint8_t kOutputsOn[] = {0x14, 0x83, 0x37, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0xC0,
                                       0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr std::uint8_t kOutputsOff[] = {0x14, 0x83, 0x37, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0,
                                        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr std::uint8_t kOutputsNone[] = {0x14, 0x83, 0x39, 0x00};
constexpr std::uint8_t kTrackingEnd[] = {0x14, 0x83, 0x38, 0x02, 0x03, 0x01, 0x04, 0x02};

// The sizes are checked at build time, so adding or dropping a byte in the three output frames
// fails to compile. The header comments and fiomode_test both rely on 19 and 29.
static_assert(sizeof kOutputsOnType1 == 19 && sizeof kOutputsOn == 29 && sizeof kOutputsOff == 29);

}  // namespace

// Only the module ID and timestamp frames read 4 reply bytes; every other frame reads 512.
const ModeFrame mode_module_id{kModuleId, 4, 0xBC};
const ModeFrame mode_status_reset{kStatusReset, 512, 0xB1};
const ModeFrame mode_outputs_on_type1{kOutputsOnType1, 512, 0xB7};
const ModeFrame mode_config_inputs{kConfigInputs, 512, 0xB3};
const ModeFrame mode_timestamp_zero{kTimestampZero, 4, 0xB2};
const ModeFrame mode_config_outputs{kConfigOutputs, 512, 0xB9};
const ModeFrame mode_config_tracking{kConfigTracking, 512, 0xB8};
const ModeFrame mode_outputs_on{kOutputsOn, 512, 0xB7};
const ModeFrame mode_outputs_off{kOutputsOff, 512, 0xB7};
const ModeFrame mode_outputs_none{kOutputsNone, 512, 0xB9};
const ModeFrame mode_tracking_end{kTrackingEnd, 512, 0xB8};

void fiomode_entry_text(const FioTransition& t, std::span<char> out) {
  // snprintf cuts at out.size(). The timestamp prints its two bytes in stored order as lowercase
  // hex, so {0x00, 0x0A} becomes 000a.
  snprintf(out.data(), out.size(), "Input=%3d,State=%d,Timestamp=%02x%02x", fio_transition_input(t),
           fio_transition_state(t), t.timestamp[0], t.timestamp[1]);
}

void fiomode_list_init(ModeList& list) {
  for (auto& line : list.lines) {
    // The width 39 is tied to the 40-byte rows; byte 39 holds the terminator.
    std::memset(line.data(), ' ', 39);
    line[39] = '\0';
  }
}

void fiomode_list_push(ModeList& list, const char* text) {
  // Copies rows 1..4 onto rows 0..3, which drops the oldest row 0 and frees row 4 for the new
  // text.
  for (std::size_t i = 0; i + 1 < list.lines.size(); ++i) list.lines[i] = list.lines[i + 1];
  // Padded, so that a shorter line never leaves the tail of the one before.
  snprintf(list.lines[4].data(), list.lines[4].size(), "%-39.39s", text);
}
