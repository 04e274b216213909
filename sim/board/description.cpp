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

std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  while (!line.empty()) {
    std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    line.remove_prefix(start);
    std::size_t end = line.find_first_of(" \t");
    words.push_back(line.substr(0, end));
    line = end == std::string_view::npos ? std::string_view{} : line.substr(end);
  }
  return words;
}

bool parse_number(std::string_view text, long min, long max, long& value) {
  if (text.empty() || text.size() > 12) return false;
  std::string s(text);
  char* end = nullptr;
  long v = strtol(s.c_str(), &end, 0);
  if (*end != '\0' || v < min || v > max) return false;
  value = v;
  return true;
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
  std::string_view top = node.substr(0, node.find('/'));
  for (std::string_view own : {"null", "zero", "full", "random", "urandom", "tty", "ptmx", "pts", "shm",
                               "log", "fd", "stdin", "stdout", "stderr", "sci"})
    if (top == own) return true;
  return known_serial(node);
}

}  // namespace

std::string node_name(std::string_view node) {
  if (node.starts_with("/dev/")) node.remove_prefix(5);
  return std::string(node);
}

Description default_description() {
  Description d;
  for (auto n : kSerialNodes) {
    if (n == kPanelFallbackNode) continue;  // the panel's serial port
    d.ports.push_back(PortSetup{std::string(n), Attach::none, {}});
  }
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
  };
  d.fio.fitted = false;
  return d;
}

bool parse_attach(std::string_view how, Attach& kind, std::string& arg, std::string& error) {
  auto w = words_of(how);
  arg.clear();
  if (w.size() == 1 && w[0] == "none") {
    kind = Attach::none;
  } else if (w.size() == 1 && (w[0] == "loopback" || w[0] == "loop")) {
    kind = Attach::loopback;
  } else if (w.size() == 1 && w[0] == "peer") {
    kind = Attach::peer;
  } else if (w.size() == 2 && w[0] == "cable") {
    kind = Attach::cable;
    arg = node_name(w[1]);
    if (!program_port(arg)) {
      error = "cable to an unknown port: " + std::string(w[1]);
      return false;
    }
  } else if (w.size() == 2 && w[0] == "device") {
    kind = Attach::device;
    arg = std::string(w[1]);
  } else {
    error = "attachment must be none, loopback, cable PORT, peer or device NAME";
    return false;
  }
  return true;
}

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
    if (!parse_number(rest, 0, 64L << 20, n)) {
      error = "bad size in " + std::string(spec);
      return false;
    }
    out.assign(static_cast<std::size_t>(n), static_cast<char>(fill));
    return true;
  }
  if (spec.starts_with("path:")) {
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

bool apply_line(Description& d, std::string_view line, std::string& error) {
  std::size_t hash = line.find('#');
  if (hash != std::string_view::npos) line = line.substr(0, hash);
  auto w = words_of(line);
  if (w.empty()) return true;
  std::string_view key = w[0];
  auto need = [&](std::size_t n) {
    if (w.size() == n) return true;
    error = "wrong number of words in: " + std::string(line);
    return false;
  };
  if (key == "arch") {
    if (!need(2)) return false;
    if (w[1] == "native") d.arch = Arch::native;
    else if (w[1] == "ppc") d.arch = Arch::ppc;
    else return error = "arch must be native or ppc", false;
  } else if (key == "port") {
    if (w.size() < 3) return need(3);
    std::string node = node_name(w[1]);
    if (!program_port(node)) {
      error = "not a serial port of the board: " + std::string(w[1]);
      return false;
    }
    auto at = static_cast<std::size_t>(w[2].data() - line.data());
    PortSetup s{node, Attach::none, {}};
    if (!parse_attach(line.substr(at), s.attach, s.arg, error)) return false;
    for (auto& p : d.ports)
      if (p.node == node) p = s;
  } else if (key == "fio") {
    // "fio none | TYPE [serial|spi|both] | second TYPE|none | fault KIND [N,...]":
    // the module owns /dev/sp5s from here on.
    auto at = w.size() > 1 ? static_cast<std::size_t>(w[1].data() - line.data()) : line.size();
    if (!fiosim::module_config_line(d.fio, line.substr(at), error)) return false;
    for (auto& p : d.ports)
      if (p.node == "sp5s") p = PortSetup{p.node, Attach::device, "fio"};
  } else if (key == "panel") {
    if (!need(3)) return false;
    long n = 0;
    if (w[1] == "type" && w[2].size() == 1) {
      d.panel.type = w[2][0];
    } else if (w[1] == "rows" && parse_number(w[2], 1, panel::kMaxRows, n)) {
      d.panel.rows = static_cast<int>(n);
    } else if (w[1] == "keys" && (w[2] == "single-byte" || w[2] == "escape")) {
      d.panel.single_byte_keys = w[2] == "single-byte";
    } else if (w[1] == "aux" && (w[2] == "on" || w[2] == "off")) {
      d.panel.aux_switch = w[2] == "on" ? 'h' : 'l';
    } else if (w[1] == "backlight-timeout" && parse_number(w[2], 0, 63, n)) {
      d.panel.backlight_timeout = static_cast<int>(n);
    } else if (w[1] == "display" && (w[2] == "sci" || w[2] == "none")) {
      d.panel_display = w[2] == "sci";
    } else {
      error = "panel type C | rows N | keys single-byte|escape | aux on|off | backlight-timeout N"
              " | display sci|none";
      return false;
    }
  } else if (key == "file" || key == "fifo") {
    if (w.size() < 3) return need(3);
    FileSetup f;
    f.node = node_name(w[1]);
    if (!valid_node(f.node) || board_owned(f.node)) {
      error = "bad node name: " + std::string(w[1]);
      return false;
    }
    for (std::size_t i = 2; i < w.size(); ++i) {
      std::string c;
      if (!parse_content(w[i], c, error)) return false;
      f.contents.push_back(c);
    }
    f.sequence = key == "fifo" || f.contents.size() > 1;
    bool replaced = false;
    for (auto& old : d.files)
      if (old.node == f.node) old = f, replaced = true;
    if (!replaced) d.files.push_back(f);
  } else if (key == "no-port") {
    // A controller without this port: no node at all.
    if (!need(2)) return false;
    std::string node = node_name(w[1]);
    if (!program_port(node)) {
      error = "not a serial port of the board: " + std::string(w[1]);
      return false;
    }
    std::erase_if(d.ports, [&](const PortSetup& p) { return p.node == node; });
  } else if (key == "no-file") {
    if (!need(2)) return false;
    std::string node = node_name(w[1]);
    std::erase_if(d.files, [&](const FileSetup& f) { return f.node == node; });
  } else if (key == "net") {
    if (!need(3)) return false;
    if (w[1] != "eth0" && w[1] != "eth1") return error = "net eth0|eth1 ADDRESS/PREFIX", false;
    if (w[2].find('/') == std::string_view::npos ||
        w[2].find_first_not_of("0123456789./") != std::string_view::npos)
      return error = "address must be ADDRESS/PREFIX", false;
    d.addresses.push_back({std::string(w[1]), std::string(w[2])});
  } else if (key == "route") {
    if (!need(3) || w[1] != "default") return error = "route default GATEWAY", false;
    if (w[2].find_first_not_of("0123456789.") != std::string_view::npos)
      return error = "gateway must be an IPv4 address", false;
    d.default_route = std::string(w[2]);
  } else if (key == "hostname") {
    if (!need(2)) return false;
    d.hostname = std::string(w[1]);
  } else if (key == "r0-size") {
    if (!need(2)) return false;
    if (w[1].find_first_not_of("0123456789kmgKMG") != std::string_view::npos)
      return error = "r0-size takes a tmpfs size (e.g. 1m)", false;
    d.r0_size = std::string(w[1]);
  } else if (key == "install") {
    if (!need(2)) return false;
    d.install_prefix = std::string(w[1]);
  } else if (key == "ro") {
    if (!need(2) || w[1].front() != '/') return error = "ro takes an absolute directory", false;
    d.ro_dirs.push_back(std::string(w[1]));
  } else if (key == "preload") {
    if (!need(2)) return false;
    d.preload_native = std::string(w[1]);
  } else if (key == "preload-ppc") {
    if (!need(2)) return false;
    d.preload_ppc = std::string(w[1]);
  } else {
    error = "unknown description line: " + std::string(line);
    return false;
  }
  return true;
}

bool apply_file(Description& d, const std::string& path, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read board description " + path;
    return false;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!apply_line(d, line, error)) {
      error = path + ":" + std::to_string(number) + ": " + error;
      return false;
    }
  }
  return true;
}

}  // namespace board
