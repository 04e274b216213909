// The Ethernet load pair's shared part.
#include "om/ethload.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "om/testframe.h"

namespace {

std::uint32_t load_word(const std::uint32_t& word) {
  return std::atomic_ref<std::uint32_t>(const_cast<std::uint32_t&>(word)).load(std::memory_order_relaxed);
}

void store_word(std::uint32_t& word, std::uint32_t value) {
  std::atomic_ref<std::uint32_t>(word).store(value, std::memory_order_relaxed);
}

void log_error(const char* what, int error) { syslog(LOG_INFO, "%s %d(%s)", what, error, std::strerror(error)); }

// The last word a program writes: whatever it counted is in place before
// the shell can see it has ended.
void clear_running(LoadChannel own) {
  std::atomic_ref<std::uint32_t>(dm_ptr->load_running[own]).store(0, std::memory_order_release);
}

}  // namespace

int eth_load_start(LoadChannel own, const EthLoadEnd& self) {
  if (int e = dm_attach(&dm_ptr); e != 0) {
    log_error("Fail: opening data module", e);
    std::exit(0);
  }
  store_word(dm_ptr->load_errors[own], 0);

  // A failure from here on counts on the channel before its running word
  // clears: a pair that never exchanged a message must not show as a clean
  // one on the status screen.
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    eth_load_fail(own, "Fail: create socket", errno);
    clear_running(own);
    std::exit(0);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(self.port);
  inet_pton(AF_INET, self.address, &address.sin_addr);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    eth_load_fail(own, "Fail: bind socket", errno);
    eth_load_end(fd, own);
  }
  timeval timeout{ETH_LOAD_TIMEOUT_S, 0};
  if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0) {
    eth_load_fail(own, "Fail: setsockopt", errno);
    eth_load_end(fd, own);
  }
  return fd;
}

void eth_load_end(int fd, LoadChannel own) {
  close(fd);
  clear_running(own);
  end_test(nullptr, 0, nullptr);
}

void eth_load_count(LoadChannel own) {
  store_word(dm_ptr->load_errors[own], load_word(dm_ptr->load_errors[own]) + 1);
}

void eth_load_fail(LoadChannel own, const char* what, int error) {
  log_error(what, error);
  eth_load_count(own);
}
