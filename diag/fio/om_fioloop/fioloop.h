// om_fioloop's shapes, comparison and texts, apart from the link.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "om/fiotest.h"
#include "om/ports.h"

// The shape of a module type, or null for a type the test does not know.
const FioFrameShape* fioloop_shape(std::uint8_t type);

enum class LoopFailure : std::uint8_t { first_input, second_input, unexpected };

struct LoopMismatch {
  LoopFailure kind;
  std::uint8_t byte;   // input byte, from 0
  std::uint8_t value;  // the byte after the fix-ups
};

// Applies the shape's fix-ups to the input bytes (inputs[0] is input byte 0,
// 16 bytes) and compares them with the row; the mismatches in byte order.
// Returns how many were written to out (at most out.size()).
std::size_t fioloop_check(const FioFrameShape& shape, std::uint32_t spi, const FioLoopMapRow& row,
                          std::uint8_t* inputs, std::span<LoopMismatch> out);

// "%2d-%d  ": byte counted from 1, bit.
void fioloop_io_text(std::uint8_t byte, std::uint8_t bit, std::span<char> out);
// The failure text of a mismatch on the panel or in terminal mode.
void fioloop_failure_text(const LoopMismatch& m, std::size_t row, std::uint8_t terminal,
                          std::span<char> out);

// The SPI device's name in the test's own port entry; false (nothing copied
// but an empty name) when it does not fit.
bool fioloop_spi_entry(const char* device, PortEntry& entry);
