// Front-panel emulator: decoder, screen model, key bytes and terminal view.
#include "panel.h"

#include <algorithm>
#include <cstdio>

namespace panel {
namespace {

constexpr char kEsc = 0x1b;
// Every decoded number stops at 9999, so building numbers digit by digit cannot overflow int.
constexpr int kMaxNumber = 9999;
// Taken from the size of Parser::params, so the cap follows the array (8).
constexpr int kMaxParams = static_cast<int>(std::tuple_size_v<decltype(Parser::params)>);

// Values of Parser::state. kGround is 0, which is what a default Parser holds, so a fresh parser
// reads plain text.
enum State : std::uint8_t {
  kGround = 0,
  kEscape,        // after ESC
  kEscInter,      // ESC followed by intermediate bytes, waiting for the final
  kCsi,           // ESC [ ...
  kHeld,          // ESC [ A or ESC [ B: cursor move, or a query when 'n' follows
  kGlyphNum,      // ESC P n ...
  kGlyphParams,   // ESC P n [ ...
};

// A viewer can redraw whenever changes moves. Changing the attribute for later text alone does not
// count.
void touch(Panel& p) { ++p.changes; }

void default_tabs(Panel& p) {
  p.tab_stops.fill(false);
  // Gives stops at 9, 17, 25 and 33, since 41 is past kCols. tab_stops is indexed by column, so
  // index 0 is unused.
  for (int c = 9; c <= kCols; c += 8) p.tab_stops[c] = true;
}

void clear_cells(Panel& p) {
  // Clears all kMaxRows rows, not only the configured ones.
  for (auto& row : p.cells) row.fill(Cell{});
}

// Glyph definitions, backlight, live status fields and parser are left as they are; its caller has
// already put the parser back to ground.
void soft_reset(Panel& p) {
  clear_cells(p);
  p.row = 1;
  p.col = 1;
  p.wrap_pending = false;
  p.attr = 0;
  p.wrap = true;
  p.cursor_visible = true;
  p.cursor_block = false;
  p.blank = false;
  default_tabs(p);
  touch(p);
}

void line_feed(Panel& p) {
  // Above the last row the cursor steps down. On the last row the rows scroll up one, the last is
  // blanked and the cursor stays. Callers bump changes.
  if (p.row < p.rows) {
    ++p.row;
    return;
  }
  for (int r = 1; r < p.rows; ++r) p.cells[r - 1] = p.cells[r];
  p.cells[p.rows - 1].fill(Cell{});
}

// Writes one cell at the cursor: a character, or a user glyph when glyph > 0.
void put_cell(Panel& p, char ch, std::uint8_t glyph) {
  // A wrap left pending by the previous character is done only now, so a character in column 40 of
  // the last row does not scroll until another follows. The 41st character scrolls and lands in
  // column 1.
  if (p.wrap_pending && p.wrap) {
    p.col = 1;
    line_feed(p);
  }
  p.wrap_pending = false;
  Cell& cell = p.cells[p.row - 1][p.col - 1];
  // A glyph cell stores a space as its character and keeps the glyph number apart.
  cell.ch = glyph != 0 ? ' ' : ch;
  cell.glyph = glyph;
  cell.attr = p.attr;
  // With wrap off the column stays at 40 and the next character overwrites that cell.
  if (p.col < kCols)
    ++p.col;
  else if (p.wrap)
    p.wrap_pending = true;
  touch(p);
}

void move_to(Panel& p, int row, int col) {
  // Clamping keeps the cursor on the screen for any request, including negative or huge values.
  p.row = std::clamp(row, 1, p.rows);
  p.col = std::clamp(col, 1, kCols);
  p.wrap_pending = false;
  touch(p);
}

// A byte outside any sequence.
void ground(Panel& p, unsigned char b) {
  switch (b) {
    case '\r':
      move_to(p, p.row, 1);
      return;
    case '\n':
      p.wrap_pending = false;
      line_feed(p);
      touch(p);
      return;
    case '\b':
      move_to(p, p.row, p.col - 1);
      return;
    case '\t': {
      // Searches from the column after the cursor and stops at 40 when no stop is left: from
      // column 1 it reaches 9, from 33 it reaches 40.
      int c = p.col + 1;
      while (c < kCols && !p.tab_stops[c]) ++c;
      move_to(p, p.row, c);
      return;
    }
    case 0x07:
      ++p.bells;
      return;
    case kEsc:
      p.parser = Parser{};
      p.parser.state = kEscape;
      return;
    default:
      break;
  }
  // The remaining control bytes and DEL are dropped; 0x80-0xff are stored as characters.
  if (b < 0x20 || b == 0x7f) return;
  put_cell(p, static_cast<char>(b), 0);
}

int param(const Parser& ps, int i, int missing) {
  // A parameter is missing when it lies beyond those seen or beyond the array, or was left at -1
  // by an empty field, as in ESC [ ; 5 H.
  if (i >= ps.count || i >= kMaxParams || ps.params[i] < 0) return missing;
  return ps.params[i];
}

// Parameter bytes shared by ESC [ and ESC P n [: digits and ';'.
void add_param_byte(Parser& ps, unsigned char b) {
  // The first byte of any kind opens parameter 1 and each ';' opens the next. count may reach
  // kMaxParams + 1 to mark overflow, after which digits are dropped.
  if (ps.count == 0) ps.count = 1;
  if (b == ';') {
    if (ps.count <= kMaxParams) ++ps.count;
    return;
  }
  if (ps.count > kMaxParams) return;  // too many: ignored
  int& v = ps.params[ps.count - 1];
  // A missing (-1) value starts from 0, so digits 1, 2 give 12. The min holds the value at 9999
  // however many digits follow.
  v = std::min(kMaxNumber, std::max(v, 0) * 10 + (b - '0'));
}

// Built byte by byte so that whatever letters the board configured are sent
// as they are.
void reply_status(const Panel& p, std::string& reply) {
  // StatusReply::none sends nothing at all.
  if (p.config.status_reply == StatusReply::none) return;
  reply += "\x1b[";
  // With the default settings this yields ESC [ l;l;h;l;15;l R, or ESC [ l;l;h;l;15 R for no_aux.
  for (char c : {p.config.status0, p.config.status1, p.auto_repeat, p.config.status3}) {
    reply += c;
    reply += ';';
  }
  reply += std::to_string(p.backlight_timeout);
  if (p.config.status_reply == StatusReply::full) {
    reply += ';';
    reply += p.aux_switch;
  }
  reply += 'R';
}

void reply_cursor(const Panel& p, std::string& reply) {
  char buf[32];
  // While a wrap is pending, the column still reads 40, because put_cell leaves it there.
  std::snprintf(buf, sizeof buf, "\x1b[%d;%dR", p.row, p.col);
  reply += buf;
}

void move_by(Panel& p, char dir, int n) {
  switch (dir) {
    // Moves go through move_to, so they clamp at the edges and drop a pending wrap; other letters
    // do nothing.
    case 'A': move_to(p, p.row - n, p.col); break;
    case 'B': move_to(p, p.row + n, p.col); break;
    case 'C': move_to(p, p.row, p.col + n); break;
    case 'D': move_to(p, p.row, p.col - n); break;
    default: break;
  }
}

void set_mode(Panel& p, int mode, bool on) {
  std::uint8_t bit = 0;
  switch (mode) {
    case 24: bit = kAttrUnderline; break;
    case 25: bit = kAttrBlink; break;
    case 27: bit = kAttrReverse; break;
    case 33: p.cursor_block = on; touch(p); return;
    default: return;
  }
  // Attributes only affect text written later, so no change is counted here.
  p.attr = on ? (p.attr | bit) : (p.attr & ~bit);
}

void set_dec_mode(Panel& p, int mode, bool on) {
  switch (mode) {
    case 25: p.cursor_visible = on; touch(p); break;
    case 7:
      p.wrap = on;
      p.wrap_pending = false;
      break;
    // Stores the letter that the status reply sends as field 2.
    case 8: p.auto_repeat = on ? 'h' : 'l'; break;
    default: break;
  }
}

void set_panel_mode(Panel& p, int mode, bool on) {
  switch (mode) {
    case 5: p.backlight = on; touch(p); break;
    case 47: p.blank = on; touch(p); break;
    default: break;
  }
}

void csi_dispatch(Panel& p, unsigned char final, std::string& reply) {
  const Parser& ps = p.parser;
  // Loops use at most kMaxParams parameters, even after an overflow marked count higher.
  const int n = std::min(ps.count, kMaxParams);
  const bool on = final == 'h';
  if (ps.priv == 0) {
    switch (final) {
      case 'f':
      case 'H':
        // A missing or 0 row or column is taken as 1: ESC [ H homes the cursor, and ESC [ 0 ; 5 H
        // goes to row 1, column 5.
        move_to(p, std::max(param(ps, 0, 1), 1), std::max(param(ps, 1, 1), 1));
        return;
      case 'J':
        if (param(ps, 0, 0) == 2) {
          clear_cells(p);
          touch(p);
        }
        return;
      case 'A': case 'B': case 'C': case 'D':
        move_by(p, static_cast<char>(final), std::max(param(ps, 0, 1), 1));
        return;
      case 'm':
        // ESC [ m, or any 0 or empty parameter, clears the attributes. Other numbers do nothing
        // here, since attributes are set with h and l.
        if (n == 0) p.attr = 0;
        for (int i = 0; i < n; ++i)
          if (param(ps, i, 0) == 0) p.attr = 0;
        return;
      case 'h':
      case 'l':
        for (int i = 0; i < n; ++i) set_mode(p, param(ps, i, -1), on);
        return;
      case 'g':
        // Both forms use the cursor's column as the index into tab_stops.
        if (param(ps, 0, 0) == 0) p.tab_stops[p.col] = false;
        else if (param(ps, 0, 0) == 3) p.tab_stops.fill(false);
        return;
      case 'c':
        // A reply needs both the live flag and the configured one; it is ESC [, the type letter,
        // then R.
        if (param(ps, 0, 0) == 0 && p.answer_ident && p.config.ident) {
          reply += "\x1b[";
          reply += p.config.type;
          reply += 'R';
        }
        return;
      case 'n':
        if (param(ps, 0, -1) == 6) reply_cursor(p, reply);
        return;
      default:
        return;
    }
  }
  // With '?' only h and l act. Other finals are ignored, and so is any sequence with '=' or '>'.
  if (ps.priv == '?' && (final == 'h' || final == 'l')) {
    for (int i = 0; i < n; ++i) set_dec_mode(p, param(ps, i, -1), on);
    return;
  }
  if (ps.priv == '<') {
    switch (final) {
      case 'h':
      case 'l':
        for (int i = 0; i < n; ++i) set_panel_mode(p, param(ps, i, -1), on);
        return;
      case 'S': {
        const int t = param(ps, 0, -1);
        // A value outside 0-63, or none, leaves the time-out unchanged.
        if (t >= 0 && t <= 63) p.backlight_timeout = t;
        return;
      }
      case 'V': {
        const int g = param(ps, 0, -1);
        // The glyph is placed even when it was never defined.
        if (g >= 1 && g <= kGlyphs) put_cell(p, ' ', static_cast<std::uint8_t>(g));
        return;
      }
      default:
        return;
    }
  }
}

void glyph_define(Panel& p) {
  const Parser& ps = p.parser;
  // Exactly six parameters are needed, so a short list or a trailing ';' (count 7) rejects the
  // whole definition.
  if (ps.glyph < 1 || ps.glyph > kGlyphs || ps.count != 6) return;
  Glyph g;
  for (int i = 0; i < 6; ++i) {
    const int v = param(ps, i, -1);
    // An empty field reads as -1 and rejects it too; a rejected definition keeps the glyph's old
    // bitmap.
    if (v < 0 || v > 255) return;
    g.bits[i] = static_cast<std::uint8_t>(v);
  }
  g.defined = true;
  p.glyphs[ps.glyph] = g;
  touch(p);
}

void step(Panel& p, unsigned char b, std::string& reply) {
  Parser& ps = p.parser;
  if (ps.state == kGround) {
    ground(p, b);
    return;
  }
  // The byte after a bare ESC [ A or ESC [ B decides: 'n' makes a query; anything else makes a
  // one-step move and is then handled as plain input, so ESC [ A x moves up and writes x.
  if (ps.state == kHeld) {
    const char dir = ps.held;
    ps.state = kGround;
    if (b == 'n') {
      if (dir == 'B') {
        reply_status(p, reply);
      } else {
        reply += "\x1b[";
        reply += p.config.a_reply;
        reply += 'R';
      }
      return;
    }
    move_by(p, dir, 1);
    ground(p, b);
    return;
  }
  // Bytes that end or restart any sequence.
  if (b == 0x7f) return;
  // DEL, checked just above, is skipped without ending the sequence. A control byte or a byte >=
  // 0x80 drops the sequence and acts as plain input: ESC starts a new one, and 0x80-0xff are
  // written as text.
  if (b < 0x20 || b >= 0x80) {
    ps.state = kGround;
    ground(p, b);
    return;
  }
  switch (ps.state) {
    case kEscape:
      ps.state = kGround;
      if (b == '[') {
        ps.state = kCsi;
      } else if (b == 'P') {
        ps.state = kGlyphNum;
      } else if (b == 'c') {
        soft_reset(p);
      } else if (b == 'H') {
        p.tab_stops[p.col] = true;
      } else if (b < 0x30) {
        // Bytes 0x20-0x2f are intermediates, and the sequence then runs to a final byte of 0x30 or
        // above, which is ignored. Other unknown bytes end ESC at once.
        ps.state = kEscInter;
      }
      return;
    case kEscInter:
      if (b >= 0x30) ps.state = kGround;
      return;
    case kCsi:
      if ((b >= '0' && b <= '9') || b == ';') {
        add_param_byte(ps, b);
      } else if (b >= 0x3c && b <= 0x3f) {  // < = > ?
        // A private marker counts only as the first byte after ESC [; one that comes later, or a
        // second one, spoils the sequence.
        if (ps.count == 0 && ps.priv == 0)
          ps.priv = static_cast<char>(b);
        else
          ps.bad = true;
      } else if (b < 0x40) {
        // Other bytes below 0x40 also spoil it, but a spoiled sequence is still read up to its
        // final byte.
        ps.bad = true;
      } else {
        ps.state = kGround;
        if (ps.bad) return;
        // Only a bare ESC [ A or ESC [ B is held; ESC [ 1 A moves at once.
        if ((b == 'A' || b == 'B') && ps.priv == 0 && ps.count == 0) {
          ps.state = kHeld;
          ps.held = static_cast<char>(b);
          return;
        }
        csi_dispatch(p, b, reply);
      }
      return;
    case kGlyphNum:
      if (b >= '0' && b <= '9') {
        // Capped like parameters; glyph_define rejects any number outside 1-8.
        ps.glyph = std::min(kMaxNumber, ps.glyph * 10 + (b - '0'));
      } else if (b == '[') {
        ps.state = kGlyphParams;
      } else if (b < 0x40) {
        // The spoiled flag survives the '[', so the closing 'f' defines nothing.
        ps.bad = true;
      } else {
        ps.state = kGround;
      }
      return;
    case kGlyphParams:
      if ((b >= '0' && b <= '9') || b == ';') {
        add_param_byte(ps, b);
      } else if (b < 0x40) {
        ps.bad = true;
      } else {
        ps.state = kGround;
        // Any final other than 'f' ends the definition without effect.
        if (b == 'f' && !ps.bad) glyph_define(p);
      }
      return;
    default:
      // An unknown state falls back to ground.
      ps.state = kGround;
      return;
  }
}

}  // namespace

void panel_init(Panel& p, const PanelConfig& config) {
  // Starting from a default Panel resets glyphs, parser, bells and changes and turns the backlight
  // on; soft_reset then clears the screen and sets the tabs.
  p = Panel{};
  p.config = config;
  // A row count outside 1-16 is clamped, so 20 gives 16.
  p.rows = std::clamp(config.rows, 1, kMaxRows);
  p.auto_repeat = config.auto_repeat;
  p.backlight_timeout = config.backlight_timeout;
  p.aux_switch = config.aux_switch;
  soft_reset(p);
}

void panel_feed(Panel& p, std::string_view bytes, std::string& reply) {
  // Parser state lives in the panel, so a sequence may be split across calls; replies are appended
  // in the order their queries end.
  for (char c : bytes) step(p, static_cast<unsigned char>(c), reply);
}

std::string panel_row_text(const Panel& p, int row) {
  if (row < 1 || row > p.rows) return {};
  std::string s(kCols, ' ');
  for (int c = 0; c < kCols; ++c) {
    const Cell& cell = p.cells[row - 1][c];
    // The blank and backlight states do not change this text.
    s[c] = cell.glyph != 0 ? kGlyphMarker : cell.ch;
  }
  return s;
}

std::string panel_row_glyphs(const Panel& p, int row) {
  if (row < 1 || row > p.rows) return {};
  std::string s(kCols, ' ');
  for (int c = 0; c < kCols; ++c) {
    const Cell& cell = p.cells[row - 1][c];
    // '0' + glyph gives '1' to '8', because put_cell is only handed glyphs 1-8.
    if (cell.glyph != 0) s[c] = static_cast<char>('0' + cell.glyph);
  }
  return s;
}

namespace {

struct KeyRecord {
  std::string_view name;
  std::string_view sequence;  // escape-sequence mode
  char single;                // single-byte mode; 0: none
};

// The escape key sends ESC O S in sequence mode and 0x87 in single-byte mode; the aux keys have no
// single-byte code.
constexpr std::array<KeyRecord, 10> kKeys{{
    {"UP", "\x1b[A", '\x80'},
    {"DOWN", "\x1b[B", '\x81'},
    {"RIGHT", "\x1b[C", '\x82'},
    {"LEFT", "\x1b[D", '\x83'},
    {"NEXT", "\x1bOP", '\x84'},
    {"YES", "\x1bOQ", '\x85'},
    {"NO", "\x1bOR", '\x86'},
    {"ESC", "\x1bOS", '\x87'},
    {"AUX_ON", "\x1bOT", 0},
    {"AUX_OFF", "\x1bOU", 0},
}};

}  // namespace

std::string panel_key_bytes(const Panel& p, std::string_view key) {
  // Any one-character key is sent as itself in both modes, before the table is searched.
  if (key.size() == 1) return std::string(key);
  for (const KeyRecord& k : kKeys) {
    if (k.name != key) continue;
    if (!p.config.single_byte_keys) return std::string(k.sequence);
    // In single-byte mode the aux keys give an empty string.
    return k.single != 0 ? std::string(1, k.single) : std::string();
  }
  return {};
}

std::string panel_press(Panel& p, std::string_view key) {
  // The switch is set before the bytes are made, so it changes even in single-byte mode, where
  // nothing is sent.
  if (key == "AUX_ON") p.aux_switch = 'h';
  if (key == "AUX_OFF") p.aux_switch = 'l';
  return panel_key_bytes(p, key);
}

std::string panel_render_box(const Panel& p) {
  // Hides the terminal cursor, homes it and resets attributes, so the picture is drawn over the
  // last one in place.
  std::string out = "\x1b[?25l\x1b[H\x1b[0m";
  // Top border with the panel type and the states a person cannot see in
  // the text itself.
  std::string top = "+" + std::string(kCols, '-') + "+";
  std::string label = " type ";
  label += p.config.type;
  if (p.blank) label += " BLANK";
  if (!p.backlight) label += " backlight off";
  label += ' ';
  // top is kCols + 2 = 42 characters. The label goes in from column 2 and is cut to 38, and the
  // span replaced equals the length inserted, so the border keeps its width: " type B " fills
  // columns 2 to 9.
  top.replace(2, std::min(label.size(), top.size() - 4), label, 0, top.size() - 4);
  out += top;
  // Each line erases to its end, so leftovers from an earlier, wider line vanish.
  out += "\x1b[K\r\n";
  for (int r = 0; r < p.rows; ++r) {
    out += '|';
    // current starts as a plain reset, so a row of plain cells emits no SGR at all; a sequence is
    // written only when a cell's attributes differ from the previous cell's.
    std::string current = "\x1b[0m";
    for (int c = 0; c < kCols; ++c) {
      const Cell& cell = p.cells[r][c];
      char ch = cell.ch;
      std::string sgr = "\x1b[0";
      if (p.blank) {
        // A blanked panel shows spaces with no attributes or dimming, while the cells keep their
        // contents.
        ch = ' ';
      } else {
        if (!p.backlight) sgr += ";2";
        if (cell.glyph != 0) {
          ch = static_cast<char>('0' + cell.glyph);
          sgr += ";1;7";
        } else {
          if (cell.attr & kAttrBlink) sgr += ";5";
          if (cell.attr & kAttrReverse) sgr += ";7";
          if (cell.attr & kAttrUnderline) sgr += ";4";
        }
        const auto u = static_cast<unsigned char>(ch);
        // Control and non-ASCII bytes become '?', so they cannot act on the terminal.
        if (u < 0x20 || u > 0x7e) ch = '?';
      }
      sgr += 'm';
      if (sgr != current) {
        out += sgr;
        current = sgr;
      }
      out += ch;
    }
    // Attributes are reset before the right border so they do not spill onto it.
    out += "\x1b[0m|\x1b[K\r\n";
  }
  out += "+" + std::string(kCols, '-') + "+\x1b[K\r\n";
  out += " arrows  Esc=ESC  F1=NEXT F2=YES F3=NO  F4/F5=aux on/off  Enter 0-9 a-z ^Z";
  // Erases the rest of the legend line and everything below the picture.
  out += "\x1b[K\x1b[J";
  char buf[32];
  // One border row lies above the box and one border column to its left, so panel row 1, column 1
  // is terminal row 2, column 2.
  std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", p.row + 1, p.col + 1);
  out += buf;
  // The cursor is shown again only while the panel shows it and the screen is not blanked.
  if (p.cursor_visible && !p.blank) out += "\x1b[?25h";
  return out;
}

namespace {

// A terminal sequence this long or longer is consumed without producing a key.
constexpr std::size_t kMaxTerminalSequence = 16;

// Final byte of an SS3 sequence (ESC O x) from a terminal to a key name; ""
// when none. CSI sequences end in the same letters.
std::string_view terminal_ss3_key(char c) {
  switch (c) {
    case 'A': return "UP";
    case 'B': return "DOWN";
    case 'C': return "RIGHT";
    case 'D': return "LEFT";
    case 'P': return "NEXT";
    case 'Q': return "YES";
    case 'R': return "NO";
    // Only AUX_ON has a letter here; AUX_OFF comes only as ESC [ 15 ~ or ESC [ [ E.
    case 'S': return "AUX_ON";
    default: return {};
  }
}

// Final byte of a CSI sequence from a terminal to a key name; "" when none.
std::string_view terminal_csi_key(std::string_view params, char final) {
  // Other finals use the SS3 letters and ignore the parameters, so ESC [ 1 ; 5 A is UP.
  if (final != '~') return terminal_ss3_key(final);
  // Only the number before the first ';' counts, so ESC [ 15 ; 2 ~ still reads as AUX_OFF.
  const std::string_view num = params.substr(0, params.find(';'));
  if (num == "11") return "NEXT";
  if (num == "12") return "YES";
  if (num == "13") return "NO";
  if (num == "14") return "AUX_ON";
  if (num == "15") return "AUX_OFF";
  return {};
}

// The Linux console's F1 to F5: ESC [ [ A to ESC [ [ E.
std::string_view console_fkey(char c) {
  switch (c) {
    case 'A': return "NEXT";
    case 'B': return "YES";
    case 'C': return "NO";
    case 'D': return "AUX_ON";
    case 'E': return "AUX_OFF";
    default: return {};
  }
}

void add_key(std::vector<std::string>& keys, std::string_view k) {
  // An unknown sequence is consumed but adds no key.
  if (!k.empty()) keys.emplace_back(k);
}

}  // namespace

std::vector<std::string> panel_map_terminal_input(std::string& pending, bool idle) {
  std::vector<std::string> keys;
  const std::size_t n = pending.size();
  std::size_t i = 0;
  while (i < n) {
    const auto b = static_cast<unsigned char>(pending[i]);
    if (b != kEsc) {
      // CR gives Enter. So does LF, unless a CR comes just before it in the buffer, so CR LF
      // counts once.
      if (b == '\r' || (b == '\n' && (i == 0 || pending[i - 1] != '\r')))
        keys.emplace_back("\r");
      else if (b == 0x1a || (b >= 0x20 && b <= 0x7e))
        keys.emplace_back(1, static_cast<char>(b));
      ++i;
      continue;
    }
    if (i + 1 >= n) {  // a lone ESC so far
      // Without idle, a trailing ESC may start a sequence, so the loop stops and leaves it in
      // pending.
      if (!idle) break;
      keys.emplace_back("ESC");
      ++i;
      continue;
    }
    const char c = pending[i + 1];
    // ESC ESC is one Esc press, and both bytes are consumed.
    if (c == kEsc) {
      keys.emplace_back("ESC");
      i += 2;
    } else if (c == 'O') {
      if (i + 2 >= n) {
        if (!idle) break;
        // The third byte of ESC O has not arrived yet.
        i = n;  // unfinished and nothing more came: dropped
        continue;
      }
      // Any byte after ESC O is taken as the key letter; an unknown one gives nothing.
      add_key(keys, terminal_ss3_key(pending[i + 2]));
      i += 3;
    } else if (c == '[') {
      std::size_t j = i + 2;
      // ESC [ [ x is the console's F-key form, so it is handled before the general CSI scan.
      if (j < n && pending[j] == '[') {
        if (j + 1 >= n) {
          if (!idle) break;
          i = n;
          continue;
        }
        add_key(keys, console_fkey(pending[j + 1]));
        i = j + 2;
        continue;
      }
      // Skips parameter and intermediate bytes 0x20-0x3f; j stops on the first byte outside that
      // range.
      while (j < n && static_cast<unsigned char>(pending[j]) >= 0x20 &&
             static_cast<unsigned char>(pending[j]) <= 0x3f)
        ++j;
      if (j >= n) {
        // Unfinished: wait for the rest, unless nothing more came or it has
        // grown longer than any key's sequence.
        if (!idle && j - i < kMaxTerminalSequence) break;
        i = n;
        continue;
      }
      const auto f = static_cast<unsigned char>(pending[j]);
      if (f >= 0x40 && f <= 0x7e) {
        // The parameters passed leave out the ESC [ prefix and the final byte.
        if (j - i < kMaxTerminalSequence)
          add_key(keys, terminal_csi_key(std::string_view(pending).substr(i + 2, j - i - 2),
                                         static_cast<char>(f)));
        i = j + 1;
      } else {
        // For ESC [ 1 ESC O P, the second ESC is outside both ranges, so the first sequence is
        // dropped and ESC O P is read next as NEXT.
        i = j;  // malformed: dropped up to the odd byte, which is taken on its own
      }
    } else {
      // Only the ESC is consumed, so the byte after it is read as a key of its own on the next
      // pass.
      keys.emplace_back("ESC");  // Esc, then a key of its own
      ++i;
    }
  }
  // Only consumed bytes are removed; an unfinished sequence stays at the front of pending for the
  // next call.
  pending.erase(0, i);
  return keys;
}

}  // namespace panel
