// om_dkey: the datakey test. From its menu: check that an inserted key holds
// the test pattern (watching it come and go), show, edit and write the
// network settings on the key, save the controller's eth0 settings to the
// key, and install the key's settings on the controller.
// usage: om_dkey [-c] [-t] [-p]     -c continuous   -t terminal mode   (-p: no effect)
#include <syslog.h>

#include <array>
#include <cstdio>
#include <cstring>

#include "dkey.h"
#include "om/command.h"
#include "om/datakey.h"
#include "om/dk_pattern.h"
#include "om/keys.h"
#include "om/menu.h"
#include "om/nethelp.h"
#include "om/options.h"
#include "om/os.h"
#include "om/screen.h"
#include "om/testframe.h"

const char* opt_string = "ctp";
char prog_name[32] = "om_dkey";

namespace {

constexpr OsTime kHalfSecond = 0x80000080;
constexpr OsTime kPause10s = 0x80000a00;
constexpr OsTime kPause30s = 0x80001e00;
constexpr const char* kKeyDevice = "/dev/datakey";
constexpr const char* kPresenceDevice = "/dev/datakeypresent";
constexpr const char kBlankRow[] = "                                        ";  // 40

constexpr MenuItem kMainItems[] = {
    {1, 2, '1', "Pattern test", nullptr},     {1, 3, '2', "Get IP,mask,gate", nullptr},
    {1, 4, '3', "Set IP,mask,gate", nullptr}, {21, 2, '4', "Save cntlr to key", nullptr},
    {21, 3, '5', "Save key to cntlr", nullptr}, {1, 8, 0, "Enter Selection:", nullptr},
    {0, 0, 0, nullptr, nullptr},
};
constexpr MenuHeader kMainMenu{5, 1, "Datakey Tests", kMainItems};

constexpr MenuItem kShowItems[] = {
    {1, 8, 0, "Any key to exit:", nullptr},
    {0, 0, 0, nullptr, nullptr},
};
constexpr MenuHeader kShowMenu{5, 1, "Get IP", kShowItems};

constexpr MenuItem kEditItems[] = {
    {1, 3, 0, "IP: ", nullptr},          {1, 4, 0, "mask: ", nullptr},       {1, 5, 0, "gateway: ", nullptr},
    {1, 7, '*', "is a '.'", nullptr},    {1, 8, '+', "is a ' '", nullptr},   {14, 7, '-', "next field", nullptr},
    {29, 7, 'A', "Use it", nullptr},     {29, 8, 'B', "Exit", nullptr},      {0, 0, 0, nullptr, nullptr},
};
constexpr MenuHeader kEditMenu{5, 1, "Set IP", kEditItems};

void clear_row(std::uint8_t row) { scr_print_at(0, 1, row, kBlankRow); }

// A line of row 7 under the main menu: cleared first on the panel, printed
// in terminal mode.
void row7(const char* text) {
  if (opt_terminal == 0) clear_row(7);
  scr_show(1, 7, text);
}

// ---- the pattern test ---------------------------------------------------------

bool key_inserted() {
  int fd = -1;
  if (os_open(kPresenceDevice, 0, &fd) != 0) return false;
  std::uint8_t b = 0;
  std::uint32_t n = 1;
  const int error = os_read(fd, &b, &n);
  os_close(fd);
  return error == 0 && n == 1 && b != 0;
}

[[noreturn]] void pattern_failure() {
  syslog(LOG_INFO, "%s", msg_buf.data());
  scr_show(1, 8, msg_buf.data());
  if (opt_terminal == 0) key_wait(opt_continuous, kPause10s);
  test_exit(opt_continuous);
}

// Reads the key's first 128 bytes: how many came. Ends the test on a failure.
std::size_t read_key(std::array<std::uint8_t, DK_PATTERN_SIZE>& data) {
  int fd = -1;
  if (int error = os_open(kKeyDevice, 0, &fd); error != 0) {
    std::snprintf(msg_buf.data(), msg_buf.size(), "Fail: Opening /datakey path: %d", error);
    pattern_failure();
  }
  // A shorter key must not pass on an earlier read's bytes.
  data.fill(0);
  std::uint32_t n = DK_PATTERN_SIZE;
  const int error = os_read(fd, data.data(), &n);
  os_close(fd);
  if (error != 0) {
    std::snprintf(msg_buf.data(), msg_buf.size(), "Fail: Error %d reading datakey", error);
    pattern_failure();
  }
  return n;
}

void show_key(const std::array<std::uint8_t, DK_PATTERN_SIZE>& data, std::size_t delivered, unsigned scroll) {
  if (opt_terminal != 0)
    std::puts("Key inserted...");
  else
    scr_print_at(0, 13, 2, "Inserted    ");
  if (dk_pattern_differences(std::span(data.data(), delivered)) == 0) {
    syslog(LOG_INFO, "Pass: Datakey test pattern match.");
    scr_show(1, 8, opt_terminal != 0 ? "Key matches test pattern" : "Datakey matches test pattern.");
  } else {
    syslog(LOG_INFO, "Fail: Datakey fails test pattern match.");
    scr_show(1, 8, opt_terminal != 0 ? "Key does not match test pattern" : "Datakey fails test pattern match.");
  }
  const unsigned rows = opt_terminal != 0 ? 16 : 4;
  for (unsigned r = 0; r < rows; ++r) {
    const unsigned offset = scroll + 8 * r;
    if (offset >= DK_PATTERN_SIZE) break;
    std::array<char, 41> line{};
    dk_dump_row(data, offset, line);
    scr_show(1, static_cast<std::uint8_t>(4 + r), line.data());
  }
}

void show_not_inserted() {
  syslog(LOG_INFO, "Not Inserted");
  if (opt_terminal != 0) {
    std::puts("Key not inserted...");
    return;
  }
  scr_print_at(0, 13, 2, "Not Inserted");
  scr_print_at(0, 1, 8, "Looking for Datakey...              ");
  for (std::uint8_t row = 4; row <= 7; ++row) scr_print_at(0, 1, row, "                                       ");
}

void pattern_test() {
  const std::uint8_t cycles = opt_continuous != 0 ? 2 : 60;
  std::uint8_t counter = cycles;
  bool first_pass = true, shown = false;
  unsigned scroll = 0;
  if (opt_terminal != 0) {
    std::puts("Start: Datakey Test");
  } else {
    scr_print_at(1, 15, 1, "Datakey Test");
    scr_print_at(0, 1, 2, "Key Status:");
    scr_print_at(0, 1, 3, "Data:");
    scr_print_at(0, 1, 8, "Initializing...");
    sleep_ticks(kHalfSecond);
  }
  std::array<std::uint8_t, DK_PATTERN_SIZE> data{};
  do {
    const bool inserted = key_inserted();
    if (inserted) {
      const std::size_t delivered = read_key(data);
      if (first_pass || !shown) {
        first_pass = false;
        shown = true;
        counter = cycles;
        show_key(data, delivered, scroll);
      }
    } else if (first_pass || shown) {
      first_pass = shown = false;
      counter = cycles;
      scroll = 0;
      show_not_inserted();
    }
    const KeyCode key = key_wait(opt_continuous, kHalfSecond);
    if (key == KEY_TIMEOUT || key >= 128) {
      // nothing
    } else if (key == KEY_UP || key == KEY_DOWN) {
      if (key == KEY_UP && scroll != 0) scroll -= 8;
      if (key == KEY_DOWN && scroll < 96) scroll += 8;
      counter = cycles;
      shown = false;  // shown again at the new offset
    } else {
      std::fprintf(stderr, "key = %d", key);
      counter = 1;
    }
  } while (--counter != 0);
}

// ---- the network settings -------------------------------------------------------

void show_settings() {
  menu_draw(&kShowMenu, opt_terminal);
  std::uint32_t a = 0, m = 0, g = 0;
  if (dk_read(&a, &m, &g) == 0) {
    const struct {
      std::uint8_t row;
      const char* label;
      std::uint32_t value;
    } lines[] = {{3, "IP:       ", a}, {4, "mask:     ", m}, {5, "gateway:  ", g}};
    for (const auto& l : lines) {
      std::array<char, 16> quad{};
      net_format_address(l.value, quad);
      std::snprintf(msg_buf.data(), msg_buf.size(), "%s%s", l.label, quad.data());
      scr_show(1, l.row, msg_buf.data());
    }
    if (opt_terminal == 0) scr_goto(18, 8);
  } else {
    scr_show(1, 2, "Error: No datakey or bad crc");
  }
  key_wait(0, kPause30s);
}

// The three fields as addresses; false when any is not a dotted quad.
bool parse_fields(const std::array<DkField, 3>& fields, std::array<std::uint32_t, 3>& out) {
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (!net_parse_address(dk_field_text(fields[i]).data(), &out[i])) return false;
  return true;
}

void edit_settings() {
  std::array<DkField, 3> fields = {dk_field_zero(), dk_field_zero(), dk_field_zero()};
  std::uint32_t a = 0, m = 0, g = 0;
  if (dk_read(&a, &m, &g) == 0) fields = {dk_field_of(a), dk_field_of(m), dk_field_of(g)};
  std::size_t current = 0;
  menu_draw(&kEditMenu, opt_terminal);
  for (;;) {
    // The editor draws with cursor positioning in terminal mode too.
    // The rest of the row only: blanks past column 40 would run on into the
    // next row's label.
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const auto row = static_cast<std::uint8_t>(3 + i);
      scr_print_at(0, 11, row, kBlankRow + 10);
      scr_print_at(0, 11, row, fields[i].data());
    }
    scr_goto(26, static_cast<std::uint8_t>(current + 3));
    const KeyCode key = key_wait(opt_continuous, kPause30s);
    clear_row(6);
    if (key == 'A' || key == 'a') {
      scr_print_at(0, 1, 6, "working...");
      std::array<std::uint32_t, 3> addr{};
      if (!parse_fields(fields, addr))
        scr_print_at(0, 1, 6, "Error: bad address");
      else
        scr_print_at(0, 1, 6, dk_write(&addr[0], &addr[1], &addr[2]) == 0 ? "done..." : "Error: No datakey");
    } else if (key == 'B' || key == 'b' || key == KEY_TIMEOUT) {
      return;
    } else if (key >= '0' && key <= '9') {
      dk_field_push(fields[current], static_cast<char>(key));
    } else if (key == '*') {
      dk_field_push(fields[current], '.');
    } else if (key == '+') {
      dk_field_push(fields[current], ' ');
    } else if (key == '-') {
      current = (current + 1) % fields.size();
    } else {
      scr_show(1, 6, "Invalid Selection");
    }
  }
}

// Key 4: the controller's eth0 settings onto the key.
void controller_to_key() {
  std::array<char, 32> text[3] = {};
  std::array<std::uint32_t, 3> addr{};
  if (if_get_addr(if_eth0, text[0].data(), text[1].data(), text[2].data()) != 0 ||
      !net_parse_address(text[0].data(), &addr[0]) || !net_parse_address(text[1].data(), &addr[1]) ||
      !net_parse_address(text[2].data(), &addr[2])) {
    row7("Bad network info");
    return;
  }
  row7("working...");
  if (dk_write(&addr[0], &addr[1], &addr[2]) == 0)
    row7("Saved to datakey");
  else
    row7(opt_terminal != 0 ? "No dataKey found" : "No datakey found");
}

// Key 5: the key's settings onto the controller: the interfaces file for
// the next start, eth0's address and netmask at once.
void key_to_controller() {
  std::uint32_t a = 0, m = 0, g = 0;
  if (dk_read(&a, &m, &g) != 0) {
    row7(opt_terminal != 0 ? "No dataKey found" : "No datakey found");
    return;
  }
  std::array<char, 16> address{}, netmask{}, gateway{};
  net_format_address(a, address);
  net_format_address(m, netmask);
  net_format_address(g, gateway);
  if (intf_write(if_eth0, address.data(), netmask.data(), gateway.data()) != 0) {
    row7("Bad intf");
    return;
  }
  // The addresses come from the record's 32-bit values, formatted here, and
  // travel as arguments of their own: nothing on the key reaches a shell.
  CmdRun quiet{};
  quiet.out = CmdOutput::discard;
  cmd_run({"mount", "-n", "-o", "remount,rw", "/"}, &quiet);
  cmd_run({"cp", "-f", "/r0/intf", "/etc/network/interfaces"}, &quiet);
  cmd_run({"mount", "-n", "-o", "remount,ro", "/"}, &quiet);
  cmd_run({"ifconfig", if_eth0, address.data(), "netmask", netmask.data()}, &quiet);
  row7("Saved to controller");
}

}  // namespace

int main(int argc, char** argv) {
  opt_parse(argc, argv);
  os_intercept(alarm_handler);
  menu_draw(&kMainMenu, opt_terminal);
  for (;;) {
    // The full 30 s, continuous or not.
    const KeyCode key = key_wait(0, kPause30s);
    if (opt_terminal == 0) clear_row(7);
    if (key == '1') {
      pattern_test();
      menu_draw(&kMainMenu, opt_terminal);
    } else if (key == '2') {
      show_settings();
      menu_draw(&kMainMenu, opt_terminal);
    } else if (key == '3') {
      edit_settings();
      menu_draw(&kMainMenu, opt_terminal);
    } else if (key == '4') {
      controller_to_key();
    } else if (key == '5') {
      key_to_controller();
    } else {
      break;
    }
    if (opt_terminal == 0) scr_goto(18, 8);
  }
  test_exit(opt_continuous);
}
