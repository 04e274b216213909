// Screen output: escape sequences and text written straight to descriptor 1,
// each write drained so that the text has left the port before we return.
#include "om/screen.h"

#include "om/options.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int kRowWidth = 40;
// The row the status, progress and verdict texts share.
constexpr std::uint8_t kStatusRow = 8;
constexpr std::string_view kBlankRow = "                                        ";
static_assert(kBlankRow.size() == kRowWidth);

// A screen call never fails visibly: write and drain results are dropped.
void write_drained(const char* bytes, std::size_t length) {
  if (write(1, bytes, length) < 0) {
  }
  tcdrain(1);
}

void write_view(std::string_view bytes) {
  if (!bytes.empty()) write_drained(bytes.data(), bytes.size());
}

// A text the panel shows cell by cell on one row: characters only, apart
// from line ends at its end. Texts that carry escape sequences or other
// control bytes are written as they stand.
bool is_row_text(std::string_view text) {
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f) return false;
  }
  return true;
}

std::string_view without_line_ends(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

std::string_view without_trailing_blanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

struct RowPiece {
  std::string_view shown;  // what goes on this row
  std::string_view rest;   // what goes on the rows below
};

// Cuts the part of text that fits in room columns: at the last blank within
// the row, so that no word (a device name above all) is split; a text with
// no blank to break at is cut at the row's end. Trailing blanks, there to
// cover an earlier text, never push a text onto another row.
RowPiece first_row_of(std::string_view text, std::size_t room) {
  if (without_trailing_blanks(text).size() <= room) return {text.substr(0, room), {}};
  std::size_t cut = room;
  const std::size_t blank = text.rfind(' ', room);
  if (blank != std::string_view::npos) {
    std::size_t end = blank;
    while (end > 0 && text[end - 1] == ' ') --end;
    if (end > 0) cut = end;
  }
  std::string_view rest = text.substr(cut);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  return {text.substr(0, cut), rest};
}

std::size_t rows_needed(std::string_view text, std::size_t room) {
  std::size_t rows = 1;
  for (RowPiece p = first_row_of(text, room); !p.rest.empty(); p = first_row_of(p.rest, room)) ++rows;
  return rows;
}

// A text on the panel's rows: one row when it fits, else broken over as
// many rows as it needs. It goes on below its row, as the panel's own wrap
// would take it, but never past the status row: a character written past
// the last column of the last row scrolls the whole panel up. A text that
// would is moved up to end there, so the verdict of row 8 takes the rows
// above. The rest of each row it takes is blanked when it is broken or
// own_rows is set, so that nothing of an earlier, longer text stays beside
// it; the cursor is then put back after the text, where a prompt expects it.
void print_row_text(std::uint8_t column, std::uint8_t row, std::string_view text, bool own_rows) {
  const std::size_t room = static_cast<std::size_t>(kRowWidth - column + 1);
  const int rows = static_cast<int>(rows_needed(text, room));
  const bool blank_rest = own_rows || rows > 1;
  const int last_row = std::max(static_cast<int>(row), static_cast<int>(kStatusRow));
  int at = std::max(1, std::min(static_cast<int>(row), last_row - rows + 1));
  std::size_t last = 0;
  RowPiece p{{}, text};
  do {
    p = first_row_of(p.rest, room);
    scr_goto(column, static_cast<std::uint8_t>(at));
    write_view(p.shown);
    last = p.shown.size();
    if (blank_rest && last < room) write_view(kBlankRow.substr(0, room - last));
    ++at;
  } while (!p.rest.empty());
  if (blank_rest && last < room)
    scr_goto(static_cast<std::uint8_t>(column + last), static_cast<std::uint8_t>(at - 1));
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
  const std::string_view row_text = text != nullptr ? without_line_ends(text) : std::string_view{};
  if (text == nullptr || column < 1 || column > kRowWidth || !is_row_text(row_text)) {
    scr_goto(column, row);
    scr_puts(text);
    return;
  }
  // A text at the start of the status row replaces whatever stood there.
  const bool own_row = clear == 0 && column == 1 && row == kStatusRow;
  print_row_text(column, row, row_text, own_row);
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
