// Benchmark (built with the tests, run by hand inside a board, never by ctest):
// the Ethernet load pair for 10 s, against a plain UDP exchange of the same
// sizes (49 bytes out, 3 back) between the same addresses on the same board.
//
//   build/default/sim/boardsim --no-view --install build/default/stage --ro $PWD/build/default
//     --set "net eth0 192.168.103.153/24" --set "net eth1 192.168.103.154/24"
//     -- $PWD/build/default/diag/ports/om_loadserver/om_loadserver_pair_bench   (one command line)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "board_client.h"
#include "om/datamod.h"

using namespace boardclient;

namespace {

constexpr double kRunS = 10;

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

sockaddr_in address(const char* ip, std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, ip, &a.sin_addr);
  return a;
}

int bound(const char* ip, std::uint16_t port) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = address(ip, port);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
  timeval t{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
  return fd;
}

bool server_bound() {
  std::ifstream udp("/proc/net/udp");
  std::string line;
  while (std::getline(udp, line))
    if (line.find(":300D ") != std::string::npos) return true;
  return false;
}

// Messages per second of the plain exchange: a forked echo on eth0's address.
double plain_rate() {
  const pid_t echo = fork();
  if (echo == 0) {
    int fd = bound("192.168.103.153", 12401);
    char buf[2048];
    for (;;) {
      sockaddr_in from{};
      socklen_t len = sizeof from;
      if (recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len) >= 0)
        sendto(fd, "ack", 3, 0, reinterpret_cast<sockaddr*>(&from), len);
    }
  }
  int fd = bound("192.168.103.154", 12402);
  const sockaddr_in to = address("192.168.103.153", 12401);
  char message[49] = {'>'};
  char buf[2048];
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the echo binds
  long exchanges = 0;
  const auto start = std::chrono::steady_clock::now();
  while (seconds(std::chrono::steady_clock::now() - start) < kRunS) {
    sendto(fd, message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (recv(fd, buf, sizeof buf, 0) > 0) ++exchanges;
  }
  const double rate = exchanges / seconds(std::chrono::steady_clock::now() - start);
  kill(echo, SIGKILL);
  waitpid(echo, nullptr, 0);
  close(fd);
  return rate;
}

}  // namespace

int main() {
  Board board;
  if (!board_connect(board)) {
    std::fprintf(stderr, "pair_bench: run me inside a board: %s\n", board.error.c_str());
    return 2;
  }
  DataModule* dm = nullptr;
  if (dm_attach(&dm) != 0) return 2;
  dm->load_running.fill(1);

  Program server, client;
  if (!program_start(server, {"./om_loadserver"}, Console::terminal)) return 2;
  while (!server_bound()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto start = std::chrono::steady_clock::now();
  if (!program_start(client, {"./om_loadclient"}, Console::terminal)) return 2;
  std::this_thread::sleep_for(std::chrono::duration<double>(kRunS));
  int passes = 0;
  for (const std::string& r : board_syslog(board))
    if (r.find("Pass: eth1 sent data to eth0, 1000x") != std::string::npos) ++passes;
  const double elapsed = seconds(std::chrono::steady_clock::now() - start);
  std::atomic_ref<std::uint32_t>(dm->load_stop).store(1);
  program_wait(server, 20000);
  program_wait(client, 20000);
  int fails = 0;
  for (const std::string& r : board_syslog(board))
    if (r.find("Fail:") != std::string::npos) ++fails;

  // A pass line per thousand, the first at message 1: at least this many.
  const double pair = passes > 0 ? ((passes - 1) * 1000.0 + 1) / elapsed : 0;
  const double plain = plain_rate();
  std::printf("Ethernet pair: %d pass lines in %.2f s: >= %.0f messages/s; %d failures\n", passes, elapsed, pair,
              fails);
  std::printf("plain UDP exchange, same addresses: %.0f messages/s\n", plain);
  std::printf("ratio %.3f (target >= 0.8, counted to the last thousand): %s\n", pair / plain,
              pair >= 0.8 * plain ? "met" : "NOT met");
  return 0;
}
