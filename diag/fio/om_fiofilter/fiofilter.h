// om_fiofilter's frames and lines.
#pragma once

#include <cstdint>
#include <span>

struct FilterFrame {
  std::span<const std::uint8_t> bytes;
  std::uint8_t code;  // expected reply code; 512 reply bytes are asked for
};

extern const FilterFrame filter_status_reset;
extern const FilterFrame filter_config_inputs;   // 4 entries of 3 bytes
extern const FilterFrame filter_config_outputs;  // 4 entries of 7 bytes
extern const FilterFrame filter_read_inputs;
extern const FilterFrame filter_read_filtered;
extern const FilterFrame filter_outputs_none;

// Eight characters '1' or '0', bit 7 first.
void fiofilter_bits(std::uint8_t value, std::span<char> out);
