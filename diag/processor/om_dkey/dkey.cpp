/*
 * Formats the datakey test's 128-byte dump rows and keeps the 15-character address fields that the
 * editor types into. A field starts as zeros or as a blank-padded dotted quad, each typed
 * character shifts it left by one, and the text read back drops the blanks.
 */
#include "dkey.h"

#include <cstdio>
#include <cstring>

#include "om/nethelp.h"

void dk_dump_row(std::span<const std::uint8_t, 128> data, unsigned offset, std::span<char, 41> line) {
  // The blanks stay wherever the loop stops early at the end of data, so offset 124 fills four
  // byte columns and leaves the rest blank.
  std::memset(line.data(), ' ', 40);
  line[40] = '\0';
  char hex[4];
  // Only the low byte of the offset is printed.
  std::snprintf(hex, sizeof hex, "%02x", offset & 0xffu);
  line[2] = hex[0];
  line[3] = hex[1];
  line[4] = '/';
  for (unsigned i = 0; i < 8 && offset + i < data.size(); ++i) {
    const std::uint8_t b = data[offset + i];
    std::snprintf(hex, sizeof hex, "%02x", unsigned{b});
    line[5 + 3 * i] = hex[0];
    line[6 + 3 * i] = hex[1];
    line[29 + i] = b >= 0x20 && b <= 0x7e ? static_cast<char>(b) : '.';
  }
  // Cuts the 40-blank line after the last character column, so every row is 37 characters long
  // whatever the loop wrote.
  line[37] = '\0';
}

DkField dk_field_zero() {
  DkField f{};
  std::memcpy(f.data(), "000.000.000.000", DK_FIELD_WIDTH);
  return f;
}

DkField dk_field_of(std::uint32_t network_order) {
  DkField f{};
  std::memset(f.data(), ' ', DK_FIELD_WIDTH);
  std::array<char, 16> text{};
  net_format_address(network_order, text);
  // Copies without the terminator, so the blanks after the quad stay and field[15] keeps the zero
  // from value initialization.
  std::memcpy(f.data(), text.data(), std::strlen(text.data()));
  return f;
}

void dk_field_push(DkField& field, char c) {
  std::memmove(field.data(), field.data() + 1, DK_FIELD_WIDTH - 1);
  field[DK_FIELD_WIDTH - 1] = c;
  field[DK_FIELD_WIDTH] = '\0';
}

std::array<char, 16> dk_field_text(const DkField& field) {
  std::array<char, 16> text{};
  std::size_t n = 0;
  // At most 15 characters are kept, so text[15] stays zero as the terminator.
  for (std::size_t i = 0; i < DK_FIELD_WIDTH && field[i] != '\0'; ++i)
    if (field[i] != ' ') text[n++] = field[i];
  return text;
}
