// Network settings: the address entry screen, the interface listing, the
// screens that bring an interface up or down, and the fixed command
// sequences that rewrite the interfaces file and the logging host's line of
// the hosts file. Every command runs as an argument vector (cmd_run), so a
// typed or read value is never more than one argument.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "om/keys.h"
#include "om/menu.h"

// The site's remote logging server: the logging host's start value when
// /etc/hosts names none, and the start value of eth0's fields when
// /r0/intf yields none.
inline constexpr char logging_host_default[] = "10.20.70.1";

// An edit text: the callers' buffers hold this much.
inline constexpr std::size_t kEditText = 32;

extern const MenuHeader logging_entry_menu;
extern const MenuHeader eth0_start_stop_menu_header;

// The address entry: keys shift into a fixed-width window from the right.
// 0 when the operator accepted (text holds the value), 1 otherwise.
int edit_ip_value(char* text);
// The digit entry (no menu opens it).
int edit_digit_value(char* text);
// Cuts a text after its first word; blanks in front of it stay.
void cut_first_word(char* text);

// "name=xx:xx:xx:xx:xx:xx" and "name=ddd.ddd.ddd.ddd" of the first two
// interfaces other than the loopback (buffers of 80 bytes); 0 when one was
// listed, -1 when none was, the list failed or holds more than six.
int get_interface_addresses(char* mac1, char* ip1, char* mac2, char* ip2);

// "ifconfig ethN up|down", "done...", a key (returned).
KeyCode eth0_start();
KeyCode eth0_stop();
KeyCode eth1_start();
KeyCode eth1_stop();
// "Start/Stop Port 1": 1 start, 2 stop, anything else or 30 s ends it.
void eth0_start_stop_menu();

// A menu of screens: a key of the table runs its screen and the menu is drawn
// again; any other key, or 30.72 s without one, ends the menu.
struct ScreenKey {
  KeyCode key;
  void (*run)();
};
void screen_menu(const MenuHeader& menu, std::span<const ScreenKey> screens);

// eth0's current address, netmask or gateway (key "address", "netmask",
// "gateway") as /r0/intf, rebuilt from the live settings, holds it; the
// default when it holds none. field: kEditText bytes.
void intf_current_value(const char* key, char* field);
// The value of key's first line in /r0/intf as it stands (intf_value_of_line);
// false when no line holds the key. field: kEditText bytes.
bool intf_file_value(const char* key, char* field);
// The value in key's line of /r0/intf (cfg_get_line's 32 bytes): its first
// word, or the word after the key word; only digits and dots are kept; the
// default when there is none. field: kEditText bytes.
void intf_value_of_line(const char* line, const char* key, char* field);

// A command to run once the interfaces file is in place: its argument
// vector (unused slots null). It is skipped when one of its values is empty.
struct LiveCommand {
  std::array<const char*, 8> argv;
};
// Rewrites /etc/network/interfaces under a read-write remount of / (the
// read-only remount follows also after a failure): /r0/intf from the values
// given (null keeps the live one), the one-time backup, the copy, then the
// live commands in order. False when /r0/intf could not be written: then
// nothing but the remounts ran. With eth0_netmask given, it is filled
// before the live commands run with the netmask the file now holds for eth0
// (left empty when that is no address), so that a live command can carry it.
bool commit_interfaces(const char* interface, const char* address, const char* netmask,
                       const char* gateway, std::span<const LiveCommand> live,
                       std::array<char, 16>* eth0_netmask = nullptr);

// What became of a value the operator edited.
enum class NetEdit : std::uint8_t {
  declined,     // not accepted: nothing changed
  bad_address,  // not an address (net_parse_address): nothing ran
  not_written,  // the file could not be written: nothing changed
  committed,
};
// The verdict on a value that is no address.
inline constexpr char net_bad_address_text[] = "Error: bad address";
// An edit's verdict, on the menu drawn again after the entry screen: only a
// value that was no address has one.
void show_net_edit(NetEdit result, std::uint8_t col, std::uint8_t row);
// The operator's text as an address: blanks around it (the entry window's)
// dropped, zero padding too ("010.020.070.001" gives "10.20.70.1"); false
// when it is no address.
bool normalised_address(const char* text, std::array<char, 16>& out);
// The callers' commits: eth0's address, gateway (old one deleted first) or
// netmask; eth1's address and netmask (gateway: eth1's live one). Every
// typed value must be an address, or nothing runs; the files and commands
// get it normalised.
NetEdit commit_eth0_address(const char* address);
NetEdit commit_eth0_gateway(const char* old_gateway, const char* gateway);
NetEdit commit_eth0_netmask(const char* netmask);
NetEdit commit_eth1(const char* address, const char* netmask, const char* gateway);
// Copies /etc/network/interfaces to /r0/interfaces unless that exists.
void backup_interfaces_once();

// The hosts file's text with every line that holds "tovlogger" dropped and
// "<value> tovlogger" appended (no line when value is empty).
std::string hosts_with_logging_host(std::string_view hosts, std::string_view value);
// The logging host's address in its hosts line (cfg_get_line's 32 bytes,
// which it cuts into words): the first word, or the second when the first
// is shorter than 6 characters. field: kEditText bytes.
void logging_host_of_line(char* line, char* field);
// The logging host's address: offered for editing, then written into
// /etc/hosts through /opt/hosts. /etc/hosts stays as it was when the value
// is no address or the new text cannot be written whole.
NetEdit set_logging_host();

// The root file system read-write (true) or read-only again: every change
// under /etc is bracketed by the two.
void remount_root(bool writable);
