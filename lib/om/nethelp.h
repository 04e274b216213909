// Network address helpers, the network interfaces file, key-value text files
// and the hex dump.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string_view>

// The controller's Ethernet ports.
inline constexpr char if_eth0[] = "eth0";
inline constexpr char if_eth1[] = "eth1";

// The controller's network settings when eth0 has no address.
inline constexpr char net_default_address[] = "10.20.70.10";
inline constexpr char net_default_netmask[] = "255.255.255.0";
inline constexpr char net_default_gateway[] = "10.20.70.1";

// The last line of the interfaces file: an "up" command of the stanza written
// last that announces the interface's address once by gratuitous ARP.
inline constexpr std::string_view intf_closing_line =
    "\n\n  up arping -q -A -c 1 -I $IFACE "
    "`ifconfig $IFACE | awk -F: '/inet addr:/ { print $2 }' | awk '{ print $1 }'`\n\n";
static_assert(intf_closing_line.size() == 113);

// 1 when the interface is up and running, 0 when not, -1 when it cannot be asked.
int if_link_up(const char* name);
// Dotted quads (buffers of at least 16 bytes) of the interface's address and
// netmask and of the system's default gateway: 0, or -1 when the address or
// netmask cannot be read (the gateway is filled even then).
int if_get_addr(const char* name, char* address, char* netmask, char* gateway);

// An address as an operator types it: exactly four parts of one to three
// decimal digits, each at most 255, joined by single dots, and nothing else
// (no blanks, signs or other characters). Leading zeros only pad ("010" is
// ten): the C library's own readers take them as octal. True with the
// address in network byte order; false leaves *network_order alone.
bool net_parse_address(std::string_view text, std::uint32_t* network_order);
// The dotted quad of an address in network byte order, without padding
// ("10.20.70.1"), into 16 bytes.
void net_format_address(std::uint32_t network_order, std::span<char, 16> out);
// Writes /r0/intf for /etc/network/interfaces. The texts replace eth0's live
// values for name "eth0" (null keeps a value) or make the eth1 stanza for
// name "eth1". 0 when the whole file was written, -1 when it cannot be created
// or a write or its close fails.
int intf_write(const char* name, const char* address, const char* netmask, const char* gateway);

// The default gateway of a route table in the kernel's /proc/net/route text:
// the first route of any interface with a non-zero gateway, else the
// controller's default. table may be null (no table).
void route_default_gateway(FILE* table, char* gateway);

// One interface's addresses as intf_write keeps them.
struct IntfAddrs {
  std::array<char, 27> address;
  std::array<char, 27> netmask;
  std::array<char, 27> gateway;
};
// The interfaces file's text for intf_write's arguments, given eth0's and
// eth1's live addresses (null when they cannot be read).
void intf_format(FILE* out, const char* name, const char* address, const char* netmask,
                 const char* gateway, const IntfAddrs* eth0, const IntfAddrs* eth1);

// Key-value text files: a line belongs to a key when the key occurs in it.
// 0 with the line's first 30 characters in line (32 bytes), 1 not found, -1 no file.
int cfg_get_line(const char* path, const char* key, char* line);
// Blanks the key's line and appends "value key". 0, or -1 no file or a
// write that failed.
int cfg_set(const char* path, const char* key, const char* value);
// Overwrites the key's line in place with text, cut or padded with line
// breaks to the line's length. 0 replaced, 1 not found, -1 no file or a
// write that failed.
int cfg_replace_line(const char* path, const char* key, const char* text);

// Prints bytes as rows of 16 in hex (with a character column) on standard output.
void hex_dump(const void* buffer, std::int32_t length);
