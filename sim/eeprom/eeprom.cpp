// The SPI EEPROM model (see eeprom.h).
#include "eeprom.h"

#include <algorithm>
#include <cstdio>

#include "board_protocol.h"

namespace eepromsim {

bool config_line(Config& out, std::string_view line, ContentFn content, std::string& error) {
  // The line is applied to a copy that is moved into `out` only at the end. A rejected line,
  // including content that decodes but is longer than 256 bytes, leaves the caller's Config
  // unchanged.
  Config config = out;
  auto w = boardproto::split_words(line);
  long n = 0;
  if (w.size() == 2 && w[0] == "spi") {
    if (!content(w[1], config.content, error)) return false;
    if (config.content.size() > kImageSize) return error = "the EEPROM holds 256 bytes", false;
    config.spi = true;
  } else if (w.size() == 2 && w[0] == "short" && w[1] == "none") {
    config.short_answer = -1;
  } else if (w.size() == 2 && w[0] == "short" && boardproto::parse_number(w[1], 0, 1 << 20, n)) {
    config.short_answer = n;
  } else {
    error = "eeprom spi CONTENT | short N|none";
    return false;
  }
  out = std::move(config);
  return true;
}

void eeprom_init(Model& m, const Config& config) {
  // Resetting to Model{} clears the log. Bytes the content does not cover stay 0xff, and content
  // longer than 256 bytes is cut.
  m = Model{};
  m.image.fill(0xff);
  std::copy_n(config.content.begin(), std::min(config.content.size(), kImageSize), m.image.begin());
  m.short_answer = config.short_answer;
}

std::string eeprom_feed(Model& m, std::string_view write) {
  std::string line = std::to_string(write.size()) + " ";
  char cell[3];
  for (char c : write) {
    std::snprintf(cell, sizeof cell, "%02x", static_cast<unsigned char>(c));
    line += cell;
  }
  m.log.push_back(std::move(line));

  std::string answer(write.size(), '\xff');
  // For a read, answer byte i comes from image[(address + i - 3) % 256]. For example, 03 00 ff
  // followed by two bytes answers image[255] and then image[0]. Writes shorter than 3 bytes use
  // address 0, and the loop never runs for them.
  if (write.size() > 0 && static_cast<std::uint8_t>(write[0]) == kRead) {
    std::size_t address = 0;
    if (write.size() > 2)
      address = (static_cast<std::uint8_t>(write[1]) << 8) | static_cast<std::uint8_t>(write[2]);
    for (std::size_t i = kLeadBytes; i < write.size(); ++i)
      answer[i] = static_cast<char>(m.image[(address + i - kLeadBytes) % kImageSize]);
  }
  // short 100 on a 260-byte transfer returns 100 bytes. A limit at or above the transfer length
  // leaves the answer whole.
  if (m.short_answer >= 0 && static_cast<std::size_t>(m.short_answer) < answer.size())
    answer.resize(static_cast<std::size_t>(m.short_answer));
  return answer;
}

}  // namespace eepromsim
