// The display test's screens and sequences, apart from the panel: the
// attribute screen with its logo glyphs, the cursor sweep, the fill row and
// the tab test.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// The logo's user glyphs 1 to 4, six bitmap bytes each.
inline constexpr std::array<std::array<std::uint8_t, 6>, 4> kLogoGlyphs{{
    {0x1f, 0x04, 0x04, 0x04, 0x04, 0x04},
    {0x1e, 0x11, 0x11, 0x11, 0x11, 0x1e},
    {0x11, 0x11, 0x11, 0x0a, 0x0a, 0x04},
    {0x1e, 0x11, 0x1e, 0x14, 0x12, 0x11},
}};

// The attribute screen: attributes one by one and combined, then the logo,
// written to the panel in one piece.
std::string_view disp_attribute_screen();

// The cursor sweep: back and forth between columns 1 and 39, one row up on
// the way right and one down on the way left, a new cursor style at each
// left end.
struct SweepState {
  int column = 1;
  bool right = false;
  int style = 0;  // 0 before the first turn, then 1, 2, 3, 1...
};
// One step: moves the state and returns the sequence to write.
const char* disp_sweep_step(SweepState& s);

// One row of the fill: 40 times glyph 5.
std::string_view disp_fill_row();

// The tab test after its title, in the order written: default stops, two
// stops cleared, custom stops.
inline constexpr std::array<std::string_view, 3> kTabPieces{
    "\r\nDefault Tabs:\r\n\t1\t2\t3\t4\r\t\t\x1b[0g\t\x1b[0g",
    "\r\nTabs 2 and 3 Cleared:\r\n\t1\t2\r\x1b[3g",
    "\r\nCustom Tabs:\r\n\x1b[15C\x1bH\x1b[15C\x1bH\r\t1\t2",
};

// The sequence of cursor style 1, 2 or 3 (written after a left-end turn).
const char* disp_cursor_style(int style);
