// The Ethernet load pair on a board whose two ports carry the load-test
// addresses; the test's own sockets on those addresses play foreign peers.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "board_fixture.h"
#include "om/datamod.h"
#include "om/loadtest.h"

using namespace boardclient;

namespace {

int udp_socket(const char* address, std::uint16_t port) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, address, &a.sin_addr);
  // The socket is bound to a fixed address and port so the server's reply comes back to it; a
  // failed socket or bind gives -1.
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
  return fd;
}

// True only when the whole datagram went out in one sendto.
bool send_to(int fd, const char* address, std::uint16_t port, std::string_view bytes) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, address, &a.sin_addr);
  return sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) ==
         static_cast<ssize_t>(bytes.size());
}

// One datagram within timeout_ms, or "" after it.
std::string receive(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  // A time-out or a poll error both give "", the same as no datagram.
  if (poll(&p, 1, timeout_ms) <= 0) return "";
  char buf[4096];
  // A datagram longer than 4096 bytes comes back cut to that length.
  ssize_t n = recv(fd, buf, sizeof buf, 0);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "";
}

// The server's port is held in the board's network namespace.
bool server_bound() {
  std::ifstream udp("/proc/net/udp");
  std::string line;
  while (std::getline(udp, line))
    if (line.find(":300D ") != std::string::npos) return true;  // 12301
  // Also false when the file cannot be read.
  return false;
}

class LoadServerBoard : public BoardTest {
 protected:
  DataModule* dm = nullptr;
  void SetUp() override {
    BoardTest::SetUp();
    ASSERT_EQ(dm_attach(&dm), 0);
    // SetUp puts 1 and 7 in every channel, so a test can see which words the programs overwrote.
    dm->load_running.fill(1);
    dm->load_errors.fill(7);
  }
  // The programs on the board write these words while the test reads them, so each read is atomic.
  std::uint32_t word(std::uint32_t& w) { return std::atomic_ref<std::uint32_t>(w).load(); }
  int count_syslog(std::string_view text) {
    int n = 0;
    for (const std::string& r : board_syslog(board))
      if (r.find(text) != std::string::npos) ++n;
    return n;
  }
  // Checks the condition every 50 ms until it holds or the time-out, 30 s by default, runs out.
  bool wait_for(const std::function<bool()>& condition, int timeout_ms = 30000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }
  void stop_and_wait(std::initializer_list<Program*> programs) {
    // Setting the stop word to 1 makes load_go_on false for every worker. Each listed program must
    // then exit by itself with code 0 within 20 s.
    std::atomic_ref<std::uint32_t>(dm->load_stop).store(1);
    for (Program* p : programs) {
      ExitStatus s = program_wait(*p, 20000);
      EXPECT_TRUE(s.exited);
      EXPECT_EQ(s.code, 0);
    }
  }
};

TEST_F(LoadServerBoard, PairExchangesWithoutFailureAndEndsOnTheStopWord) {
  Program server, client;
  ASSERT_TRUE(program_start(server, {"./om_loadserver"}, Console::terminal));
  // A client that starts first loses its first message to a port nobody
  // holds yet, and waits out a time-out: start it once the server is bound.
  ASSERT_TRUE(wait_for([] { return server_bound(); }));
  ASSERT_TRUE(program_start(client, {"./om_loadclient"}, Console::terminal));
  // One pass line at the first message, the next at message 1001.
  EXPECT_TRUE(wait_for([&] { return count_syslog("Pass: eth1 sent data to eth0, 1000x") >= 2; }, 60000));
  const std::size_t before_stop = board_syslog(board).size();
  stop_and_wait({&server, &client});
  // Only channels 5 and 6 were cleared to 0, both running and errors. The other five still hold
  // SetUp's values, so the pair did not touch them.
  EXPECT_EQ(dm->load_running, (std::array<std::uint32_t, LOAD_CHANNELS>{1, 1, 1, 1, 1, 0, 0}));
  EXPECT_EQ(dm->load_errors, (std::array<std::uint32_t, LOAD_CHANNELS>{7, 7, 7, 7, 7, 0, 0}));
  EXPECT_EQ(count_syslog("Fail:"), 0);
  EXPECT_GE(board_syslog(board).size(), before_stop);
}

TEST_F(LoadServerBoard, AForeignDatagramCountsOnceAndIsAcknowledged) {
  Program server;
  ASSERT_TRUE(program_start(server, {"./om_loadserver"}, Console::terminal));
  int peer = udp_socket("192.168.103.154", 40001);
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(wait_for([] { return server_bound(); }));
  ASSERT_TRUE(send_to(peer, "192.168.103.153", 12301, "not the message"));
  // The server acknowledges even a datagram that does not match the test message.
  EXPECT_EQ(receive(peer, 5000), "ack");
  EXPECT_TRUE(board_wait_syslog(board, "Fail: mismatched sent and received data", 5000));
  // SetUp left 7 in this word, so reading 1 shows the server zeroed it when it started and then
  // counted the foreign datagram once.
  EXPECT_TRUE(wait_for([&] { return word(dm->load_errors[LOAD_ETH0]) == 1; }));
  const std::uint32_t foreign = word(dm->load_errors[LOAD_ETH0]);

  // The expected message draws a pass line and adds no error.
  ASSERT_TRUE(send_to(peer, "192.168.103.153", 12301, std::string_view(loop_test_message, LOOP_TEST_MESSAGE_LEN)));
  EXPECT_EQ(receive(peer, 5000), "ack");
  EXPECT_TRUE(board_wait_syslog(board, "Pass: eth1 sent data to eth0, 1000x", 5000));
  stop_and_wait({&server});
  EXPECT_EQ(dm->load_errors[LOAD_ETH0], foreign);  // the good message counted nothing
  EXPECT_EQ(foreign, 1u);
  // No client ran, so eth1's error word still holds SetUp's 7.
  EXPECT_EQ(dm->load_errors[LOAD_ETH1], 7u);
  EXPECT_EQ(dm->load_running[LOAD_ETH0], 0u);
  EXPECT_EQ(count_syslog("Fail: recvfrom"), 0);
  close(peer);
}

}  // namespace
