// tovrin_config's two answers from outside: the EEPROM's answer to the read
// command and the MAC-address server's reply, each through a socket pair
// as the device and the connected server would give them.
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "mac_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(fuzzsupport::as_text(data, size));
  const std::string messages[] = {input};

  fuzzsupport::SocketPair eeprom = fuzzsupport::socket_pair_with(SOCK_STREAM, messages);
  std::array<std::uint8_t, kEepromImageSize> image{};
  if (eeprom_read_answer(eeprom.near, image.data()) == 0) mac_oui_check(image.data());
  fuzzsupport::close_pair(eeprom);

  fuzzsupport::SocketPair server = fuzzsupport::socket_pair_with(SOCK_STREAM, messages);
  std::array<std::uint8_t, 6> mac{};
  mac_server_exchange(server.near, mac.data());
  fuzzsupport::close_pair(server);
  return 0;
}
