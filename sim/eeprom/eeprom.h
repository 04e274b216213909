// A model of the controller's SPI EEPROM as the board shows it with
// `eeprom spi CONTENT`: /dev/eeprom a raw pty, each write one SPI transfer.
//
// Pure state and functions: no descriptors, no threads, no clock. The board
// hands it each write the program makes and writes back the bytes the
// device clocks out during it, as many as were written:
//
//   byte 0 command, bytes 1-2 big-endian address
//   answer: three lead bytes (0xff, the data line idles high), then for a
//   read (command 0x03) the 256-byte image from the address on, wrapping;
//   any other command gets 0xff throughout.
//
// `short N` answers only the first N bytes of each transfer (a device that
// stops answering). Every write is logged as "LEN bytes-in-hex".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace eepromsim {

inline constexpr std::size_t kImageSize = 256;
inline constexpr std::uint8_t kRead = 0x03;
inline constexpr std::size_t kLeadBytes = 3;

struct Config {
  bool spi = false;             // false: /dev/eeprom is the plain 256-byte file
  std::string content;          // the image, padded with 0xff to 256 bytes
  long short_answer = -1;       // bytes answered per transfer; -1: all
};

// Decodes a CONTENT word of a description (text:, hex:, ...).
using ContentFn = bool (*)(std::string_view spec, std::string& out, std::string& error);

// "spi CONTENT" or "short N|none"; a line that does not parse changes nothing.
bool config_line(Config& config, std::string_view line, ContentFn content, std::string& error);

struct Model {
  std::array<std::uint8_t, kImageSize> image{};
  long short_answer = -1;
  std::vector<std::string> log;
};

void eeprom_init(Model& m, const Config& config);
// The answer to one write.
std::string eeprom_feed(Model& m, std::string_view write);

}  // namespace eepromsim
