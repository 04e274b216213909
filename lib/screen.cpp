// Screen output: escape sequences and text written straight to descriptor 1,
// each write drained so that the text has left the port before we return.
#include "om/screen.h"

#include "om/options.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <termios.h>
#include <unistd.h>

namespace {

// A screen call never fails visibly: write and drain results are dropped.
void write_drained(const char* bytes, std::size_t length) {
  if (write(1, bytes, length) < 0) {
  }
  tcdrain(1);
}

}  // namespace

void scr_puts(const char* text) {
  if (text == nullptr) return;
  write_drained(text, std::strlen(text));
}

void scr_goto(std::uint8_t column, std::uint8_t row) {
  // Room for the longest result, two 3-digit numbers, and the zero byte.
  std::array<char, sizeof "\x1b[255;255f"> sequence{};
  // The panel takes the row first, although callers give the column first.
  std::snprintf(sequence.data(), sequence.size(), "\x1b[%d;%df", row, column);
  scr_puts(sequence.data());
}

void scr_putc(const char* byte) { write_drained(byte, 1); }

void scr_clear() { write_drained("\x1b[2J", 4); }

void scr_print_at(std::uint8_t clear, std::uint8_t column, std::uint8_t row, const char* text) {
  if (clear != 0) scr_clear();
  scr_goto(column, row);
  scr_puts(text);
}

void scr_progress(const char* text) {
  if (opt_terminal != 0) {
    std::string_view line(text);
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    std::printf("%.*s\n", static_cast<int>(line.size()), line.data());
    std::fflush(stdout);
  } else {
    scr_print_at(0, 1, 8, text);
  }
}

void scr_show(std::uint8_t column, std::uint8_t row, const char* text) {
  if (opt_terminal != 0) {
    std::puts(text != nullptr ? text : "");
  } else {
    scr_print_at(0, column, row, text);
  }
}
