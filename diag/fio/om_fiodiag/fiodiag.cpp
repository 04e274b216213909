/*
 * Maps a serial module type to its output and input byte counts and a label, gives the single SPI
 * shape, and formats om_fiodiag's status, output and input lines. Serial types are found in a
 * fixed table, and an unknown type gives null. Each formatter writes through snprintf into the
 * caller's span, so it truncates to that span and terminates the text.
 */
#include "fiodiag.h"

#include <cstdio>
#include <cstring>

namespace {

const DiagShape kSerialShapes[] = {
    {1, 8, 8, "2070-2A"},    {2, 13, 15, "2070-8 FIO"}, {219, 13, 15, "T38 FIO"},
    {220, 13, 15, "ATC FWFIO"}, {221, 13, 15, "T37 FIO"},
};
const DiagShape kSpiShape{0, 16, 14, "T38 FIO"};

constexpr std::size_t kInputsWidth = 38;
constexpr int kInputsShown = 6;

}  // namespace

const DiagShape* fiodiag_serial_shape(std::uint8_t type) {
  // This is a linear search that returns the first entry with a matching type, so types 0 and 3
  // give null.
  for (const DiagShape& s : kSerialShapes)
    if (s.type == type) return &s;
  return nullptr;
}

const DiagShape& fiodiag_spi_shape() { return kSpiShape; }

void fiodiag_status_text(std::uint8_t flags, std::span<char> out) {
  static constexpr char kLetters[] = "PEKRTMLW";
  char l[8];
  // Bit 7 maps to 'P' and bit 0 to 'W'. For example, 0xA5 gives "P K  M W".
  for (int i = 0; i < 8; ++i) l[i] = (flags & (0x80 >> i)) != 0 ? kLetters[i] : ' ';
  snprintf(out.data(), out.size(), "Module Status: %c%c%c%c%c%c%c%c", l[0], l[1], l[2], l[3], l[4], l[5], l[6],
           l[7]);
}

void fiodiag_output_text(std::uint8_t byte, std::uint8_t bit, std::span<char> out) {
  if (byte == 0)
    snprintf(out.data(), out.size(), "Output: none");
  else
    snprintf(out.data(), out.size(), "Output: %2d-%1d", byte, bit);
}

void fiodiag_inputs_text(std::span<const std::uint8_t> inputs, std::span<char> out) {
  char line[64] = "Inputs: ";
  std::size_t len = std::strlen(line);
  int found = 0;
  // Bytes are scanned in order, then bits 1 to 8 within each byte, stopping at six. For example,
  // {0x80, 0xFF} gives 1-8 and then 2-1 to 2-5.
  for (std::size_t b = 0; b < inputs.size() && found < kInputsShown; ++b) {
    for (int k = 1; k <= 8 && found < kInputsShown; ++k) {
      if ((inputs[b] & (1u << (k - 1))) == 0) continue;
      len += static_cast<std::size_t>(snprintf(line + len, sizeof line - len, "%2d-%d ", static_cast<int>(b + 1), k));
      ++found;
    }
  }
  if (found == 0) snprintf(line + len, sizeof line - len, "none");
  // The text is padded and cut to exactly 38 characters, provided out holds 39.
  snprintf(out.data(), out.size(), "%-38.38s", line);
  static_assert(kInputsWidth == 38);
}
