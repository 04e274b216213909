/*
 * Holds om_fiofilter's fixed request frames, each paired with the reply code expected for it, and
 * turns a byte into eight bit characters. The frames are constant arrays exposed as spans, so
 * callers send them unchanged and compare each reply against its code.
 */
#include "fiofilter.h"

namespace {

constexpr std::uint8_t kStatusReset[] = {0x14, 0x83, 0x31, 0xFF};
constexpr std::uint8_t kConfigInputs[] = {0x14, 0x83, 0x33, 0x04, 0x80, 0x88, 0x88, 0x81,
                                          0x88, 0x98, 0x82, 0x98, 0x88, 0x83, 0x88, 0x88};
constexpr std::uint8_t kConfigOutputs[] = {0x14, 0x83, 0x39, 0x04, 0x00, 0x00, 0x80, 0x00, 0x80, 0x00, 0x10,
                                           0x01, 0x00, 0x90, 0x00, 0x90, 0x00, 0x10, 0x02, 0x00, 0x90, 0x00,
                                           0x90, 0x00, 0x10, 0x03, 0x00, 0xA0, 0x00, 0xA0, 0x00, 0x10};
constexpr std::uint8_t kReadInputs[] = {0x14, 0x83, 0x34};
constexpr std::uint8_t kReadFiltered[] = {0x14, 0x83, 0x35};
constexpr std::uint8_t kOutputsNone[] = {0x14, 0x83, 0x39, 0x00};

// The sizes must stay at four leading bytes plus 4 entries of 3 or 7 bytes, as the header states.
// Changing any entry's length breaks this build.
static_assert(sizeof kConfigInputs == 4 + 4 * 3 && sizeof kConfigOutputs == 4 + 4 * 7);

}  // namespace

const FilterFrame filter_status_reset{kStatusReset, 0xB1};
const FilterFrame filter_config_inputs{kConfigInputs, 0xB3};
const FilterFrame filter_config_outputs{kConfigOutputs, 0xB9};
const FilterFrame filter_read_inputs{kReadInputs, 0xB4};
const FilterFrame filter_read_filtered{kReadFiltered, 0xB5};
const FilterFrame filter_outputs_none{kOutputsNone, 0xB9};

void fiofilter_bits(std::uint8_t value, std::span<char> out) {
  std::size_t i = 0;
  // This stops early if out is short, but always writes a terminator, so out needs at least one
  // character. For example, 0x81 gives "10000001", and a 4-character out gives "100".
  for (; i < 8 && i + 1 < out.size(); ++i) out[i] = (value & (0x80 >> i)) != 0 ? '1' : '0';
  out[i] = '\0';
}
