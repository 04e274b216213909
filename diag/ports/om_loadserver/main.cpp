// om_loadserver: the eth0 side of the Ethernet load test. Checks every
// datagram on its port against the load-test message and answers "ack";
// counts failures in channel 5 of the data module until the shell's stop
// word or eight hours. No options, no screen, everything to syslog.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <syslog.h>

#include <cerrno>
#include <cstring>

#include "om/datamod.h"
#include "om/ethload.h"
#include "om/loadtest.h"
#include "om/options.h"

const char* opt_string = "";
char prog_name[32] = "om_loopserver";

int main() {
  load_detach_input();
  const int fd = eth_load_start(LOAD_ETH0, ETH_LOAD_SERVER);

  char buffer[ETH_LOAD_BUF + 1];
  sockaddr_in sender{};
  bool have_sender = false;
  std::uint32_t good = 0;
  do {
    sockaddr_in from{};
    socklen_t from_len = sizeof from;
    const ssize_t n = recvfrom(fd, buffer, ETH_LOAD_BUF, 0, reinterpret_cast<sockaddr*>(&from), &from_len);
    if (n < 0) {
      if (load_stop_asked(*dm_ptr)) break;
      eth_load_fail(LOAD_ETH0, "Fail: recvfrom", errno);
    } else {
      sender = from;
      have_sender = true;
      // The message holds no zero byte: compared as a string.
      buffer[n] = '\0';
      if (std::strcmp(buffer, loop_test_message) != 0) {
        eth_load_count(LOAD_ETH0);
        syslog(LOG_INFO, "%s", "Fail: mismatched sent and received data");
      } else {
        good = (good + 1) % ETH_LOAD_PASS_EVERY;
        if (good == 1) syslog(LOG_INFO, "Pass: eth1 sent data to eth0, %dx", static_cast<int>(ETH_LOAD_PASS_EVERY));
      }
    }
    // Every sender is answered: a time-out too answers the last one.
    if (have_sender &&
        sendto(fd, "ack", 3, 0, reinterpret_cast<const sockaddr*>(&sender), sizeof sender) < 0)
      eth_load_fail(LOAD_ETH0, "Fail: ack send", errno);
  } while (load_go_on(*dm_ptr));

  eth_load_end(fd, LOAD_ETH0);
}
