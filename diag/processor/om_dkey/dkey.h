// The datakey test's pieces that need no key: the dump rows of the pattern
// test and the editor's fields.
#pragma once

#include <array>
#include <cstdint>
#include <span>

// One dump row: 8 bytes from offset in a 40-blank line; "%02x/" of the
// offset from position 3, the bytes as "%02x " from position 6, the bytes as
// characters from position 30 (0x20-0x7e as they are, others "."); the line
// ends after the last character (37 characters).
void dk_dump_row(std::span<const std::uint8_t, 128> data, unsigned offset, std::span<char, 41> line);

// An editor field: 15 characters and a terminator.
using DkField = std::array<char, 16>;
inline constexpr std::size_t DK_FIELD_WIDTH = 15;

// "000.000.000.000".
DkField dk_field_zero();
// A dotted quad padded with blanks to 15 characters.
DkField dk_field_of(std::uint32_t network_order);
// Shifts the field one character left and puts c in the last position.
void dk_field_push(DkField& field, char c);
// The field's characters that are neither blank nor the terminator, in order.
std::array<char, 16> dk_field_text(const DkField& field);
