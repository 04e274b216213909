// tovrin_config on a board whose /dev/eeprom answers as the SPI EEPROM
// ("eeprom spi hex:020000000001"), with the test serving the MAC-address
// server at 127.0.0.1:62000 under the configured name.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "board_fixture.h"
#include "tovrin_settings.h"

using namespace boardclient;

namespace {

// The server: answers each connection with `reply` (after reading the
// 8-byte request), or says nothing and holds the connection while silent.
struct FakeServer {
  int fd = -1;
  std::thread thread;
  std::atomic<bool> stop{false};
  std::atomic<int> connections{0};
  std::string reply;
  bool silent = false;
  std::string request;

  bool start() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(62000);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0) return false;
    thread = std::thread([this] { serve(); });
    return true;
  }

  void serve() {
    while (!stop) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      int c = accept(fd, nullptr, nullptr);
      if (c < 0) continue;
      ++connections;
      char buf[8];
      std::size_t got = 0;
      while (got < sizeof buf) {
        pollfd q{c, POLLIN, 0};
        if (poll(&q, 1, 5000) <= 0) break;
        ssize_t n = read(c, buf + got, sizeof buf - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
      }
      request.assign(buf, got);
      if (!silent) {
        ssize_t sent = write(c, reply.data(), reply.size());
        (void)sent;
      }
      // Silence: the connection stays open, unanswered, until the test ends.
      while (silent && !stop) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      close(c);
    }
  }

  ~FakeServer() {
    stop = true;
    if (thread.joinable()) thread.join();
    if (fd >= 0) close(fd);
  }
};

std::string header(std::uint32_t count, std::uint32_t code) {
  std::string h(8, '\0');
  for (int i = 0; i < 4; ++i) {
    h[i] = static_cast<char>(count >> (24 - 8 * i));
    h[4 + i] = static_cast<char>(code >> (24 - 8 * i));
  }
  return h;
}

struct ToolRun {
  ExitStatus status;
  std::string output;
  long ms = 0;
};

// The tool reads 259 bytes of the 260 its command clocks out: the last one
// stays on the line. Drained, so that each run starts with an empty line.
void drain_eeprom() {
  int fd = open("/dev/eeprom", O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return;
  char junk[512];
  while (read(fd, junk, sizeof junk) > 0) {
  }
  close(fd);
}

ToolRun run_tool() {
  drain_eeprom();
  auto start = std::chrono::steady_clock::now();
  ProgramRun run = program_run({"./tovrin_config"}, 60000);
  ToolRun r;
  r.status = run.status;
  r.output = std::move(run.output);
  r.ms = static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  return r;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class TovrinBoard : public boardclient::BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    // The board's own hosts file names the test's server.
    std::ofstream("/etc/hosts", std::ios::app) << "127.0.0.1 " << mac_server_address << "\n";
  }
  void image(const std::string& hex) {
    std::string reply;
    ASSERT_TRUE(board_request(board, "eeprom spi hex:" + hex, reply)) << board.error;
  }
};

TEST_F(TovrinBoard, ImageWithTheOuiNeverAsksTheServer) {
  FakeServer server;
  server.reply = header(6, 0x81) + std::string("\x02\x00\x00\xaa\xbb\xcc", 6);
  ASSERT_TRUE(server.start());
  ToolRun r = run_tool();
  EXPECT_TRUE(r.status.exited);
  EXPECT_EQ(r.status.code, 0);
  EXPECT_TRUE(r.output.starts_with("<ok00><ok01>MAC address : ")) << r.output;
  EXPECT_TRUE(has(r.output, " (from nic eth0) 0\n\tset_mac_address(eth0, 02:00:00:00:00:01) = ")) << r.output;
  EXPECT_TRUE(r.output.ends_with(" 0\nMAC address : 02:00:00:00:00:01 (from nic eth0) 0\n")) << r.output;
  EXPECT_FALSE(has(r.output, "(from server)")) << r.output;
  EXPECT_EQ(server.connections, 0);
  // One read command of 260 bytes: 0x03, address 0, zeros.
  std::string reply;
  std::vector<std::string> log;
  ASSERT_TRUE(board_request(board, "eeprom-log", reply, &log)) << board.error;
  EXPECT_EQ(log, std::vector<std::string>{"260 03" + std::string(2 * 259, '0')});
}

TEST_F(TovrinBoard, ServerReplies) {
  struct Case {
    const char* what;
    std::string reply;
    bool silent;
    bool listening;
    const char* from_server;  // the "(from server)" address, or null
    bool applied;
  };
  const std::string good = header(6, 0x81);
  const Case cases[] = {
      {"an address with the OUI", good + std::string("\x02\x00\x00\xaa\xbb\xcc", 6), false, true,
       "02:00:00:aa:bb:cc", true},
      {"an address without the OUI", good + std::string("\x0a\x00\x00\xaa\xbb\xcc", 6), false, true,
       "0a:00:00:aa:bb:cc", false},
      {"wrong code", header(6, 0x82) + std::string("\x02\x00\x00\xaa\xbb\xcc", 6), false, true, nullptr, false},
      {"wrong count", header(7, 0x81) + std::string("\x02\x00\x00\xaa\xbb\xcc\x00", 7), false, true, nullptr, false},
      {"short reply", good + std::string("\x02\x00\x00", 3), false, true, nullptr, false},
      {"silence", "", true, true, nullptr, false},
      {"nobody listening", "", false, false, nullptr, false},
  };
  image("001122334455");
  for (const Case& c : cases) {
    FakeServer server;
    server.reply = c.reply;
    server.silent = c.silent;
    if (c.listening) {
      ASSERT_TRUE(server.start()) << c.what;
    }
    ToolRun r = run_tool();
    EXPECT_EQ(r.status.code, 0) << c.what;
    if (c.from_server) {
      EXPECT_TRUE(has(r.output, std::string("<ok00><ok01>MAC address : ") + c.from_server + " (from server)\n"))
          << c.what << "\n" << r.output;
    } else {
      EXPECT_FALSE(has(r.output, "(from server)")) << c.what << "\n" << r.output;
    }
    if (c.listening) {
      EXPECT_EQ(server.connections, 1) << c.what;
      EXPECT_EQ(server.request, header(0, 1)) << c.what;
    }
    // Applied, it shows in the first line from the interface; the image's
    // address replaces it either way.
    const std::string applied = std::string("set_mac_address(eth0, ") + (c.from_server ? c.from_server : "-");
    EXPECT_EQ(has(r.output, applied), c.applied) << c.what << "\n" << r.output;
    if (c.applied) {
      EXPECT_TRUE(has(r.output, std::string("MAC address : ") + c.from_server + " (from nic eth0) 0\n")) << c.what;
    }
    EXPECT_TRUE(r.output.ends_with("MAC address : 00:11:22:33:44:55 (from nic eth0) 0\n"))
        << c.what << "\n" << r.output;
    // One second's pause at the start, at most five waiting for the server.
    EXPECT_LT(r.ms, 15000) << c.what;
  }
}

TEST_F(TovrinBoard, ShortAnswerIsAFailure) {
  std::string reply;
  ASSERT_TRUE(board_request(board, "eeprom short 100", reply)) << board.error;
  ToolRun r = run_tool();
  EXPECT_EQ(r.status.code, 0);
  EXPECT_TRUE(r.output.starts_with("<ok00>Failure reading read data. Error: 5(Input/output error)\n<ok01>"))
      << r.output;
  // Nothing was copied: the all-zero image is refused.
  EXPECT_TRUE(has(r.output, "set_mac_address(eth0, 00:00:00:00:00:00) = ")) << r.output;
  EXPECT_TRUE(r.output.ends_with(" (from nic eth0) ffffffff\n")) << r.output;
  EXPECT_FALSE(has(r.output, "(from nic eth0) ffffffff\n\tset")) << r.output;
}

}  // namespace
