// om_fiomode's frames, transition lines and the scrolling list on the panel.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "om/fiotest.h"

// A constant request frame and what the test expects back.
struct ModeFrame {
  std::span<const std::uint8_t> bytes;
  std::uint16_t reply_len;
  std::uint8_t code;
};

extern const ModeFrame mode_module_id;
extern const ModeFrame mode_status_reset;      // 512 reply bytes the first time
extern const ModeFrame mode_outputs_on_type1;  // 19 bytes
extern const ModeFrame mode_config_inputs;
extern const ModeFrame mode_timestamp_zero;
extern const ModeFrame mode_config_outputs;
extern const ModeFrame mode_config_tracking;
extern const ModeFrame mode_outputs_on;   // other modules, 29 bytes
extern const ModeFrame mode_outputs_off;
extern const ModeFrame mode_outputs_none;
extern const ModeFrame mode_tracking_end;

// "Input=%3d,State=%d,Timestamp=%02x%02x".
void fiomode_entry_text(const FioTransition& t, std::span<char> out);

// The five lines of the transition list (rows 3 to 7), oldest on top.
struct ModeList {
  std::array<std::array<char, 40>, 5> lines;  // 39 characters and the end
};
void fiomode_list_init(ModeList& list);
// Moves the lines up by one and puts text (cut or padded to 39) last.
void fiomode_list_push(ModeList& list, const char* text);
