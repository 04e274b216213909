// What programs set on the panel, as a test reads it back: the attributes of
// every cell, the panel's modes and settings, the glyph bitmaps, the bytes
// written to it, a wait for a setting, and panel description lines at run time.
#include <string>
#include <vector>

#include "board_protocol.h"
#include "supervisor.h"

namespace board {
namespace {

// panel-bytes keeps at most this much; older bytes make way for newer ones,
// so a board that runs for hours without anyone asking stays small.
constexpr std::size_t kWrittenKeep = 8u << 20;

std::string flag(bool on) { return on ? "1" : "0"; }

std::string tab_list(const panel::Panel& p) {
  std::string out;
  for (int col = 1; col <= panel::kCols; ++col) {
    if (!p.tab_stops[static_cast<std::size_t>(col)]) continue;
    if (!out.empty()) out += ',';
    out += std::to_string(col);
  }
  return out;
}

std::string glyph_list(const panel::Panel& p) {
  std::string out;
  for (int n = 1; n <= panel::kGlyphs; ++n) {
    if (!p.glyphs[static_cast<std::size_t>(n)].defined) continue;
    if (!out.empty()) out += ',';
    out += std::to_string(n);
  }
  return out;
}

// The panel's settings as NAME=VALUE pairs, in the order panel-state gives them.
std::vector<std::pair<std::string, std::string>> panel_state(const Supervisor& s) {
  const panel::Panel& p = s.panel;
  return {
      {"rows", std::to_string(p.rows)},
      {"type", std::string(1, p.config.type)},
      {"cursor", std::to_string(p.row) + "," + std::to_string(p.col)},
      {"cursor-visible", flag(p.cursor_visible)},
      {"cursor-block", flag(p.cursor_block)},
      {"wrap", flag(p.wrap)},
      {"blank", flag(p.blank)},
      {"backlight", flag(p.backlight)},
      {"timeout", std::to_string(p.backlight_timeout)},
      {"auto-repeat", flag(p.auto_repeat == 'h')},
      {"aux", flag(p.aux_switch == 'h')},
      {"bells", std::to_string(p.bells)},
      {"tabs", tab_list(p)},
      {"glyphs", glyph_list(p)},
      // panel-count again, so that a test can wait for a program to have
      // written its query when nothing on the screen changes with it.
      {"written", std::to_string(s.panel_written_total)},
  };
}

bool known_state_name(const Supervisor& s, std::string_view name) {
  for (auto& [n, v] : panel_state(s))
    if (n == name) return true;
  return false;
}

void req_attrs(Supervisor& s, Client& c, std::string_view) {
  std::vector<std::string> rows;
  for (int r = 1; r <= s.panel.rows; ++r) {
    std::string line;
    for (const panel::Cell& cell : s.panel.cells[static_cast<std::size_t>(r - 1)])
      line += static_cast<char>('0' + (cell.attr & 7));
    rows.push_back(line);
  }
  reply_lines(c, rows);
}

void req_panel_state(Supervisor& s, Client& c, std::string_view) {
  std::string line;
  for (auto& [name, value] : panel_state(s)) {
    if (!line.empty()) line += ' ';
    line += name + "=" + value;
  }
  reply(c, "ok " + line);
}

void req_glyph(Supervisor& s, Client& c, std::string_view rest) {
  long n = 0;
  if (!boardproto::parse_number(rest, 1, panel::kGlyphs, n)) return reply(c, "err usage: glyph 1-8");
  const panel::Glyph& g = s.panel.glyphs[static_cast<std::size_t>(n)];
  if (!g.defined) return reply(c, "err undefined");
  std::string line = "ok";
  for (std::uint8_t b : g.bits) line += " " + std::to_string(b);
  reply(c, line);
}

void req_panel_bytes(Supervisor& s, Client& c, std::string_view) {
  std::string bytes;
  bytes.swap(s.panel_written);
  reply(c, "ok " + boardproto::escape(bytes));
}

void req_panel_count(Supervisor& s, Client& c, std::string_view) {
  reply(c, "ok " + std::to_string(s.panel_written_total));
}

// wait-panel MS NAME=VALUE
void req_wait_panel(Supervisor& s, Client& c, std::string_view rest) {
  long ms = 0;
  std::string pair;
  if (!boardproto::parse_number(boardproto::next_word(rest), 0, 1L << 30, ms) ||
      !boardproto::unescape(rest, pair) || pair.find('=') == std::string::npos)
    return reply(c, "err usage: wait-panel TIMEOUT_MS NAME=VALUE");
  if (!known_state_name(s, std::string_view(pair).substr(0, pair.find('='))))
    return reply(c, "err no panel setting " + boardproto::escape(pair.substr(0, pair.find('='))));
  c.wait = WaitKind::panel;
  c.text = pair;
  c.deadline = Clock::now() + std::chrono::milliseconds(ms);
  check_wait(s, c, false);
}

// "panel LINE": a panel description line at run time. The screen's size and
// the display device are fixed once the board runs; every other setting takes
// effect from the next byte or key.
void req_panel_line(Supervisor& s, Client& c, std::string_view rest) {
  Description updated;
  if (!live_description(s, c, "panel", rest, updated)) return;
  const Description& now = s.opt.desc;
  if (updated.panel.rows != now.panel.rows || updated.panel_display != now.panel_display ||
      updated.panel_serial != now.panel_serial)
    return reply(c, "err rows, display and serial are fixed while the board runs");
  if (updated.panel.aux_switch != now.panel.aux_switch) s.panel.aux_switch = updated.panel.aux_switch;
  if (updated.panel.backlight_timeout != now.panel.backlight_timeout)
    s.panel.backlight_timeout = updated.panel.backlight_timeout;
  s.panel.config = updated.panel;
  s.opt.desc = updated;
  reply(c, "ok");
}

constexpr ControlRequest kReadbackRequests[] = {
    {"attrs", req_attrs},
    {"panel-state", req_panel_state},
    {"glyph", req_glyph},
    {"panel-bytes", req_panel_bytes},
    {"panel-count", req_panel_count},
    {"wait-panel", req_wait_panel},
    {"panel", req_panel_line},
};

}  // namespace

void record_panel_bytes(Supervisor& s, std::string_view bytes) {
  s.panel_written_total += bytes.size();
  s.panel_written.append(bytes);
  if (s.panel_written.size() > kWrittenKeep) s.panel_written.erase(0, s.panel_written.size() - kWrittenKeep);
}

bool panel_state_holds(Supervisor& s, const std::string& pair) {
  std::size_t eq = pair.find('=');
  std::string_view name = std::string_view(pair).substr(0, eq);
  std::string_view value = std::string_view(pair).substr(eq + 1);
  for (auto& [n, v] : panel_state(s))
    if (n == name) return v == value;
  return false;
}

std::span<const ControlRequest> readback_requests() { return kReadbackRequests; }

}  // namespace board
