// Front-panel emulator: the controller's 8x40 (or 16x40) display with its
// keypad, as a pure model that boardsim drives. Nothing here does I/O: the
// board feeds the bytes a program writes to the panel and sends on the
// replies and key bytes these functions produce.
//
// What the model does where the panel's own behaviour is not pinned down:
//
// Screen
//  - Rows and columns count from 1. Text is written at the cursor, which
//    then advances one column.
//  - Line wrap (on at power-up; ESC [ ? 7 l / h): with wrap on, a character
//    written in column 40 leaves the cursor on column 40 with a wrap pending;
//    the next character goes to column 1 of the next row. With wrap off,
//    further characters overwrite column 40. Any cursor movement drops a
//    pending wrap. The cursor query reports column 40 while a wrap pends.
//  - CR: column 1. LF: one row down, same column; on the last row the screen
//    scrolls up one row. BS: one column left (stops at 1). TAB: to the next
//    tab stop, or column 40 when none is left. BEL: counted in `bells`.
//    Other control bytes and DEL are ignored.
//  - Bytes 0x20-0x7e and 0x80-0xff are characters and stored as they are.
//  - Tab stops: columns 9, 17, 25 and 33 at power-up; ESC H sets one at the
//    cursor, ESC [ g / ESC [ 0 g clears the one at the cursor, ESC [ 3 g
//    clears all.
//
// Sequences decoded (anything else is consumed and ignored; a control byte
// inside a sequence ends it unfinished and then acts as itself; ESC inside a
// sequence starts a new one; a byte >= 0x80 ends it and is written as text;
// numbers are capped at 9999):
//  ESC [ 2 J           clear the screen (every cell blank, no glyph, no
//                      attribute); the cursor is not moved
//  ESC [ r ; c f / H   cursor to row r, column c (missing or 0 = 1; clamped
//                      to the screen)
//  ESC [ n A/B/C/D     cursor up/down/right/left n (missing or 0 = 1), clamped.
//                      ESC [ A and ESC [ B without a number are held until the
//                      next byte, because ESC [ A n and ESC [ B n are queries.
//  ESC [ 0 m, ESC [ m  attributes off
//  ESC [ 25 h / l      blink on / off      (for the text written after it)
//  ESC [ 27 h / l      reverse on / off
//  ESC [ 24 h / l      underline on / off
//  ESC [ 33 h / l      block cursor / underline cursor (`cursor_block`)
//  ESC [ ? 25 h / l    cursor shown / hidden
//  ESC [ ? 7 h / l     line wrap on / off
//  ESC [ ? 8 h / l     key auto-repeat on / off (status reply field 2)
//  ESC [ < 5 h / l     backlight on / off
//  ESC [ < 47 h / l    screen blank on / off (contents are kept, only hidden)
//  ESC [ < n S         backlight time-out n (0-63; larger values are ignored)
//  ESC P n [ b1;b2;b3;b4;b5;b6 f
//                      defines user glyph n (1-8) from six bitmap bytes
//                      (0-255); a definition with another glyph number,
//                      another count or a byte above 255 is ignored
//  ESC [ < n V         shows user glyph n (1-8) at the cursor and advances like
//                      a character; an undefined glyph still takes the cell
//  ESC c               soft reset: screen cleared, cursor home, shown and
//                      underline style, attributes off, wrap on, blank off,
//                      default tab stops. Glyph definitions, backlight and
//                      the status settings are kept.
// Queries (replies appended to `reply`, exact bytes):
//  ESC [ c             ESC [ <type> R, only while `answer_ident` and the
//                      configured `ident` are set
//  ESC [ B n           ESC [ c0 ; c1 ; c2 ; c3 ; n ; c5 R: letters 'h'/'l',
//                      c2 auto-repeat, n backlight time-out in decimal, c5 the
//                      aux switch; a panel configured with StatusReply::no_aux
//                      leaves out "; c5", one with StatusReply::none is silent
//  ESC [ 6 n           ESC [ row ; col R (1-based, decimal)
//  ESC [ A n           ESC [ x R, x = `a_reply` ('h' or 'l')
//
// Reading the screen: panel_row_text gives the stored characters whatever
// the blank and backlight state; a cell holding a user glyph reads as
// kGlyphMarker, and panel_row_glyphs tells which glyph it is.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace panel {

inline constexpr int kCols = 40;
inline constexpr int kMaxRows = 16;
inline constexpr int kGlyphs = 8;          // user glyphs 1 to 8
inline constexpr char kGlyphMarker = '~';  // a glyph cell in panel_row_text

// Cell and text attributes (bit set).
inline constexpr std::uint8_t kAttrBlink = 1;
inline constexpr std::uint8_t kAttrReverse = 2;
inline constexpr std::uint8_t kAttrUnderline = 4;

// How a panel answers ESC [ B n: in full, without the aux switch field (an
// older panel), or not at all.
enum class StatusReply : std::uint8_t { full, no_aux, none };

struct PanelConfig {
  char type = 'B';                // third byte of the identification reply
  int rows = 8;                   // 8, or 16 for the 'D' and 'N' panels (1-16)
  bool single_byte_keys = false;  // keys as 0x80..0x87 instead of sequences
  // Power-up state reported by ESC [ B n.
  char status0 = 'l';             // field 0 (nobody reads it)
  char status1 = 'l';             // field 1 (nobody reads it)
  char auto_repeat = 'h';         // field 2: 'h' on, 'l' off
  char status3 = 'l';             // field 3 (nobody reads it)
  int backlight_timeout = 15;     // field 4: 0 to 63
  char aux_switch = 'l';          // field 5: 'h' on, 'l' off
  // The status letters and number are sent as configured, so a board can
  // also give a malformed reply (say a time-out of 64) to a program test.
  char a_reply = 'h';             // the letter of the ESC [ A n reply
  bool ident = true;              // false: ESC [ c gets no reply at all
  int speed = 115200;             // bit/s of the panel's serial line (/dev/sp6)
  StatusReply status_reply = StatusReply::full;
};

struct Cell {
  char ch = ' ';
  std::uint8_t glyph = 0;         // 0: text; 1-8: user glyph shown here
  std::uint8_t attr = 0;          // kAttr* bits
};

struct Glyph {
  bool defined = false;
  std::array<std::uint8_t, 6> bits{};
};

// Decoder state kept between feeds, so a sequence may arrive in any pieces.
struct Parser {
  std::uint8_t state = 0;         // internal
  char priv = 0;                  // private marker after ESC [: '?', '<', ...
  char held = 0;                  // 'A' or 'B' waiting for a possible 'n'
  bool bad = false;               // sequence malformed: consume, ignore
  int glyph = 0;                  // glyph number of a definition
  int count = 0;                  // parameters seen
  std::array<int, 8> params{-1, -1, -1, -1, -1, -1, -1, -1};  // -1: missing
};

struct Panel {
  PanelConfig config;
  int rows = 8;
  std::array<std::array<Cell, kCols>, kMaxRows> cells{};
  std::array<Glyph, kGlyphs + 1> glyphs{};  // index 1-8
  int row = 1, col = 1;           // cursor, 1-based
  bool wrap_pending = false;
  std::uint8_t attr = 0;          // attributes for text written next
  bool wrap = true;
  bool cursor_visible = true;
  bool cursor_block = false;
  bool blank = false;
  bool backlight = true;
  std::array<bool, kCols + 1> tab_stops{};  // index = column
  // Live status (from the config at power-up, changed by the sequences).
  char auto_repeat = 'h';
  int backlight_timeout = 15;
  char aux_switch = 'l';
  bool answer_ident = true;       // cleared when the line speed is wrong
  unsigned long bells = 0;
  unsigned long changes = 0;      // bumped whenever what is shown changes
  Parser parser;
};

void panel_init(Panel& p, const PanelConfig& config);

// Bytes the program wrote to the panel; appends the panel's replies to reply.
void panel_feed(Panel& p, std::string_view bytes, std::string& reply);

// Row 1..rows as 40 characters (glyph cells as kGlyphMarker); "" when the row
// is out of range.
std::string panel_row_text(const Panel& p, int row);

// Row 1..rows as 40 characters: ' ' for a text cell, '1'-'8' for a glyph.
std::string panel_row_glyphs(const Panel& p, int row);

// Bytes the keypad sends for a key: "UP", "DOWN", "RIGHT", "LEFT", "ESC",
// "NEXT", "YES", "NO", "AUX_ON", "AUX_OFF", or one literal character (sent as
// itself in both modes). Escape mode: ESC [ A/B/C/D, ESC O S (the escape
// key, as the controller's keypad sends it), ESC O P/Q/R, ESC O T/U. Single-byte mode: 0x80 up, 0x81 down, 0x82 right, 0x83 left,
// 0x84 NEXT, 0x85 YES, 0x86 NO, 0x87 ESC; the aux switch sends nothing in that
// mode. "" for an unknown name.
std::string panel_key_bytes(const Panel& p, std::string_view key);

// As panel_key_bytes, and AUX_ON / AUX_OFF also set the switch that the
// status reply reports.
std::string panel_press(Panel& p, std::string_view key);

// The panel drawn for a terminal: cursor home, a framed rows x 40 box, a
// one-line legend of the keys, then the terminal cursor placed on the panel's
// cursor (shown only while the panel shows it). Lines end in CR LF; the whole
// picture is redrawn each time. Blink, reverse and underline use the
// terminal's own attributes; a glyph cell shows the glyph's number in bold
// reverse; a blanked panel shows an empty box and a dark backlight dims the
// text (both also named in the top border, with the panel type); bytes the
// terminal cannot show as ASCII are drawn as '?'.
std::string panel_render_box(const Panel& p);

// Consumes bytes from a person's terminal (raw mode) and returns the panel
// keys they mean: arrows; Esc (or Esc Esc) -> "ESC"; F1 "NEXT", F2 "YES",
// F3 "NO", F4 "AUX_ON", F5 "AUX_OFF"; Enter (CR or LF) -> "\r"; printable
// ASCII and Ctrl-Z (0x1a) as literal one-character keys. Other control bytes
// and bytes >= 0x80 are dropped (they would read as key codes). An unfinished
// escape sequence stays in pending; with idle set (nothing more arrived for a
// while) a lone ESC left there is taken as the Esc key.
std::vector<std::string> panel_map_terminal_input(std::string& pending, bool idle = false);

}  // namespace panel
