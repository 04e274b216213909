// om_loadclient: the eth1 side of the Ethernet load test. Sends the load-test
// message to the server's fixed address as fast as the acknowledgements come,
// counting failures in channel 6 of the data module until the shell's stop
// word or eight hours. No options, no screen, everything to syslog.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>

#include "om/datamod.h"
#include "om/ethload.h"
#include "om/loadtest.h"
#include "om/options.h"
#include "om/os.h"

const char* opt_string = "";
char prog_name[32] = "om_loopclient";

namespace {

using Clock = std::chrono::steady_clock;

// A refused first message goes out again after this pause.
constexpr std::uint32_t kRefusedPauseMs = 50;

bool send_message(int fd, const sockaddr_in& server) {
  return sendto(fd, loop_test_message, LOOP_TEST_MESSAGE_LEN, 0, reinterpret_cast<const sockaddr*>(&server),
                sizeof server) >= 0;
}

// One message and its acknowledgement (its content is not examined): 0, or
// the error number of the receive that got none.
int exchange(int fd, const sockaddr_in& server, char* buffer) {
  if (!send_message(fd, server)) eth_load_fail(LOAD_ETH1, "Fail: sendto", errno);
  return recv(fd, buffer, ETH_LOAD_BUF, 0) < 0 ? errno : 0;
}

// A datagram or an error until the deadline: 0, or the error number
// (EAGAIN when the time ran out, as the socket's own time-out gives).
int receive_by(int fd, char* buffer, Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  pollfd p{fd, POLLIN, 0};
  const int ready = poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
  if (ready < 0) return errno;
  if (ready == 0) return EAGAIN;
  return recv(fd, buffer, ETH_LOAD_BUF, MSG_DONTWAIT) < 0 ? errno : 0;
}

// The first exchange waits for the server. The shell starts the two
// programs back to back, so the first message may reach the server's port
// before the server holds it; the kernel refuses it (port unreachable), and
// a socket hears of that only while it is connected. So the socket is
// connected for this exchange, and a refused message goes out again, until
// the server answers or one receive time-out has passed in all. Then the
// connection ends: a server that goes away later must cost one time-out per
// message, not a flood of refusals.
int first_exchange(int fd, const sockaddr_in& server, char* buffer) {
  if (connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0)
    return exchange(fd, server, buffer);
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(ETH_LOAD_TIMEOUT_S);
  int error = 0;
  for (;;) {
    if (send_message(fd, server)) {
      error = receive_by(fd, buffer, deadline);
    } else if (errno == ECONNREFUSED) {
      error = ECONNREFUSED;  // the refusal of the message before, reported here
    } else {
      eth_load_fail(LOAD_ETH1, "Fail: sendto", errno);
      error = receive_by(fd, buffer, deadline);
    }
    if (error != ECONNREFUSED || Clock::now() >= deadline) break;
    sleep_ms(kRefusedPauseMs);
  }
  sockaddr none{};
  none.sa_family = AF_UNSPEC;
  connect(fd, &none, sizeof none);  // cannot fail for a datagram socket
  return error;
}

}  // namespace

int main() {
  load_detach_input();
  const int fd = eth_load_start(LOAD_ETH1, ETH_LOAD_CLIENT);

  // Always the server's address: a reply from anywhere else must not turn
  // the unpaced stream towards another host.
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(ETH_LOAD_SERVER.port);
  inet_pton(AF_INET, ETH_LOAD_SERVER.address, &server.sin_addr);

  char buffer[ETH_LOAD_BUF + 1];
  bool first = true;
  do {
    const int error = first ? first_exchange(fd, server, buffer) : exchange(fd, server, buffer);
    first = false;
    if (error != 0) {
      if (load_stop_asked(*dm_ptr)) break;
      eth_load_fail(LOAD_ETH1, "Fail: ack receive", error);
    }
  } while (load_go_on(*dm_ptr));

  eth_load_end(fd, LOAD_ETH1);
}
