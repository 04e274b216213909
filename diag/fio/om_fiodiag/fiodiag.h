// om_fiodiag's shapes and screen lines, apart from the link.
#pragma once

#include <cstdint>
#include <span>

// Output and input bytes of a module on one link, and its label.
struct DiagShape {
  std::uint8_t type;
  std::uint8_t outputs;  // output bytes n; the outputs frame is 3 + 2n long
  std::uint8_t inputs;   // input bytes; the inputs reply is inputs + 7 long
  const char* label;
};

// The serial shape of a type (null: unknown), or the SPI one.
const DiagShape* fiodiag_serial_shape(std::uint8_t type);
const DiagShape& fiodiag_spi_shape();

// "Module Status: " and the eight flag letters P E K R T M L W, bit 7 first,
// a blank for a clear bit.
void fiodiag_status_text(std::uint8_t flags, std::span<char> out);
// "Output: %2d-%1d" or "Output: none".
void fiodiag_output_text(std::uint8_t byte, std::uint8_t bit, std::span<char> out);
// "Inputs: " and the first six input bits that are on, as byte (from 1) and
// bit, five characters each, five blanks for each place left; or "Inputs: none"
// padded. Always 38 characters, so a shorter list never leaves an older one's tail.
void fiodiag_inputs_text(std::span<const std::uint8_t> inputs, std::span<char> out);
