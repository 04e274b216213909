// Real zip archives for the board tests, written in the test: members
// stored uncompressed, made on Unix with mode 0755.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ziptest {

// Computes the standard zip CRC-32 bit by bit: the register starts at all ones, the reflected
// polynomial 0xedb88320 is applied eight times per byte, and the result is complemented, so empty
// data gives 0.
inline std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t c = 0xffffffffu;
  for (unsigned char b : bytes) {
    c ^= b;
    // 0u - (c & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // XORed in only on a set bit, with no branch.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
  }
  return ~c;
}

struct Member {
  std::string name;
  std::string data;
};

// Little-endian, as zip headers require: 0x0102 goes out as the bytes 02 01.
inline void put16(std::string& s, std::uint32_t v) {
  s += static_cast<char>(v & 0xff);
  s += static_cast<char>((v >> 8) & 0xff);
}

inline void put32(std::string& s, std::uint32_t v) {
  put16(s, v & 0xffff);
  put16(s, v >> 16);
}

// For each member, a local header, the name and the raw data go to out, and a central entry
// pointing back at that header's offset collects in central; the central directory then follows
// all the data, and the end record closes the archive. Method 0 keeps compressed and uncompressed
// sizes equal.
inline std::string archive(const std::vector<Member>& members) {
  std::string out, central;
  // DOS date: the month in bits 5-8 gives 0x20, day 1 gives 0x01, and year 0 is 1980.
  constexpr std::uint32_t kDate = 0x21;  // 1 January 1980
  for (const Member& m : members) {
    const auto offset = static_cast<std::uint32_t>(out.size());
    const std::uint32_t crc = crc32(m.data);
    const auto size = static_cast<std::uint32_t>(m.data.size());
    const auto name_size = static_cast<std::uint32_t>(m.name.size());
    put32(out, 0x04034b50);
    // Version needed 10, flags 0, method 0 (stored), time 0, then the date.
    for (std::uint32_t v : {10u, 0u, 0u, 0u, kDate}) put16(out, v);
    for (std::uint32_t v : {crc, size, size}) put32(out, v);
    put16(out, name_size);
    put16(out, 0);
    out += m.name;
    out += m.data;

    put32(central, 0x02014b50);
    // 0x031e is "made by" host 3 (Unix) in the high byte and spec version 30 in the low byte; this
    // is what makes the external attributes a Unix mode.
    for (std::uint32_t v : {0x031eu, 10u, 0u, 0u, 0u, kDate}) put16(central, v);
    for (std::uint32_t v : {crc, size, size}) put32(central, v);
    for (std::uint32_t v : {name_size, 0u, 0u, 0u, 0u}) put16(central, v);
    // The high 16 bits of the external attributes hold the Unix mode: 0100755 is a regular file
    // with rwxr-xr-x.
    put32(central, 0100755u << 16);
    put32(central, offset);
    central += m.name;
  }
  const auto central_at = static_cast<std::uint32_t>(out.size());
  out += central;
  put32(out, 0x06054b50);
  // Disk numbers 0 and 0, then the entry count on this disk and in total.
  for (std::uint32_t v : {0u, 0u, static_cast<std::uint32_t>(members.size()),
                          static_cast<std::uint32_t>(members.size())})
    put16(out, v);
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, central_at);
  put16(out, 0);
  return out;
}

}  // namespace ziptest
