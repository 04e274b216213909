/*
 * Builds the display test's fixed byte strings at compile time and steps the cursor sweep.
 * ScreenText appends characters and decimal numbers into a 1024-byte buffer. make_attribute_screen
 * and make_fill_row each fill one, and the accessors return views of those constants.
 * disp_sweep_step updates a SweepState on each call, and disp_cursor_style maps the style it
 * reaches to a sequence.
 */
#include "disp_screens.h"

namespace {

// Compile-time text, so that the attribute screen is one constant with the
// logo glyphs taken from their table.
struct ScreenText {
  // Because the screens are constexpr, writing past these 1024 bytes would stop the build instead
  // of running.
  std::array<char, 1024> bytes{};
  std::size_t size = 0;
  constexpr void add(std::string_view s) {
    for (char c : s) bytes[size++] = c;
  }
  // Writes n in decimal. The digits come out lowest first (255 gives 5, 5, 2) and are copied back
  // in reverse. digits holds four, so n must stay below 10000.
  constexpr void add_number(unsigned n) {
    char digits[4]{};
    int k = 0;
    do {
      digits[k++] = static_cast<char>('0' + n % 10);
      n /= 10;
    } while (n != 0);
    while (k > 0) bytes[size++] = digits[--k];
  }
};

constexpr ScreenText make_attribute_screen() {
  ScreenText t;
  t.add("\x1b[2J\x1b[0m\x1b[H");
  t.add("\x1b[1;15fDisplay Test");
  t.add("\x1b[3;1fNORMAL");
  t.add("\x1b[3;11f\x1b[25hBLINK \x1b[25l");
  t.add("\x1b[3;21f\x1b[27hREVERSE\x1b[27l");
  t.add("\x1b[3;31f\x1b[24hUNDERLINE\x1b[24l");
  t.add("\r\n\x1b[25h\x1b[27hBLINK/REVERSE\x1b[27l");
  t.add("\x1b[4;21f\x1b[24hBLINK/UNDERLINE");
  t.add("\r\n\x1b[25l\x1b[27hREVERSE/UNDERLINE");
  t.add("\x1b[5;21f\x1b[25hREVERSE/UNDER/BLINK");
  t.add("\x1b[25l\x1b[27l\x1b[24l");
  t.add("\x1b[6;27f");
  // Each logo glyph becomes ESC P, its number 1 to 4, '[', its six bytes in decimal joined by ';',
  // then 'f'.
  for (unsigned n = 1; n <= kLogoGlyphs.size(); ++n) {
    t.add("\x1bP");
    t.add_number(n);
    t.add("[");
    for (std::size_t i = 0; i < 6; ++i) {
      if (i != 0) t.add(";");
      t.add_number(kLogoGlyphs[n - 1][i]);
    }
    t.add("f");
  }
  t.add("\x1b[<1V\x1b[<2V");
  t.add("\r\nSpecial Character test:");
  t.add("\x1b[7;27f\x1b[<3V\x1b[<4Vovrin");
  return t;
}

constexpr ScreenText kAttributeScreen = make_attribute_screen();

constexpr ScreenText make_fill_row() {
  ScreenText t;
  for (int i = 0; i < 40; ++i) t.add("\x1b[<5V");
  return t;
}

constexpr ScreenText kFillRow = make_fill_row();

constexpr const char* kCursorStyles[] = {"\x1b[?25l\x1b[33l", "\x1b[?25h", "\x1b[33h"};

}  // namespace

std::string_view disp_attribute_screen() { return {kAttributeScreen.bytes.data(), kAttributeScreen.size}; }

std::string_view disp_fill_row() { return {kFillRow.bytes.data(), kFillRow.size}; }

const char* disp_sweep_step(SweepState& s) {
  if (s.right) {
    // Column 39 ends the rightward run. The turn leaves the column as it is, so the first step
    // left starts from 39.
    if (s.column > 38) {
      s.right = false;
      return "\x1b[1B\x1b[<5l";
    }
    ++s.column;
    return "\x1b[1C";
  }
  if (s.column > 1) {
    --s.column;
    return "\x1b[1D";
  }
  // The left end: turn, and the next style. The caller writes both.
  s.right = true;
  // From style 0 or 3 this gives 1, from 1 it gives 2, and from 2 it gives 3.
  s.style = s.style % 3 + 1;
  return "\x1b[1A\x1b[<5h";
}

// Style 1 picks index 0 and style 3 picks index 2. A style of 4 would wrap to index 0.
const char* disp_cursor_style(int style) { return kCursorStyles[(style - 1) % 3]; }
