// Reading one line of a Motorola S-record file: its characters, count and
// checksum are checked and the data bytes come out with the addresses they
// belong to. Placing them into a loader's image is the loader's business.
#pragma once

#include <cstdint>

// Results of srec_parse_line.
inline constexpr int kSrecRecord = 0;    // a record was read (data, header, count)
inline constexpr int kSrecEnd = 1;       // an end record (S7, S8, S9)
inline constexpr int kSrecBadChar = -2;  // no 'S', bad type, non-hex digit, text ends inside
inline constexpr int kSrecBadCount = -3; // count below address length + checksum
inline constexpr int kSrecBadSum = -4;   // checksum mismatch

// The most data bytes one record can carry (count 255 less a 2-byte address
// and the checksum); callers provide a buffer at least this long.
inline constexpr int kSrecMaxData = 252;

// 0-15 for a hex digit (either case), -1 otherwise.
int hex_digit_value(char c);
// (sum + byte) AND 0xFF.
std::uint8_t srec_sum_byte(std::uint8_t sum, std::uint8_t byte);
// Adds the bytes of value to sum, lowest first, up to the highest non-zero one.
std::uint8_t srec_sum_word(std::uint8_t sum, std::uint32_t value);

// Reads one zero-terminated line. For a data record with at least one data
// byte, start becomes its address and end the address after its last byte;
// otherwise both keep what the caller set. Returns one of the results above.
int srec_parse_line(const char* line, std::uint8_t* data, std::uint32_t& start, std::uint32_t& end);
