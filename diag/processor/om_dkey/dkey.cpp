#include "dkey.h"

#include <cstdio>
#include <cstring>

void dk_dump_row(std::span<const std::uint8_t, 128> data, unsigned offset, std::span<char, 41> line) {
  std::memset(line.data(), ' ', 40);
  line[40] = '\0';
  char hex[4];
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
  dk_format_address(network_order, text);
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
  for (std::size_t i = 0; i < DK_FIELD_WIDTH && field[i] != '\0'; ++i)
    if (field[i] != ' ') text[n++] = field[i];
  return text;
}

bool dk_parse_address(const char* text, std::uint32_t* network_order) {
  std::uint8_t bytes[4] = {};
  const char* p = text;
  for (int part = 0; part < 4; ++part) {
    if (part > 0 && *p++ != '.') return false;
    unsigned value = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
      if (++digits > 3) return false;
      value = value * 10 + static_cast<unsigned>(*p++ - '0');
    }
    if (digits == 0 || value > 255) return false;
    bytes[part] = static_cast<std::uint8_t>(value);
  }
  if (*p != '\0') return false;
  std::memcpy(network_order, bytes, sizeof bytes);
  return true;
}

void dk_format_address(std::uint32_t network_order, std::span<char, 16> out) {
  std::uint8_t b[4];
  std::memcpy(b, &network_order, sizeof b);
  std::snprintf(out.data(), out.size(), "%u.%u.%u.%u", unsigned{b[0]}, unsigned{b[1]}, unsigned{b[2]},
                unsigned{b[3]});
}
