// What the load workers' board tests share: a fixture that seeds the data
// module's load block from inside the board and waits on the board's state,
// and the UDP sockets that play the Ethernet workers' peers.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "board_fixture.h"
#include "om/datamod.h"

namespace loadboard {

using boardclient::Program;

class LoadBoardTest : public boardclient::BoardTest {
 protected:
  DataModule* dm = nullptr;
  void SetUp() override {
    BoardTest::SetUp();
    ASSERT_EQ(dm_attach(&dm), 0);
    dm->load_running.fill(1);  // as the shell sets them before it starts the workers
  }

  // A word of the load block as the workers last stored it.
  std::uint32_t word(const std::uint32_t& w) {
    return std::atomic_ref<std::uint32_t>(const_cast<std::uint32_t&>(w)).load();
  }

  int count_syslog(std::string_view text) {
    int n = 0;
    for (const std::string& r : boardclient::board_syslog(board))
      if (r.find(text) != std::string::npos) ++n;
    return n;
  }

  // Waits (generously) for a condition on the board's state.
  bool wait_for(const std::function<bool()>& condition, int timeout_ms = 30000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }

  // Sets the stop word; every program must then end, with status 0.
  void stop_and_wait(std::span<Program> programs) {
    std::atomic_ref<std::uint32_t>(dm->load_stop).store(1);
    for (Program& p : programs) expect_ended(p);
  }
  void stop_and_wait(std::initializer_list<Program*> programs) {
    std::atomic_ref<std::uint32_t>(dm->load_stop).store(1);
    for (Program* p : programs) expect_ended(*p);
  }

 private:
  static void expect_ended(Program& p) {
    boardclient::ExitStatus s = boardclient::program_wait(p, 20000);
    EXPECT_TRUE(s.exited);
    EXPECT_EQ(s.code, 0);
  }
};

// Whether a UDP port is held in the board's network namespace.
inline bool udp_port_bound(std::uint16_t port) {
  char hex[8];
  std::snprintf(hex, sizeof hex, ":%04X ", unsigned{port});
  std::ifstream udp("/proc/net/udp");
  std::string line;
  while (std::getline(udp, line))
    if (line.find(hex) != std::string::npos) return true;
  return false;
}

inline sockaddr_in udp_address(const char* address, std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, address, &a.sin_addr);
  return a;
}

// A UDP socket bound to address and port, or -1.
inline int udp_socket(const char* address, std::uint16_t port) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = udp_address(address, port);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
  return fd;
}

inline bool send_to(int fd, const char* address, std::uint16_t port, std::string_view bytes) {
  sockaddr_in a = udp_address(address, port);
  return sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) ==
         static_cast<ssize_t>(bytes.size());
}

// One datagram within timeout_ms (and its sender), or "" after it.
inline std::string receive(int fd, int timeout_ms, sockaddr_in* from = nullptr) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0) return "";
  char buf[4096];
  sockaddr_in a{};
  socklen_t len = sizeof a;
  ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&a), &len);
  if (from != nullptr) *from = a;
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "";
}

}  // namespace loadboard
