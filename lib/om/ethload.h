// The Ethernet load pair's shared part: its fixed addresses, the common start
// (data module, socket, bind, receive time-out) and the common end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "om/datamod.h"
#include "om/loadtest.h"

struct EthLoadEnd {
  const char* address;
  std::uint16_t port;
};
// The interfaces must already carry these addresses; the programs never set them.
inline constexpr EthLoadEnd ETH_LOAD_SERVER{"192.168.103.153", 12301};  // eth0
inline constexpr EthLoadEnd ETH_LOAD_CLIENT{"192.168.103.154", 12302};  // eth1
inline constexpr int ETH_LOAD_TIMEOUT_S = 8;
inline constexpr std::size_t ETH_LOAD_BUF = 2048;
inline constexpr std::uint32_t ETH_LOAD_PASS_EVERY = 1000;

// Attaches the data module, clears the channel's error word, and makes a UDP
// socket bound to `self` with the receive time-out. Returns the socket. A
// failure is logged and ends the program; once the data module is attached
// it also counts one failure on the channel and clears the running word.
int eth_load_start(LoadChannel own, const EthLoadEnd& self);
// Closes the socket, clears the channel's running word and ends the program.
[[noreturn]] void eth_load_end(int fd, LoadChannel own);
// Logs "<what> %d(%s)" with the error number and its text, and counts one failure.
void eth_load_fail(LoadChannel own, const char* what, int error);
// Counts one failure.
void eth_load_count(LoadChannel own);
