// tovrin_config: gives eth0 the MAC address held in the controller's EEPROM.
//   usage: tovrin_config        (no options; always exits 0)
// Reads the 256-byte image from /dev/eeprom, asks the MAC-address server for
// an address when the image does not begin with the maker's OUI, and sets
// and reports eth0's hardware address.
#pragma once

#include <cstdint>

inline constexpr const char kEepromPath[] = "/dev/eeprom";
inline constexpr std::size_t kEepromImageSize = 256;
inline constexpr unsigned short kMacServerPort = 62000;

// Reads the image: 0, or the error number of the failed step (its failure
// line printed). A short answer copies nothing.
int eeprom_read_image(std::uint8_t* image);
// The answer's part of it on a descriptor the command went out on: 0 with
// the image filled, or the error number (EIO when it stops short), nothing
// copied then.
int eeprom_read_answer(int fd, std::uint8_t* image);
// 0 when the three bytes equal vendor_oui, else 1.
int mac_oui_check(const std::uint8_t* bytes);
// The interface's hardware address: the request's result (0 or -1).
int mac_get(const char* ifname, std::uint8_t* mac);
// Sets the interface's hardware address and prints the attempt: the
// request's result.
int set_mac_address(const char* ifname, const std::uint8_t* mac);
// Asks the server named by mac_server_address: 0 when its reply was
// complete and valid (mac filled), non-zero otherwise.
int mac_server_query(std::uint8_t* mac);
// The same, asking host (a name or dotted address).
int mac_server_query_at(const char* host, std::uint8_t* mac);
// The request and the reply on a connected descriptor: 0 when the reply
// was complete and valid (mac filled), 1 otherwise.
int mac_server_exchange(int fd, std::uint8_t* mac);
