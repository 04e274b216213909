// The Ethernet screens.
#include "ethernet.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <span>
#include <sys/stat.h>

#include "netset.h"
#include "om/command.h"
#include "om/datakey.h"
#include "om/nethelp.h"
#include "om/options.h"
#include "om/screen.h"

namespace {

// Time limit handed to key_wait by both eth0 menus and the eth1 screens; a KEY_TIMEOUT after it
// leaves the eth0 menus and the eth1 editor.
constexpr OsTime kWait30s = 0x80001e00;
// Clears the status row 6 of the eth1 editor from column 1 before each key's message.
constexpr char kBlanks40[] = "                                        ";
// From column 11 to the end of a 40-column row.
constexpr char kBlanks30[] = "                              ";
constexpr std::size_t kFieldLength = 15;

// Each menu list ends with an empty entry; entries with key 0, like the prompt, are text only and
// select nothing.
constexpr MenuItem kEthernetItems[] = {
    {1, 2, '1', "Port 1", nullptr},
    {1, 3, '2', "Port 2", nullptr},
    {1, 8, 0, "Enter Selection: ", nullptr},
    {0, 0, 0, nullptr, nullptr},
};
// The keys here are the ones eth0_port_menu's switch handles; '9' opens the settings menu below.
constexpr MenuItem kEth0PortItems[] = {
    {1, 2, '1', "Show  MAC Addrs", nullptr},
    {21, 2, '2', "Show  IP  Addrs", nullptr},
    {1, 3, '3', "Enter tovlogger", nullptr},
    {21, 3, '4', "Change IP Addrs", nullptr},
    {1, 6, 'A', "Set to DHCP      ", nullptr},
    {1, 7, 'B', "Rstr orig IP     ", nullptr},
    {21, 7, '0', "Previous Menu", nullptr},
    {21, 6, '9', "More            ", nullptr},
    {1, 8, 0, "Enter Selection: ", nullptr},
    {0, 0, 0, nullptr, nullptr},
};
// Keys '1' to '6' and '0' match the cases of eth0_settings_menu.
constexpr MenuItem kEth0SettingsItems[] = {
    {1, 2, '1', "Read Net Datakey", nullptr},
    {21, 2, '2', "Write to Datakey", nullptr},
    {1, 3, '3', "Enter Gateway  ", nullptr},
    {21, 3, '4', "Enter Mask     ", nullptr},
    {1, 4, '5', "Strt/Stop Ether", nullptr},
    {21, 4, '6', "Ethernet Test  ", nullptr},
    {21, 8, '0', "Previous Menu", nullptr},
    {1, 8, 0, "Enter Selection: ", nullptr},
    {0, 0, 0, nullptr, nullptr},
};
// Keys '1' to '4' match the ScreenKey table in eth1_port_menu.
constexpr MenuItem kEth1PortItems[] = {
    {1, 2, '1', "Get IP, mask", nullptr},
    {1, 3, '2', "Set IP, mask", nullptr},
    {1, 4, '3', "Start port", nullptr},
    {1, 5, '4', "Stop port", nullptr},
    {1, 8, 0, "Enter Selection: ", nullptr},
    {0, 0, 0, nullptr, nullptr},
};
constexpr MenuItem kGetIpItems[] = {
    {1, 8, 0, "Any key to exit:", nullptr},
    {0, 0, 0, nullptr, nullptr},
};
// The keys '*', '+', '-', 'A' and 'B' are the ones eth1_set_address acts on; the "IP: " and "mask:
// " rows 3 and 4 are where it prints the two fields.
constexpr MenuItem kSetIpItems[] = {
    {1, 3, 0, "IP: ", nullptr},
    {1, 4, 0, "mask: ", nullptr},
    {1, 7, '*', "is a '.'", nullptr},
    {1, 8, '+', "is a ' '", nullptr},
    {14, 7, '-', "next field", nullptr},
    {29, 7, 'A', "Use it", nullptr},
    {29, 8, 'B', "Exit", nullptr},
    {0, 0, 0, nullptr, nullptr},
};
// Used only by eth1_show_address and eth1_set_address, so they are not exported.
constexpr MenuHeader kGetIpMenu{5, 1, "Get IP", kGetIpItems};
constexpr MenuHeader kSetIpMenu{5, 1, "Set IP", kSetIpItems};

// Any stat failure counts as missing, not only an absent file.
bool file_exists(const char* path) {
  struct stat st {};
  return stat(path, &st) == 0;
}

// The panel text carries trailing blanks; the terminal text has none.
void show_done() { scr_show(21, 8, opt_terminal != 0 ? "Done" : "Done     "); }

// The menu drawn again after a key; in terminal mode an empty line follows.
void redraw(const MenuHeader& menu) {
  menu_draw(&menu, opt_terminal);
  if (opt_terminal != 0) std::printf("\n");
}

void show_interface_lines(bool macs) {
  char mac1[80] = {}, ip1[80] = {}, mac2[80] = {}, ip2[80] = {};
  // A nonzero result leaves all four buffers empty as far as this code is concerned, so only the
  // failure message is shown; row 5 is shown empty.
  if (get_interface_addresses(mac1, ip1, mac2, ip2) == 0) {
    scr_show(1, 4, macs ? mac1 : ip1);
    scr_show(1, 5, macs ? mac2 : ip2);
  } else {
    scr_show(1, 4, "No ethernet config found");
    scr_show(1, 5, "");
  }
}

// The field starts as the current "address" value and is edited in place; a nonzero result from
// edit_ip_value returns declined without any commit.
NetEdit change_eth0_address() {
  char field[kEditText] = {};
  intf_current_value("address", field);
  return edit_ip_value(field) == 0 ? commit_eth0_address(field) : NetEdit::declined;
}

// The root file system is made writable only around the copy, and the backup comes before the copy
// so the file it replaces can still be kept.
void set_dhcp() {
  remount_root(true);
  backup_interfaces_once();
  cmd_run({"cp", "-f", "/opt/tovrin/ombrisca/dhcp_interfaces", "/etc/network/interfaces"});
  remount_root(false);
  show_done();
}

// The first time, the current file becomes the saved one; afterwards the
// saved file comes back.
void restore_saved_interfaces() {
  remount_root(true);
  if (!file_exists("/r0/interfaces"))
    cmd_run({"cp", "-f", "/etc/network/interfaces", "/r0/interfaces"});
  else
    cmd_run({"cp", "-f", "/r0/interfaces", "/etc/network/interfaces"});
  remount_root(false);
  show_done();
}

// The address is taken as the s_addr of an in_addr, in the same order inet_addr produces, so a
// value read back from the datakey prints as it was written.
void dotted(std::uint32_t address, char* text) {
  in_addr a{};
  a.s_addr = address;
  // inet_ntoa hands back a shared buffer, so each result is copied out before the next call; text
  // longer than kEditText is cut.
  std::snprintf(text, kEditText, "%s", inet_ntoa(a));
}

void read_datakey() {
  std::uint32_t address = 0, netmask = 0, gateway = 0;
  // Without a datakey nothing is written and the interfaces stay as they are.
  if (dk_read(&address, &netmask, &gateway) != 0) {
    scr_show(3, 5, "No DataKey or Header found");
    return;
  }
  char a[kEditText], m[kEditText], g[kEditText];
  dotted(address, a);
  dotted(netmask, m);
  dotted(gateway, g);
  // A /r0/intf that could not be rewritten may be an older one: copying it
  // would put stale settings in place, so nothing changes then.
  if (intf_write(if_eth0, a, m, g) == 0) {
    // /r0/intf was rewritten just above; the backup is taken before the copy overwrites
    // /etc/network/interfaces.
    remount_root(true);
    backup_interfaces_once();
    cmd_run({"cp", "-f", "/r0/intf", "/etc/network/interfaces"});
    remount_root(false);
    // Applies the address and mask to eth0 at once instead of waiting for the interfaces file to
    // be read again.
    cmd_run({"ifconfig", "eth0", a, "netmask", m});
  }
  // Shown whenever dk_read succeeded, even if intf_write failed and nothing was copied.
  scr_show(3, 5, "DataKey found & Read");
}

void write_datakey() {
  char a[32] = {}, m[32] = {}, g[32] = {};
  // When eth0's settings cannot be read, the defaults are what is written to the datakey.
  if (if_get_addr(if_eth0, a, m, g) != 0) {
    std::snprintf(a, sizeof a, "%s", net_default_address);
    std::snprintf(m, sizeof m, "%s", net_default_netmask);
    std::snprintf(g, sizeof g, "%s", net_default_gateway);
  }
  // inet_addr yields the network-order form that dotted expects on the way back.
  const std::uint32_t address = inet_addr(a);
  const std::uint32_t netmask = inet_addr(m);
  const std::uint32_t gateway = inet_addr(g);
  // Shown and flushed before dk_write so the message is on screen while the write runs.
  scr_show(3, 5, opt_terminal != 0 ? " Working " : "   Working     ");
  std::fflush(stdout);
  if (dk_write(&address, &netmask, &gateway) == 0)
    scr_show(3, 6, "DataKey found & Wrote");
  else
    scr_show(3, 6, "No DataKey found");
}

NetEdit enter_gateway() {
  char field[kEditText] = {};
  intf_current_value("gateway", field);
  char old_gateway[kEditText];
  // edit_ip_value changes field in place, so the old gateway is saved first; commit_eth0_gateway
  // gets both the old and the new value.
  std::memcpy(old_gateway, field, sizeof old_gateway);
  return edit_ip_value(field) == 0 ? commit_eth0_gateway(old_gateway, field) : NetEdit::declined;
}

NetEdit enter_netmask() {
  char field[kEditText] = {};
  intf_current_value("netmask", field);
  return edit_ip_value(field) == 0 ? commit_eth0_netmask(field) : NetEdit::declined;
}

// The Ethernet test: the port's link, up and running, or not.
void ethernet_test() { scr_show(3, 5, if_link_up(if_eth0) == 1 ? "Seems ok to me" : "eth0 is down"); }

// A text as an editor field: left-aligned in 15 blanks.
void to_field(char* field, const char* text) {
  std::memset(field, ' ', kFieldLength);
  std::size_t n = std::min(std::strlen(text), kFieldLength);
  std::memcpy(field, text, n);
  // The field buffer must hold kFieldLength + 1 bytes for this terminator.
  field[kFieldLength] = '\0';
}

void shift_into(char* field, char c) {
  std::memmove(field, field + 1, kFieldLength - 1);
  field[kFieldLength - 1] = c;
}

}  // namespace

// Drawn by the menu functions below; exported for use by other screens.
const MenuHeader ethernet_menu_header{10, 1, "     Ethernet Tests", kEthernetItems};
const MenuHeader eth0_port_menu_header{10, 1, "     Ethernet Port 1", kEth0PortItems};
const MenuHeader eth0_settings_menu_header{10, 1, "    Ethernet Settings ", kEth0SettingsItems};
const MenuHeader eth1_port_menu_header{10, 1, "     Ethernet Port 2", kEth1PortItems};

void ethernet_menu() {
  // screen_menu runs the screen whose key is pressed.
  static constexpr ScreenKey kScreens[] = {{'1', eth0_port_menu}, {'2', eth1_port_menu}};
  screen_menu(ethernet_menu_header, kScreens);
}

// eth1_set_address is passed directly; the other entries go through lambdas that call the function
// and drop any result.
void eth1_port_menu() {
  static constexpr ScreenKey kScreens[] = {
      {'1', [] { eth1_show_address(); }},
      {'2', eth1_set_address},
      {'3', [] { eth1_start(); }},
      {'4', [] { eth1_stop(); }},
  };
  screen_menu(eth1_port_menu_header, kScreens);
}

// Drawn once here; after that, redraw runs after every key, a time-out included, before the key is
// looked at.
void eth0_port_menu() {
  menu_draw(&eth0_port_menu_header, opt_terminal);
  for (;;) {
    std::fflush(stdout);
    KeyCode key = key_wait(opt_continuous, kWait30s);
    redraw(eth0_port_menu_header);
    // A time-out and '0' both return to the caller.
    if (key == KEY_TIMEOUT || key == '0') return;
    switch (key) {
      case '1':
        show_interface_lines(true);
        break;
      case '2':
        show_interface_lines(false);
        break;
      case '3': {
        const NetEdit result = set_logging_host();
        // The editor screens overwrite the menu, so it is redrawn before the result is shown at
        // column 1, row 4.
        redraw(eth0_port_menu_header);
        show_net_edit(result, 1, 4);
        break;
      }
      case '4': {
        const NetEdit result = change_eth0_address();
        redraw(eth0_port_menu_header);
        show_net_edit(result, 1, 4);
        break;
      }
      case '9':
        // A nested menu; it returns only on '0' or a time-out, and then this menu is drawn again.
        eth0_settings_menu();
        redraw(eth0_port_menu_header);
        break;
      case 'A':
      case 'a':
        set_dhcp();
        break;
      case 'B':
      case 'b':
        restore_saved_interfaces();
        break;
      default:
        scr_show(1, 8, "Invalid Selection");
        break;
    }
  }
}

// Works like eth0_port_menu; results of the editors appear at column 3, row 5.
void eth0_settings_menu() {
  menu_draw(&eth0_settings_menu_header, opt_terminal);
  for (;;) {
    std::fflush(stdout);
    KeyCode key = key_wait(opt_continuous, kWait30s);
    redraw(eth0_settings_menu_header);
    if (key == KEY_TIMEOUT || key == '0') return;
    switch (key) {
      case '1':
        read_datakey();
        break;
      case '2':
        write_datakey();
        break;
      case '3': {
        const NetEdit result = enter_gateway();
        redraw(eth0_settings_menu_header);
        show_net_edit(result, 3, 5);
        break;
      }
      case '4': {
        const NetEdit result = enter_netmask();
        redraw(eth0_settings_menu_header);
        show_net_edit(result, 3, 5);
        break;
      }
      case '5':
        eth0_start_stop_menu();
        redraw(eth0_settings_menu_header);
        break;
      case '6':
        ethernet_test();
        break;
      // Listed keys without an action here: accepted silently, with no "Invalid Selection".
      case 'A':
      case 'B':
      case 'a':
      case 'b':
        break;
      default:
        scr_show(1, 8, "Invalid Selection");
        break;
    }
  }
}

KeyCode eth1_show_address() {
  menu_draw(&kGetIpMenu, opt_terminal);
  char address[32] = {}, netmask[32] = {}, gateway[32] = {};
  // A failed read leaves the address rows empty, but the link state below is still shown.
  if (if_get_addr(if_eth1, address, netmask, gateway) != 0) {
    scr_show(1, 6, "Error: Missing or bad eth1");
  } else {
    char line[64];
    std::snprintf(line, sizeof line, "IP:       %s", address);
    scr_show(1, 3, line);
    std::snprintf(line, sizeof line, "mask:     %s", netmask);
    scr_show(1, 4, line);
    // Puts the cursor on the prompt row, row 8.
    scr_goto(18, 8);
  }
  // if_link_up yields 0 for down and 1 for up; any other value shows no link line.
  switch (if_link_up(if_eth1)) {
    case 0:
      scr_show(1, 6, "eth1 is down");
      break;
    case 1:
      scr_show(1, 6, "eth1 is up");
      break;
    default:
      break;
  }
  std::fflush(stdout);
  // Waits with 0 in place of opt_continuous; the key or KEY_TIMEOUT is handed back to the caller.
  return key_wait(0, kWait30s);
}

// The gateway read here is passed to commit_eth1 unchanged; only the address and the mask can be
// edited.
void eth1_set_address() {
  char address[32] = {}, netmask[32] = {}, gateway[32] = {};
  char address_field[kFieldLength + 1], netmask_field[kFieldLength + 1];
  if (if_get_addr(if_eth1, address, netmask, gateway) == 0) {
    to_field(address_field, address);
    to_field(netmask_field, netmask);
  } else {
    // Without a readable eth1 both fields start as zeros in dotted form.
    to_field(address_field, "000.000.000.000");
    to_field(netmask_field, "000.000.000.000");
  }
  menu_draw(&kSetIpMenu, opt_terminal);
  // The field that digits and marks go into; '-' switches it between the address and the mask.
  char* field = address_field;
  for (;;) {
    // Each pass blanks the row from column 11 first, so a shorter earlier text leaves nothing
    // behind.
    scr_print_at(0, 11, 3, kBlanks30);
    scr_print_at(0, 11, 3, address_field);
    scr_print_at(0, 11, 4, kBlanks30);
    scr_print_at(0, 11, 4, netmask_field);
    // Column 26 is 11 + 15, right after the field's last character, where shift_into adds the next
    // one.
    scr_goto(26, field == address_field ? 3 : 4);
    std::fflush(stdout);
    KeyCode key = key_wait(opt_continuous, kWait30s);
    // Row 6 is cleared on every key, so a status message lasts only until the next key.
    scr_print_at(0, 1, 6, kBlanks40);
    if (key == 'A' || key == 'a') {
      scr_print_at(0, 1, 6, "working...");
      std::fflush(stdout);
      // "done..." only for a commit that happened.
      switch (commit_eth1(address_field, netmask_field, gateway)) {
        case NetEdit::committed:
          scr_print_at(0, 1, 6, "done...");
          break;
        case NetEdit::bad_address:
          scr_print_at(0, 1, 6, net_bad_address_text);
          break;
        default:
          scr_print_at(0, 1, 6, "Bad intf");
          break;
      }
    } else if (key == 'B' || key == 'b' || key == KEY_TIMEOUT) {
      // Leaves without committing; edits not sent with 'A' are lost.
      return;
    } else if (key >= '0' && key <= '9') {
      // Digits go in unchecked; commit_eth1 is what answers bad_address for a field that is not a
      // valid address.
      shift_into(field, static_cast<char>(key));
    } else if (key == '*') {
      shift_into(field, '.');
    } else if (key == '+') {
      shift_into(field, ' ');
    } else if (key == '-') {
      // Only the cursor row changes; both fields keep their text.
      field = field == address_field ? netmask_field : address_field;
    } else {
      scr_show(1, 5, "Invalid Selection");
    }
  }
}
