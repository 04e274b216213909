// tovrin_config: eth0's MAC address from the EEPROM image, or from the
// MAC-address server when the image holds none of the maker's (mac_config.h
// has the usage).
#include <unistd.h>

#include <cstdio>

#include "mac_config.h"

namespace {

std::uint8_t image[kEepromImageSize];

void print_nic(const char* ifname, const std::uint8_t* mac, int result) {
  std::printf("MAC address : %02x:%02x:%02x:%02x:%02x:%02x (from nic %s) %x\n", mac[0], mac[1], mac[2], mac[3],
              mac[4], mac[5], ifname, static_cast<unsigned>(result));
}

}  // namespace

int main() {
  std::fputs("<ok00>", stdout);
  std::fflush(stdout);
  sleep(1);
  eeprom_read_image(image);
  std::fputs("<ok01>", stdout);
  std::fflush(stdout);

  if (mac_oui_check(image) != 0) {
    std::uint8_t server[6];
    if (mac_server_query(server) == 0) {
      std::printf("MAC address : %02x:%02x:%02x:%02x:%02x:%02x (from server)\n", server[0], server[1], server[2],
                  server[3], server[4], server[5]);
      // An address outside the maker's range is shown, never applied.
      if (mac_oui_check(server) == 0) set_mac_address("eth0", server);
    }
  }

  std::uint8_t current[6];
  int got = mac_get("eth0", current);
  print_nic("eth0", current, got);
  // The image's address is set whatever the server gave.
  int set = set_mac_address("eth0", image);
  mac_get("eth0", current);
  print_nic("eth0", current, set);
  return 0;
}
