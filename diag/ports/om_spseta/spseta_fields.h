// The names om_spseta shows for the fields of a port's record.
#pragma once

#include <cstdint>
#include <span>

#include "om/datamod.h"

const char* spseta_speed_name(std::uint8_t speed);
const char* spseta_parity_name(std::uint8_t line_format);
const char* spseta_stop_name(std::uint8_t line_format);
const char* spseta_size_name(std::uint8_t line_format);
const char* spseta_yes_no(std::uint8_t flag);
// The flow-control mode after one step: 0..5, then round to 0.
std::uint32_t spseta_next_fc_mode(std::uint32_t mode);

// The field lines as shown, in screen order (Baude, Parity, Stop, Data,
// Pause, Echo, X-Off), each into its own line buffer.
inline constexpr int SPSETA_FIELDS = 7;
struct SpsetaField {
  std::uint8_t column;
  std::uint8_t row;
  char text[24];
};
void spseta_fields(const DmPortRecord& record, std::span<SpsetaField, SPSETA_FIELDS> out);
// "1) FC Mode: %d".
void spseta_mode_text(std::uint32_t mode, std::span<char> out);
