// Network settings: address entry, interface listing and control, and the
// interfaces and hosts files.
#include "netset.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "om/command.h"
#include "om/nethelp.h"
#include "om/options.h"
#include "om/os.h"
#include "om/screen.h"

namespace {

// The key wait of the entry screens, the start/stop screens and screen_menu.
constexpr OsTime kWait30s = 0x80001e00;

// Holds the items of the entry screen shared by edit_ip_value and edit_digit_value. Their keys are
// handled in those loops, not by a common loop.
constexpr MenuItem kEntryItems[] = {
    {1, 2, 0, "enter IP value        ", nullptr},
    {1, 6, '*', "is a '.'", nullptr},
    {1, 7, '+', "is a ' '", nullptr},
    {21, 7, 'B', "Forget it     ", nullptr},
    {21, 6, 'A', "Use it        ", nullptr},
    {1, 8, 0, "Enter Selection: ", nullptr},
    {0, 0, 0, nullptr, nullptr},
};
// The menu of the start/stop screens; start_stop_screen reads the key that ends them.
constexpr MenuItem kAnyKeyItems[] = {
    {1, 8, 0, "Any key to exit:", nullptr},
    {0, 0, 0, nullptr, nullptr},
};
constexpr MenuItem kStartStopItems[] = {
    {1, 2, '1', "Start port", nullptr},
    {1, 3, '2', "Stop port", nullptr},
    {1, 8, 0, "Enter Selection: ", nullptr},
    {0, 0, 0, nullptr, nullptr},
};
constexpr MenuHeader kStartIpMenu{5, 1, "Start IP", kAnyKeyItems};
constexpr MenuHeader kStopIpMenu{5, 1, "Stop IP", kAnyKeyItems};

// Written over row 7 after every key in screen_menu, clearing what an earlier screen left there.
constexpr char kBlanks40[] = "                                        ";

// Copies at most 30 characters and ends the text there.
void copy_out(char* text, const char* from) {
  std::strncpy(text, from, 30);
  text[30] = '\0';
}

// Pushes one character into the window from the right.
void shift_in(char* window, std::size_t length, char c) {
  // An empty window is left alone, since length - 1 would wrap below zero.
  if (length == 0) return;
  // For example, window "  10" with length 4 and c '5' becomes " 105": the leftmost character
  // drops out.
  std::memmove(window, window + 1, length - 1);
  window[length - 1] = c;
}

bool is_digit(KeyCode key) { return key >= '0' && key <= '9'; }

// Draws the screen, runs ifconfig with the interface and "up" or "down", and shows "done..." on
// row 6 whatever ifconfig returned. It then waits for a key, ignoring continuous mode, and returns
// that key or KEY_TIMEOUT.
KeyCode start_stop_screen(const MenuHeader& menu, const char* interface, const char* how) {
  menu_draw(&menu, opt_terminal);
  cmd_run({"ifconfig", interface, how});
  scr_print_at(0, 1, 6, "done...");
  return key_wait(0, kWait30s);
}

// out needs 80 bytes. The name is cut to 10 characters and each byte becomes two hex digits: bytes
// 0 to 5 give "eth0=00:01:02:03:04:05".
void format_mac(char* out, const char* name, const unsigned char* b) {
  std::snprintf(out, 80, "%.10s=%2.2x:%2.2x:%2.2x:%2.2x:%2.2x:%2.2x", name, b[0], b[1], b[2], b[3],
                b[4], b[5]);
}

void format_ip(char* out, const char* name, int sock, ifreq& req) {
  unsigned char b[4] = {0, 0, 0, 0};
  if (ioctl(sock, SIOCGIFADDR, &req) == 0) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&req.ifr_addr);
    std::memcpy(b, &in->sin_addr.s_addr, 4);  // network order: the first byte first
  }
  std::snprintf(out, 80, "%.10s=%3.3d.%3.3d.%3.3d.%3.3d", name, b[0], b[1], b[2], b[3]);
}

// Blanks of a value are no part of it as a command argument.
std::string trimmed(const char* value) {
  // A null value is treated as empty.
  std::string_view v = value != nullptr ? value : "";
  auto first = v.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  auto last = v.find_last_not_of(' ');
  return std::string(v.substr(first, last - first + 1));
}

// Writes text into path whole: false when it could not be created, a write
// fell short or the close reported an error.
bool write_whole(const char* path, const std::string& text) {
  // The file is truncated on open, so nothing of a longer earlier content survives.
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    // An interrupted write is retried. A zero or failed write stops the loop, and the shortfall
    // makes the result false.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // fsync is tried only when every byte went out. close runs in every case, and its failure also
  // makes the result false.
  bool ok = done == text.size() && fsync(fd) == 0;
  return close(fd) == 0 && ok;
}

// Appends to text without clearing it. Returns false when the file cannot be opened or a read
// fails.
bool read_whole(const char* path, std::string& text) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  char buf[1024];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  bool ok = std::ferror(f) == 0;
  std::fclose(f);
  return ok;
}

}  // namespace

const MenuHeader logging_entry_menu{5, 1, "Internet Logging Server Entry", kEntryItems};
const MenuHeader eth0_start_stop_menu_header{10, 1, "     Start/Stop Port 1", kStartStopItems};

void cut_first_word(char* text) {
  char* p = text;
  while (*p == ' ') ++p;
  while (*p != '\0' && *p != ' ') ++p;
  *p = '\0';
}

// Returns 0 when 'A' stores the window in text. It returns 1 on 'B', which puts back the padded
// old value, or on timeout, which leaves text as it came. cut_first_word runs in all three cases.
int edit_ip_value(char* text) {
  std::array<char, 30> old{};
  // Keeps at most 28 characters; the zeroed array guarantees a terminator.
  std::strncpy(old.data(), text, 28);
  std::size_t length = std::strlen(old.data());
  while (length < 24) old[length++] = ' ';
  old[length] = '\0';
  // Each typed key pushes into this copy from the right, so the old text leaves one character per
  // key. Typing "1*2" into an all-blank window gives 21 blanks and then "1.2".
  std::array<char, 30> edit = old;
  int result = 1;
  for (;;) {
    menu_draw(&logging_entry_menu, opt_terminal);
    if (opt_terminal != 0) {
      // The terminal shows only the window; the panel shows the old value on row 4 and the window
      // on row 5.
      std::puts(edit.data());
    } else {
      scr_print_at(0, 1, 4, old.data());
      scr_print_at(0, 1, 5, edit.data());
    }
    std::fflush(stdout);
    KeyCode key = key_wait(opt_continuous, kWait30s);
    if (key == 'A' || key == 'a') {
      // text receives up to 30 characters, so it must hold 31 bytes.
      copy_out(text, edit.data());
      result = 0;
      break;
    }
    if (key == 'B' || key == 'b') {
      copy_out(text, old.data());
      break;
    }
    if (key == KEY_TIMEOUT) break;
    if (is_digit(key)) {
      shift_in(edit.data(), length, static_cast<char>(key));
    } else if (key == '*') {
      shift_in(edit.data(), length, '.');
    } else if (key == '+') {
      shift_in(edit.data(), length, ' ');
    } else {
      scr_show(1, 8, "Invalid Selection");
    }
  }
  cut_first_word(text);
  return result;
}

// A 28-blank window takes digits only and is shown on row 4. 'A' returns 0, 'B' empties text and
// returns 1, and a timeout returns 1 with text as it came. text is then cut to its first word.
int edit_digit_value(char* text) {
  std::array<char, 29> field{};
  std::fill_n(field.begin(), 28, ' ');
  int result = 1;
  for (;;) {
    menu_draw(&logging_entry_menu, opt_terminal);
    scr_show(1, 4, field.data());
    std::fflush(stdout);
    KeyCode key = key_wait(opt_continuous, kWait30s);
    if (key == 'A' || key == 'a') {
      result = 0;
      break;
    }
    if (key == 'B' || key == 'b') {
      text[0] = '\0';
      break;
    }
    if (key == KEY_TIMEOUT) break;
    if (is_digit(key)) {
      shift_in(field.data(), 28, static_cast<char>(key));
    } else {
      scr_show(1, 8, "Invalid Selection");
    }
  }
  cut_first_word(text);
  return result;
}

int get_interface_addresses(char* mac1, char* ip1, char* mac2, char* ip2) {
  mac1[0] = ip1[0] = mac2[0] = ip2[0] = '\0';
  // The socket serves only as a handle for the interface ioctls.
  int sock = socket(AF_INET, SOCK_DGRAM, 0);
  if (sock < 0) return -1;
  std::array<ifreq, 20> list{};
  ifconf conf{};
  // Gives room for 20 entries; on return ifc_len holds the bytes actually used.
  conf.ifc_len = static_cast<int>(sizeof list);
  conf.ifc_req = list.data();
  if (ioctl(sock, SIOCGIFCONF, &conf) != 0) {
    close(sock);
    return -1;
  }
  const std::size_t entries = static_cast<std::size_t>(conf.ifc_len) / sizeof(ifreq);
  // With more than six entries the call fails, leaving all four outputs empty.
  if (entries > 6) {
    close(sock);
    return -1;
  }
  int counted = 0;
  for (std::size_t i = 0; i < entries; ++i) {
    ifreq req{};
    std::memcpy(req.ifr_name, list[i].ifr_name, IFNAMSIZ);
    req.ifr_name[IFNAMSIZ - 1] = '\0';
    // Skips loopback interfaces and any whose flags cannot be read.
    if (ioctl(sock, SIOCGIFFLAGS, &req) != 0 || (req.ifr_flags & IFF_LOOPBACK) != 0) continue;
    if (ioctl(sock, SIOCGIFHWADDR, &req) != 0) continue;
    ++counted;
    // Only the first two interfaces with a hardware address are written, into the first and then
    // the second pair. Outputs need 80 bytes each.
    if (counted > 2) continue;
    char* mac = counted == 1 ? mac1 : mac2;
    char* ip = counted == 1 ? ip1 : ip2;
    format_mac(mac, req.ifr_name, reinterpret_cast<const unsigned char*>(req.ifr_hwaddr.sa_data));
    format_ip(ip, req.ifr_name, sock, req);
  }
  close(sock);
  // Returns 0 when at least one interface was found, else -1.
  return counted > 0 ? 0 : -1;
}

// Each returns the key that start_stop_screen read. Both start screens share kStartIpMenu, and
// both stop screens share kStopIpMenu.
KeyCode eth0_start() { return start_stop_screen(kStartIpMenu, "eth0", "up"); }
KeyCode eth0_stop() { return start_stop_screen(kStopIpMenu, "eth0", "down"); }
KeyCode eth1_start() { return start_stop_screen(kStartIpMenu, "eth1", "up"); }
KeyCode eth1_stop() { return start_stop_screen(kStopIpMenu, "eth1", "down"); }

// Runs screens until a key matches none or 30 s pass with no key. Among duplicate keys, the last
// match wins.
void screen_menu(const MenuHeader& menu, std::span<const ScreenKey> screens) {
  menu_draw(&menu, opt_terminal);
  for (;;) {
    std::fflush(stdout);
    KeyCode key = key_wait(0, kWait30s);
    scr_print_at(0, 1, 7, kBlanks40);
    if (key == KEY_TIMEOUT) return;
    const ScreenKey* hit = nullptr;
    for (const ScreenKey& s : screens)
      if (s.key == key) hit = &s;
    if (hit != nullptr) {
      hit->run();
      menu_draw(&menu, opt_terminal);
    }
    // The cursor goes back to the prompt spot on both paths, before leaving too.
    scr_goto(18, 8);
    if (hit == nullptr) return;
  }
}

void eth0_start_stop_menu() {
  // The lambdas discard the key each screen returns.
  static constexpr ScreenKey kScreens[] = {{'1', [] { eth0_start(); }}, {'2', [] { eth0_stop(); }}};
  screen_menu(eth0_start_stop_menu_header, kScreens);
}

// Returns false and leaves field untouched when /r0/intf has no line for key.
bool intf_file_value(const char* key, char* field) {
  char line[32] = {};
  if (cfg_get_line("/r0/intf", key, line) != 0) return false;
  intf_value_of_line(line, key, field);
  return true;
}

// Calls intf_write for eth0 with no new values before reading /r0/intf. Without a line it falls
// back to logging_host_default.
void intf_current_value(const char* key, char* field) {
  intf_write(if_eth0, nullptr, nullptr, nullptr);
  if (!intf_file_value(key, field)) copy_out(field, logging_host_default);
}

void intf_value_of_line(const char* line, const char* key, char* field) {
  // The first word, or the one after the key word.
  const char* p = line;
  while (*p == ' ') ++p;
  if (std::strncmp(p, key, 7) == 0) {
    while (*p != '\0' && *p != ' ') ++p;
    while (*p == ' ') ++p;
  }
  // With no word after the key, field gets logging_host_default.
  if (*p == '\0') {
    copy_out(field, logging_host_default);
    return;
  }
  std::size_t n = 0;
  // Copying stops at the first character that is not a digit or dot, or after 30 characters, so
  // field needs 31 bytes.
  while (n < 30 && ((p[n] >= '0' && p[n] <= '9') || p[n] == '.')) {
    field[n] = p[n];
    ++n;
  }
  field[n] = '\0';
}

// Copies only when /r0/interfaces is absent, so the first copy taken is never overwritten.
void backup_interfaces_once() {
  struct stat st {};
  if (stat("/r0/interfaces", &st) != 0)
    cmd_run({"cp", "-f", "/etc/network/interfaces", "/r0/interfaces"});
}

// Writes the stanza to /r0/intf, then on success copies it over /etc/network/interfaces. It fills
// eth0_netmask when asked, then runs the live commands. Returns whether the write succeeded.
bool commit_interfaces(const char* interface, const char* address, const char* netmask,
                       const char* gateway, std::span<const LiveCommand> live,
                       std::array<char, 16>* eth0_netmask) {
  remount_root(true);
  const bool written = intf_write(interface, address, netmask, gateway) == 0;
  if (written) {
    backup_interfaces_once();
    cmd_run({"cp", "-f", "/r0/intf", "/etc/network/interfaces"});
    if (eth0_netmask != nullptr) {
      // eth0's stanza comes first in the file: its netmask line is the first.
      // What is no address leaves the value empty.
      char field[kEditText] = {};
      // Cleared first, so an unreadable netmask leaves an empty string.
      eth0_netmask->fill('\0');
      if (intf_file_value("netmask", field)) normalised_address(field, *eth0_netmask);
    }
    // A command with any empty argument is skipped whole. An empty eth0 netmask skips the
    // ifconfig. An empty old gateway skips "route del", but "route add" still runs.
    for (const LiveCommand& c : live) {
      std::size_t n = 0;
      bool empty_value = false;
      while (n < c.argv.size() && c.argv[n] != nullptr) {
        if (c.argv[n][0] == '\0') empty_value = true;
        ++n;
      }
      if (!empty_value && n > 0) cmd_run(std::span<const char* const>(c.argv.data(), n));
    }
  }
  remount_root(false);
  return written;
}

// On false, out is left unchanged.
bool normalised_address(const char* text, std::array<char, 16>& out) {
  std::uint32_t address = 0;
  if (!net_parse_address(trimmed(text), &address)) return false;
  net_format_address(address, out);
  return true;
}

void show_net_edit(NetEdit result, std::uint8_t col, std::uint8_t row) {
  // Only bad_address puts anything on the screen.
  if (result == NetEdit::bad_address) scr_show(col, row, net_bad_address_text);
}

namespace {

NetEdit committed(bool written) { return written ? NetEdit::committed : NetEdit::not_written; }

}  // namespace

// A typed value goes nowhere unless it is an address: the system's own
// readers take "010" as octal and a lone "0" as an address to set.
// The live change carries the netmask the file keeps: given an address
// alone, the kernel would give it its class's mask (255.0.0.0 for 10.x) and
// the interface would no longer be what the file says.
NetEdit commit_eth0_address(const char* address) {
  // mask starts empty. commit_interfaces fills it from the file before running the live commands,
  // and live holds its address, so ifconfig receives the stored netmask.
  std::array<char, 16> a{}, mask{};
  if (!normalised_address(address, a)) return NetEdit::bad_address;
  const LiveCommand live[] = {{{"/sbin/ifconfig", "eth0", a.data(), "netmask", mask.data()}}};
  return committed(commit_interfaces(if_eth0, a.data(), nullptr, nullptr, live, &mask));
}

NetEdit commit_eth0_gateway(const char* old_gateway, const char* gateway) {
  std::array<char, 16> now{};
  if (!normalised_address(gateway, now)) return NetEdit::bad_address;
  // The old gateway comes from the interfaces file, as the route was made.
  std::string was = trimmed(old_gateway);
  // Lists del before add. An empty old gateway drops only the del.
  const LiveCommand live[] = {
      {{"/sbin/route", "del", "default", "gw", was.c_str(), "dev", "eth0"}},
      {{"/sbin/route", "add", "default", "gw", now.data(), "dev", "eth0"}},
  };
  return committed(commit_interfaces(if_eth0, nullptr, nullptr, now.data(), live));
}

NetEdit commit_eth0_netmask(const char* netmask) {
  std::array<char, 16> m{};
  if (!normalised_address(netmask, m)) return NetEdit::bad_address;
  const LiveCommand live[] = {{{"ifconfig", "eth0", "netmask", m.data()}}};
  return committed(commit_interfaces(if_eth0, nullptr, m.data(), nullptr, live));
}

// Both texts must be addresses. The gateway is passed to the file as typed and is not part of the
// live command.
NetEdit commit_eth1(const char* address, const char* netmask, const char* gateway) {
  std::array<char, 16> a{}, m{};
  if (!normalised_address(address, a) || !normalised_address(netmask, m)) return NetEdit::bad_address;
  const LiveCommand live[] = {{{"ifconfig", "eth1", a.data(), "netmask", m.data()}}};
  return committed(commit_interfaces(if_eth1, a.data(), m.data(), gateway, live));
}

std::string hosts_with_logging_host(std::string_view hosts, std::string_view value) {
  std::string out;
  std::size_t at = 0;
  while (at < hosts.size()) {
    std::size_t end = hosts.find('\n', at);
    std::size_t next = end == std::string_view::npos ? hosts.size() : end + 1;
    std::string_view line = hosts.substr(at, next - at);
    if (line.find("tovlogger") == std::string_view::npos) out.append(line);
    at = next;
  }
  if (!value.empty()) {
    // Adds a newline when the last kept line lacks one, so the new entry starts on its own line.
    if (!out.empty() && out.back() != '\n') out += '\n';
    out.append(value);
    out += " tovlogger\n";
  }
  return out;
}

void logging_host_of_line(char* line, char* field) {
  // Hosts files separate their fields with blanks or tabs.
  const char* separators = " \t\r\n";
  char* save = nullptr;
  // strtok_r writes terminators into line.
  char* first = strtok_r(line, separators, &save);
  char* word = first;
  // A first word shorter than six characters is passed over for the second. With no word at all,
  // field becomes empty.
  if (first != nullptr && std::strlen(first) < 6) word = strtok_r(nullptr, separators, &save);
  copy_out(field, word != nullptr ? word : "");
}

// Only an address is written: a window cleared to blanks would leave a line
// that begins with "tovlogger" and names no host to forward to.
NetEdit set_logging_host() {
  char field[kEditText] = {};
  char line[32] = {};
  // The current entry from /etc/hosts is the starting value; without one, logging_host_default is.
  if (cfg_get_line("/etc/hosts", "tovlogger", line) == 0)
    logging_host_of_line(line, field);
  else
    copy_out(field, logging_host_default);
  // 'B' or a timeout leaves the hosts file untouched.
  if (edit_ip_value(field) != 0) return NetEdit::declined;
  std::array<char, 16> address{};
  if (!normalised_address(field, address)) return NetEdit::bad_address;

  remount_root(true);
  std::string hosts;
  // The new text goes to /opt/hosts first and is copied over /etc/hosts only when complete. A
  // failed read or write leaves /etc/hosts as it was.
  bool written = read_whole("/etc/hosts", hosts) &&
                 write_whole("/opt/hosts", hosts_with_logging_host(hosts, address.data()));
  if (written) cmd_run({"cp", "-f", "/opt/hosts", "/etc/hosts"});
  remount_root(false);
  return written ? NetEdit::committed : NetEdit::not_written;
}

// Remounts the root file system read-write when writable is true, else read-only.
void remount_root(bool writable) {
  cmd_run({"mount", "-n", "-o", writable ? "remount,rw" : "remount,ro", "/"});
}
