// The datakey test pattern: 128 bytes that a key prepared for testing holds
// at its start, and the comparison the datakey tests share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr std::size_t DK_PATTERN_SIZE = 128;

// Two running values a (from 0xff, shifted left, 1 once it empties) and b
// (from 0x00, shifted right, 0x80 once it empties); byte i is (i | b) ^ a,
// inverted in the second half of the pattern.
constexpr std::array<std::uint8_t, DK_PATTERN_SIZE> dk_pattern_make() {
  std::array<std::uint8_t, DK_PATTERN_SIZE> p{};
  unsigned a = 0xff, b = 0x00;
  for (unsigned i = 0; i < DK_PATTERN_SIZE; ++i) {
    unsigned v = ((i | b) ^ a) & 0xffu;
    if (i > 63) v ^= 0xffu;
    p[i] = static_cast<std::uint8_t>(v);
    a = (a << 1) & 0xffu;
    if (a == 0) a = 1;
    b >>= 1;
    if (b == 0) b = 0x80;
  }
  return p;
}

inline constexpr std::array<std::uint8_t, DK_PATTERN_SIZE> dk_test_pattern = dk_pattern_make();

// How many of the pattern's 128 bytes the key does not hold: `got` is what a
// read delivered (it may be shorter than the pattern; a byte never delivered
// counts as different, never as a match with a stale buffer).
std::size_t dk_pattern_differences(std::span<const std::uint8_t> got);
