// The board description: defaults and the line format (see sim/README.md).
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "board.h"
#include "board_protocol.h"

namespace board {
namespace {

using Words = std::vector<std::string_view>;

// Builds the board Description: default_description gives the starting board, and apply_file feeds
// a description file line by line to apply_line. apply_line removes a # comment, splits the line
// into words and hands it to the handler whose key in kLineKinds matches the first word. Each
// handler checks its words and edits the Description in place, or sets error and returns false.
// Lines apply in order, so a later line overrides or removes what an earlier one set. The node
// checks (node_name, valid_node, board_owned, program_port) and parse_content, which turns a
// content spec into bytes, are shared by several handlers.
Words words_of(std::string_view line) { return boardproto::split_words(line); }

bool parse_number(std::string_view text, long min, long max, long& value) {
  return boardproto::parse_number(text, min, max, value);
}

bool known_serial(std::string_view node) {
  for (auto n : kSerialNodes)
    if (n == node) return true;
  return false;
}

// A serial port a description may attach or leave out: any of the port
// table's but the panel's own.
bool program_port(std::string_view node) { return known_serial(node) && node != kPanelFallbackNode; }

// A device node name below /dev: no "..", no empty component.
bool valid_node(std::string_view node) {
  // A leading or trailing slash is refused here; the loop below refuses empty, "." and ".." parts,
  // so "a//b" and "a/../b" both fail while "misc/rtc" passes.
  if (node.empty() || node.front() == '/' || node.back() == '/') return false;
  std::size_t pos = 0;
  while (pos <= node.size()) {
    std::size_t end = node.find('/', pos);
    std::string_view part = node.substr(pos, end == std::string_view::npos ? end : end - pos);
    if (part.empty() || part == "." || part == "..") return false;
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return true;
}

// Nodes that the board makes itself: a description may not replace them.
bool board_owned(std::string_view node) {
  // Only the first path part is compared, so "pts/3" and "fd/0" count as board-owned, just as
  // "pts" does.
  std::string_view top = node.substr(0, node.find('/'));
  for (std::string_view own : {"null", "zero", "full", "random", "urandom", "tty", "ptmx", "pts", "shm",
                               "log", "fd", "stdin", "stdout", "stderr", "sci"})
    if (top == own) return true;
  // Every serial port node is board-owned too; ports are described with port lines, not files.
  return known_serial(node);
}

}  // namespace

std::string node_name(std::string_view node) {
  // Only one leading "/dev/" is removed: "/dev/sp5s" becomes "sp5s", while any other absolute path
  // stays as it is and is then refused by valid_node.
  if (node.starts_with("/dev/")) node.remove_prefix(5);
  return std::string(node);
}

Description default_description() {
  Description d;
  // Every serial node except the panel's starts out present and unattached.
  for (auto n : kSerialNodes) {
    if (n == kPanelFallbackNode) continue;  // the panel's serial port
    d.ports.push_back(PortSetup{std::string(n), {}});
  }
  // Built by appending, since a literal with embedded NULs would end at the first one. The value
  // is NUL-separated strings ending in a double NUL.
  std::string u_boot = "U-Boot 2011.12 (ATC controller)";
  u_boot += '\0';
  u_boot += "bootcmd=run flash_self";
  u_boot += '\0';
  u_boot += '\0';
  d.files = {
      {"datakey", {std::string(8192, '\xff')}, false},
      {"datakeypresent", {std::string(1, '\1')}, false},
      {"eeprom", {std::string(256, '\xff')}, false},
      {"u-boot", {u_boot}, true},  // reads one content per open
      {"manufacturer", {""}, false},
      {"reserved", {""}, false},
      {"misc/rtc", {""}, false},  // the RTC's reads are served by the board
      {"tod", {""}, false},       // so are the TOD device's requests
      // Line-sync counts 1000, then 1600: 60 Hz over the five seconds between two reads.
      {"linesync", {std::string("\0\0\x03\xe8\0\0\x06\x40", 8)}, false},
      {"cpureset", {""}, false},  // the CPU reset device; writes are kept
      {"cpuactive", {std::string(1, '\0')}, false, true},  // the CPU-active LED, off
      {"powerdown", {std::string(1, '\1')}, false},  // A/C power normal
      {"watchdog", {""}, false},  // what a program writes stays for the test to read
  };
  // The module stays unfitted until a fio line fits it.
  d.fio.fitted = false;
  return d;
}

namespace {

// Accepts exactly one attachment, with its words in a fixed shape; a is reset first so no field
// survives from an earlier call.
bool parse_one_attach(std::string_view how, PortAttach& a, std::string& error) {
  auto w = words_of(how);
  a = PortAttach{};
  if (w.size() == 1 && (w[0] == "loopback" || w[0] == "loop")) {
    a.kind = Attach::loopback;
  } else if (w.size() == 1 && w[0] == "peer") {
    a.kind = Attach::peer;
  } else if ((w.size() == 2 || (w.size() == 3 && w[2] == "rts")) && w[0] == "cable") {
    a.kind = Attach::cable;
    a.rts = w.size() == 3;
    a.arg = node_name(w[1]);
    if (!program_port(a.arg)) {
      error = "cable to an unknown port: " + std::string(w[1]);
      return false;
    }
  } else if (w.size() == 2 && w[0] == "device") {
    a.kind = Attach::device;
    // The device name is taken as written, without the /dev/ stripping a cable port gets.
    a.arg = std::string(w[1]);
  } else {
    // The refused words as given, so that a typing slip shows.
    std::string refused;
    for (std::string_view word : w) refused += (refused.empty() ? "" : " ") + std::string(word);
    error = "unknown attachment '" + refused +
            "': one of none, loopback, cable PORT [rts], peer, device NAME, separated by commas";
    return false;
  }
  return true;
}

}  // namespace

// The list is split on commas, and each piece is parsed alone. "none" is accepted only as the
// whole text; inside a comma list it is refused. For example, "cable sp1, peer" gives two
// attachments, while "peer, peer" fails. On failure, list keeps the pieces parsed before the bad
// one.
bool parse_attach(std::string_view how, std::vector<PortAttach>& list, std::string& error) {
  list.clear();
  auto w = words_of(how);
  if (w.size() == 1 && w[0] == "none") return true;
  while (true) {
    std::size_t comma = how.find(',');
    PortAttach a;
    if (!parse_one_attach(how.substr(0, comma), a, error)) return false;
    for (const PortAttach& b : list)
      if (b.kind == a.kind && b.arg == a.arg) return error = "the same attachment twice", false;
    list.push_back(a);
    if (comma == std::string_view::npos) break;
    how.remove_prefix(comma + 1);
  }
  return true;
}

// Turns one content spec into bytes. For example, "hex:41ff" gives the two bytes 0x41 0xff,
// "fill:ff:4" gives four 0xff bytes, "zero:3" gives three zero bytes, and "empty" gives none.
bool parse_content(std::string_view spec, std::string& out, std::string& error) {
  out.clear();
  if (spec.starts_with("text:")) {
    if (!boardproto::unescape(spec.substr(5), out)) {
      error = "bad escape in " + std::string(spec);
      return false;
    }
    return true;
  }
  if (spec.starts_with("hex:")) {
    std::string_view h = spec.substr(4);
    // An odd number of digits would leave half a byte.
    if (h.size() % 2) {
      error = "odd number of hex digits";
      return false;
    }
    for (std::size_t i = 0; i < h.size(); i += 2) {
      int hi = boardproto::hex_value(h[i]), lo = boardproto::hex_value(h[i + 1]);
      if (hi < 0 || lo < 0) {
        error = "bad hex digit in " + std::string(spec);
        return false;
      }
      out += static_cast<char>(hi * 16 + lo);
    }
    return true;
  }
  if (spec.starts_with("zero:") || spec.starts_with("fill:")) {
    // zero:N, or fill:HH:N
    std::string_view rest = spec.substr(5);
    int fill = 0;
    if (spec.starts_with("fill:")) {
      if (rest.size() < 3 || rest[2] != ':' || boardproto::hex_value(rest[0]) < 0 ||
          boardproto::hex_value(rest[1]) < 0) {
        error = "fill:HH:N expected";
        return false;
      }
      fill = boardproto::hex_value(rest[0]) * 16 + boardproto::hex_value(rest[1]);
      rest.remove_prefix(3);
    }
    long n = 0;
    // Sizes are capped at 64 MiB.
    if (!parse_number(rest, 0, 64L << 20, n)) {
      error = "bad size in " + std::string(spec);
      return false;
    }
    out.assign(static_cast<std::size_t>(n), static_cast<char>(fill));
    return true;
  }
  if (spec.starts_with("path:")) {
    // The file is read in full at parse time; later changes to it do not reach the description.
    std::ifstream in(std::string(spec.substr(5)), std::ios::binary);
    if (!in) {
      error = "cannot read " + std::string(spec.substr(5));
      return false;
    }
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
  }
  if (spec == "empty") return true;
  error = "content must be text:, hex:, zero:, fill:, path: or empty";
  return false;
}

namespace {

// One kind of description line: its first word and how it changes the
// description. w holds every word, line the whole line (comment removed).
struct LineKind {
  std::string_view key;
  bool (*apply)(Description& d, const Words& w, std::string_view line, std::string& error);
};

// The count must be exact; the error repeats the whole line.
bool need(const Words& w, std::size_t n, std::string_view line, std::string& error) {
  if (w.size() == n) return true;
  error = "wrong number of words in: " + std::string(line);
  return false;
}

// The text of the line from word i on.
std::string_view from_word(const Words& w, std::size_t i, std::string_view line) {
  if (i >= w.size()) return {};
  // Works because every word is a view into line, so its offset in line is found from its pointer.
  // For example, for "port sp1 cable sp2 rts", word 2 gives "cable sp2 rts", with commas and
  // spacing kept as written.
  return line.substr(static_cast<std::size_t>(w[i].data() - line.data()));
}

bool line_arch(Description& d, const Words& w, std::string_view line, std::string& error) {
  if (!need(w, 2, line, error)) return false;
  if (w[1] == "native") d.arch = Arch::native;
  else if (w[1] == "ppc") d.arch = Arch::ppc;
  else return error = "arch must be native or ppc", false;
  return true;
}

bool line_port(Description& d, const Words& w, std::string_view line, std::string& error) {
  // Three or more words are needed, since the attachment list may hold spaces; with fewer, need
  // reports the wrong count.
  if (w.size() < 3) return need(w, 3, line, error);
  std::string node = node_name(w[1]);
  // The panel's own port may be attached only while the panel is not using it, that is, after
  // "panel serial none".
  if (!program_port(node) && !(node == kPanelFallbackNode && !d.panel_serial))
    return error = "not a serial port of the board: " + std::string(w[1]), false;
  std::vector<PortAttach> list;
  if (!parse_attach(from_word(w, 2, line), list, error)) return false;
  // This replaces the port's attachments. A port already removed by no-port is not brought back,
  // and the line still succeeds.
  for (auto& p : d.ports)
    if (p.node == node) p.attached = list;
  return true;
}

bool line_fio(Description& d, const Words& w, std::string_view line, std::string& error) {
  // "fio none | TYPE [serial|spi|both] | second TYPE|none | fault KIND [N,...]":
  // the module owns /dev/sp5s from here on.
  if (!fiosim::module_config_line(d.fio, from_word(w, 1, line), error)) return false;
  // Plugs and peers make way for the module; cables and other devices on
  // the line stay.
  for (auto& p : d.ports) {
    if (p.node != "sp5s") continue;
    // Removing any fio entry before inserting one means a second fio line does not leave two.
    std::erase_if(p.attached, [](const PortAttach& a) {
      return a.kind == Attach::loopback || a.kind == Attach::peer ||
             (a.kind == Attach::device && a.arg == "fio");
    });
    // The module is put first in the list, ahead of the cables and devices that stay.
    p.attached.insert(p.attached.begin(), PortAttach{Attach::device, "fio"});
  }
  return true;
}

bool line_rtc(Description& d, const Words& w, std::string_view line, std::string& error) {
  return clocksim::rtc_config_line(d.rtc, from_word(w, 1, line), error);
}

bool line_tod(Description& d, const Words& w, std::string_view line, std::string& error) {
  return clocksim::tod_config_line(d.tod, from_word(w, 1, line), error);
}

bool line_loader(Description& d, const Words& w, std::string_view line, std::string& error) {
  // "loader NODE [none | SETTING]": a boot loader behind an SPI node.
  if (w.size() < 2) return need(w, 2, line, error);
  std::string node = node_name(w[1]);
  if (node != "manufacturer" && node != "reserved")
    return error = "a loader sits behind manufacturer or reserved", false;
  // "none" removes the loader; any other setting is applied on top of the node's existing config,
  // so several loader lines add up, and a bare "loader NODE" fits one with the defaults.
  if (w.size() == 3 && w[2] == "none") {
    d.loaders.erase(node);
    return true;
  }
  auto it = d.loaders.find(node);
  loadersim::Config config = it != d.loaders.end() ? it->second : loadersim::Config{};
  if (w.size() > 2 && !loadersim::config_line(config, from_word(w, 2, line), parse_content, error)) return false;
  d.loaders[node] = std::move(config);
  return true;
}

bool line_eeprom(Description& d, const Words& w, std::string_view line, std::string& error) {
  // "eeprom spi CONTENT | short N|none": the answering EEPROM replaces the file.
  if (!eepromsim::config_line(d.eeprom, from_word(w, 1, line), parse_content, error)) return false;
  // An SPI EEPROM takes the place of the "eeprom" file node from the defaults or from file lines.
  if (d.eeprom.spi) std::erase_if(d.files, [](const FileSetup& f) { return f.node == "eeprom"; });
  return true;
}

bool line_panel(Description& d, const Words& w, std::string_view line, std::string& error) {
  if (!need(w, 3, line, error)) return false;
  long n = 0;
  // The type is one character, taken as written.
  if (w[1] == "type" && w[2].size() == 1) {
    d.panel.type = w[2][0];
  } else if (w[1] == "rows" && parse_number(w[2], 1, panel::kMaxRows, n)) {
    d.panel.rows = static_cast<int>(n);
  } else if (w[1] == "keys" && (w[2] == "single-byte" || w[2] == "escape")) {
    d.panel.single_byte_keys = w[2] == "single-byte";
  } else if (w[1] == "aux" && (w[2] == "on" || w[2] == "off")) {
    // On is stored as 'h' and off as 'l'.
    d.panel.aux_switch = w[2] == "on" ? 'h' : 'l';
  } else if (w[1] == "backlight-timeout" && parse_number(w[2], 0, 63, n)) {
    d.panel.backlight_timeout = static_cast<int>(n);
  } else if (w[1] == "display" && (w[2] == "sci" || w[2] == "none")) {
    // display none and serial none refuse each other, so the panel always keeps at least one of
    // /dev/sci and /dev/sp6.
    if (w[2] == "none" && !d.panel_serial) return error = "the panel needs /dev/sci or /dev/sp6", false;
    d.panel_display = w[2] == "sci";
  } else if (w[1] == "serial" && (w[2] == "sp6" || w[2] == "none")) {
    if (w[2] == "none" && !d.panel_display) return error = "the panel needs /dev/sci or /dev/sp6", false;
    d.panel_serial = w[2] == "sp6";
    const std::string node(kPanelFallbackNode);
    // When the panel uses sp6, the port leaves the port list. Without it, the port comes back as a
    // plain, unattached port; erasing first keeps a repeated line from adding it twice.
    std::erase_if(d.ports, [&](const PortSetup& p) { return p.node == node; });
    if (!d.panel_serial) d.ports.push_back(PortSetup{node, {}});
  } else if (w[1] == "ident" && (w[2] == "on" || w[2] == "off")) {
    d.panel.ident = w[2] == "on";
  } else if (w[1] == "speed" && (w[2] == "38400" || w[2] == "115200")) {
    d.panel.speed = w[2] == "38400" ? 38400 : 115200;
  } else if (w[1] == "status" && (w[2] == "full" || w[2] == "no-aux" || w[2] == "none")) {
    d.panel.status_reply = w[2] == "full"     ? panel::StatusReply::full
                           : w[2] == "no-aux" ? panel::StatusReply::no_aux
                                              : panel::StatusReply::none;
  } else {
    error = "panel type C | rows N | keys single-byte|escape | aux on|off | backlight-timeout N"
            " | display sci|none | serial sp6|none | ident on|off | status full|no-aux|none"
            " | speed 38400|115200";
    return false;
  }
  return true;
}

bool line_file(Description& d, const Words& w, std::string_view line, std::string& error) {
  if (w.size() < 3) return need(w, 3, line, error);
  FileSetup f;
  f.node = node_name(w[1]);
  if (!valid_node(f.node) || board_owned(f.node)) return error = "bad node name: " + std::string(w[1]), false;
  // Each word after the node is one content, so "file x text:a text:b" holds two.
  for (std::size_t i = 2; i < w.size(); ++i) {
    std::string c;
    if (!parse_content(w[i], c, error)) return false;
    f.contents.push_back(c);
  }
  // A "fifo" line, or more than one content, makes the node a sequence.
  f.sequence = w[0] == "fifo" || f.contents.size() > 1;
  bool replaced = false;
  for (auto& old : d.files)
    if (old.node == f.node) old = f, replaced = true;
  if (!replaced) d.files.push_back(f);
  return true;
}

// "value NODE HH": a one-byte node whose every read gives the current state
// and every write sets it (the CPU-active LED).
bool line_value(Description& d, const Words& w, std::string_view line, std::string& error) {
  if (!need(w, 3, line, error)) return false;
  FileSetup f;
  f.node = node_name(w[1]);
  if (!valid_node(f.node) || board_owned(f.node)) return error = "bad node name: " + std::string(w[1]), false;
  if (w[2].size() != 2 || boardproto::hex_value(w[2][0]) < 0 || boardproto::hex_value(w[2][1]) < 0)
    return error = "value NODE HH: the state as two hex digits", false;
  // The two hex digits become one byte; for example "value led 01" starts the node at 0x01.
  f.contents.push_back(
      std::string(1, static_cast<char>(boardproto::hex_value(w[2][0]) * 16 + boardproto::hex_value(w[2][1]))));
  f.value = true;
  bool replaced = false;
  for (auto& old : d.files)
    if (old.node == f.node) old = f, replaced = true;
  if (!replaced) d.files.push_back(f);
  return true;
}

bool line_no_port(Description& d, const Words& w, std::string_view line, std::string& error) {
  // A controller without this port: no node at all.
  if (!need(w, 2, line, error)) return false;
  std::string node = node_name(w[1]);
  // The panel's own port cannot be removed here; "panel serial sp6" is what takes it off the port
  // list.
  if (!program_port(node)) return error = "not a serial port of the board: " + std::string(w[1]), false;
  std::erase_if(d.ports, [&](const PortSetup& p) { return p.node == node; });
  return true;
}

bool line_no_file(Description& d, const Words& w, std::string_view line, std::string& error) {
  if (!need(w, 2, line, error)) return false;
  std::string node = node_name(w[1]);
  // Nothing is checked, and a node that was never listed is not an error.
  std::erase_if(d.files, [&](const FileSetup& f) { return f.node == node; });
  return true;
}

bool line_net(Description& d, const Words& w, std::string_view line, std::string& error) {
  if (!need(w, 3, line, error)) return false;
  if (w[1] != "eth0" && w[1] != "eth1") return error = "net eth0|eth1 ADDRESS/PREFIX|down", false;
  if (w[2] == "down") {
    // Its veth peer then has no carrier: a port with its cable pulled.
    d.links_down.emplace_back(w[1]);
    return true;
  }
  // The address must contain a slash and may hold only digits, dots and slashes; nothing beyond
  // that is checked here.
  if (w[2].find('/') == std::string_view::npos ||
      w[2].find_first_not_of("0123456789./") != std::string_view::npos)
    return error = "address must be ADDRESS/PREFIX", false;
  d.addresses.push_back({std::string(w[1]), std::string(w[2])});
  return true;
}

bool line_stall(Description& d, const Words& w, std::string_view line, std::string& error) {
  long ms = 0;
  // Any failure, wrong word count included, gives the same usage message. The stall is 1 to 60000
  // ms, and 0 removes it.
  if (!need(w, 3, line, error) || !parse_number(w[2], 0, 60000, ms)) return error = "stall NODE MS", false;
  std::string node = node_name(w[1]);
  if (!program_port(node)) return error = "not a serial port of the board: " + std::string(w[1]), false;
  if (ms == 0)
    d.stalls.erase(node);
  else
    d.stalls[node] = ms;
  return true;
}

bool line_mode_fail(Description& d, const Words& w, std::string_view line, std::string& error) {
  long err = 0;
  // The error number must be 1 to 4095, or "none" to remove an earlier one.
  if (!need(w, 3, line, error) || (w[2] != "none" && !parse_number(w[2], 1, 4095, err)))
    return error = "mode-fail NODE ERRNO|none", false;
  std::string node = node_name(w[1]);
  if (!program_port(node)) return error = "not a serial port of the board: " + std::string(w[1]), false;
  if (w[2] == "none")
    d.mode_fails.erase(node);
  else
    d.mode_fails[node] = static_cast<int>(err);
  return true;
}

bool line_route(Description& d, const Words& w, std::string_view line, std::string& error) {
  if (!need(w, 3, line, error) || w[1] != "default") return error = "route default GATEWAY", false;
  // Only digits and dots are allowed; the number of parts is not checked.
  if (w[2].find_first_not_of("0123456789.") != std::string_view::npos)
    return error = "gateway must be an IPv4 address", false;
  d.default_route = std::string(w[2]);
  return true;
}

bool line_hostname(Description& d, const Words& w, std::string_view line, std::string& error) {
  if (!need(w, 2, line, error)) return false;
  d.hostname = std::string(w[1]);
  return true;
}

bool tmpfs_size(std::string_view text) {
  // Only digits and the unit letters are allowed, so "16m" passes and "1.5m" fails.
  return !text.empty() && text.find_first_not_of("0123456789kmgKMG") == std::string_view::npos;
}

// "r0-size SIZE|none [full]": full, a filler file takes all of its room.
bool line_r0_size(Description& d, const Words& w, std::string_view line, std::string& error) {
  // Accepts two words, or three when the third is present; need then checks nothing further.
  if (!need(w, w.size() == 3 ? 3 : 2, line, error)) return false;
  // "full" is refused together with "none", since no room means nothing to fill.
  if ((w[1] != "none" && !tmpfs_size(w[1])) || (w.size() == 3 && (w[2] != "full" || w[1] == "none")))
    return error = "r0-size takes a tmpfs size (e.g. 1m) and optionally full, or none", false;
  d.r0_size = std::string(w[1]);
  d.r0_full = w.size() == 3;
  return true;
}

// "opt-size SIZE", "sram-size SIZE": the flash and SRAM file systems.
bool line_fs_size(Description& d, const Words& w, std::string_view line, std::string& error) {
  if (!need(w, 2, line, error)) return false;
  if (!tmpfs_size(w[1])) return error = std::string(w[0]) + " takes a tmpfs size (e.g. 16m)", false;
  (w[0] == "opt-size" ? d.opt_size : d.sram_size) = std::string(w[1]);
  return true;
}

// A byte count with an optional k, m or g (powers of 1024).
bool parse_bytes(std::string_view text, std::uint64_t& value) {
  std::uint64_t unit = 1;
  if (!text.empty()) {
    switch (text.back()) {
      case 'k': case 'K': unit = 1ull << 10; break;
      case 'm': case 'M': unit = 1ull << 20; break;
      case 'g': case 'G': unit = 1ull << 30; break;
    }
    // An unknown last letter stays in text, so parse_number refuses it.
    if (unit != 1) text.remove_suffix(1);
  }
  long n = 0;
  if (!parse_number(text, 0, 1L << 40, n)) return false;
  // For example, "4m" gives 4 × 2^20 = 4194304. The total may not pass 2^40, so "2048g" fails even
  // though 2048 alone parses.
  value = static_cast<std::uint64_t>(n) * unit;
  return value <= (1ull << 40);
}

// "memory TOTAL FREE": the physical memory the programs are told of.
bool line_spi_echo(Description& d, const Words& w, std::string_view line, std::string& error) {
  // "spi-echo NODE [off]": the device behind the node answers each transfer
  // with the bytes it received.
  if (w.size() < 2) return need(w, 2, line, error);
  std::string node = node_name(w[1]);
  if ((node != "manufacturer" && node != "reserved") || w.size() > 3 || (w.size() == 3 && w[2] != "off"))
    return error = "spi-echo manufacturer|reserved [off]", false;
  // "off" removes the echo; a two-word line turns it on.
  if (w.size() == 3)
    d.spi_echo.erase(node);
  else
    d.spi_echo[node] = true;
  return true;
}

bool line_memory(Description& d, const Words& w, std::string_view line, std::string& error) {
  if (!need(w, 3, line, error)) return false;
  std::uint64_t total = 0, free_bytes = 0;
  // TOTAL must be above zero and FREE at most TOTAL; both take the units of parse_bytes.
  if (!parse_bytes(w[1], total) || !parse_bytes(w[2], free_bytes) || total == 0 || free_bytes > total)
    return error = "memory TOTAL FREE (bytes, k, m or g; FREE at most TOTAL)", false;
  d.mem_total = total;
  d.mem_free = free_bytes;
  return true;
}

bool line_install(Description& d, const Words& w, std::string_view line, std::string& error) {
  if (!need(w, 2, line, error)) return false;
  d.install_prefix = std::string(w[1]);
  return true;
}

bool line_ro(Description& d, const Words& w, std::string_view line, std::string& error) {
  // need runs first, so w[1] is there before its first character is read.
  if (!need(w, 2, line, error) || w[1].front() != '/') return error = "ro takes an absolute directory", false;
  d.ro_dirs.push_back(std::string(w[1]));
  return true;
}

bool line_preload(Description& d, const Words& w, std::string_view line, std::string& error) {
  if (!need(w, 2, line, error)) return false;
  (w[0] == "preload" ? d.preload_native : d.preload_ppc) = std::string(w[1]);
  return true;
}

// medium usb|nfs DIR|none: the directory the mount stub mounts for it (the
// stick's is also mounted by the hot-plug, media.cpp).
bool line_medium(Description& d, const Words& w, std::string_view line, std::string& error) {
  if (!need(w, 3, line, error)) return false;
  if (w[1] != "usb" && w[1] != "nfs") return error = "medium usb|nfs DIR|none", false;
  if (w[2] != "none" && w[2].front() != '/') return error = "medium takes an absolute directory", false;
  (w[1] == "usb" ? d.medium_usb : d.medium_nfs) = w[2] == "none" ? std::string() : std::string(w[2]);
  return true;
}

bool line_reboot(Description& d, const Words& w, std::string_view line, std::string& error) {
  if (!need(w, 2, line, error) || (w[1] != "end" && w[1] != "return"))
    return error = "reboot end|return", false;
  // With return, the stub-end request answers "ok return" instead of ending the board.
  d.reboot_returns = w[1] == "return";
  return true;
}

// Every kind of line; a new emulator adds its row here and its README line.
constexpr LineKind kLineKinds[] = {
    {"arch", line_arch},
    {"port", line_port},
    {"fio", line_fio},
    {"rtc", line_rtc},
    {"tod", line_tod},
    {"loader", line_loader},
    {"eeprom", line_eeprom},
    {"panel", line_panel},
    {"file", line_file},
    {"fifo", line_file},
    {"value", line_value},
    {"no-port", line_no_port},
    {"no-file", line_no_file},
    {"net", line_net},
    {"stall", line_stall},
    {"mode-fail", line_mode_fail},
    {"route", line_route},
    {"hostname", line_hostname},
    {"r0-size", line_r0_size},
    {"opt-size", line_fs_size},
    {"sram-size", line_fs_size},
    {"memory", line_memory},
    {"spi-echo", line_spi_echo},
    {"install", line_install},
    {"ro", line_ro},
    {"preload", line_preload},
    {"preload-ppc", line_preload},
    {"medium", line_medium},
    {"reboot", line_reboot},
};

}  // namespace

bool apply_line(Description& d, std::string_view line, std::string& error) {
  // A # anywhere starts a comment, including in the middle of a content word.
  std::size_t hash = line.find('#');
  if (hash != std::string_view::npos) line = line.substr(0, hash);
  Words w = words_of(line);
  // Blank and comment-only lines change nothing and succeed.
  if (w.empty()) return true;
  for (const LineKind& k : kLineKinds)
    if (k.key == w[0]) return k.apply(d, w, line, error);
  error = "unknown description line: " + std::string(line);
  return false;
}

bool apply_file(Description& d, const std::string& path, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read board description " + path;
    return false;
  }
  std::string line;
  int number = 0;
  // Processing stops at the first bad line; the lines applied before it stay applied to d.
  while (std::getline(in, line)) {
    ++number;
    if (!apply_line(d, line, error)) {
      // Line numbers count from 1, so the error reads path:N: message.
      error = path + ":" + std::to_string(number) + ": " + error;
      return false;
    }
  }
  return true;
}

}  // namespace board
