// Motorola S-record lines (see srec.h).
#include "srec.h"

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::uint8_t srec_sum_byte(std::uint8_t sum, std::uint8_t byte) {
  return static_cast<std::uint8_t>((sum + byte) & 0xff);
}

std::uint8_t srec_sum_word(std::uint8_t sum, std::uint32_t value) {
  // Adding the zero bytes above the highest non-zero one changes nothing.
  while (value != 0) {
    sum = srec_sum_byte(sum, static_cast<std::uint8_t>(value & 0xff));
    value >>= 8;
  }
  return sum;
}

namespace {

// Two hex digits at p; false when either is not one (the terminating zero
// included, so a record cut short never reads past its line).
bool hex_byte(const char*& p, std::uint8_t& out) {
  int hi = hex_digit_value(p[0]);
  if (hi < 0) return false;
  int lo = hex_digit_value(p[1]);
  if (lo < 0) return false;
  out = static_cast<std::uint8_t>(hi * 16 + lo);
  p += 2;
  return true;
}

}  // namespace

int srec_parse_line(const char* line, std::uint8_t* data, std::uint32_t& start, std::uint32_t& end) {
  const char* p = line;
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
  if (*p != 'S' && *p != 's') return kSrecBadChar;
  ++p;

  int address_len = 0;
  switch (*p) {
    case '1': address_len = 2; break;
    case '2': address_len = 3; break;
    case '3': address_len = 4; break;
    case '0':
    case '5': address_len = 0; break;
    case '7':
    case '8':
    case '9': return kSrecEnd;
    default: return kSrecBadChar;
  }
  ++p;

  std::uint8_t count = 0;
  if (!hex_byte(p, count)) return kSrecBadChar;
  std::uint8_t sum = count;
  if (2 * count < 2 * address_len + 2) return kSrecBadCount;

  // Bytes after the address, the checksum included.
  int remaining = count - address_len;
  bool data_record = address_len > 0;
  if (data_record) {
    std::uint32_t address = 0;
    for (int i = 0; i < address_len; ++i) {
      std::uint8_t b = 0;
      if (!hex_byte(p, b)) return kSrecBadChar;
      address = (address << 8) | b;
    }
    sum = srec_sum_word(sum, address);
    if (remaining > 1) start = end = address;
  }

  for (int i = 0; i < remaining - 1; ++i) {
    std::uint8_t b = 0;
    if (!hex_byte(p, b)) return kSrecBadChar;
    sum = srec_sum_byte(sum, b);
    if (data_record) {
      data[i] = b;
      ++end;
    }
  }

  std::uint8_t check = 0;
  if (!hex_byte(p, check)) return kSrecBadChar;
  if (check != static_cast<std::uint8_t>(~sum)) return kSrecBadSum;
  return kSrecRecord;
}
