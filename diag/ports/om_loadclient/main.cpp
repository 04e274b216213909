// om_loadclient: the eth1 side of the Ethernet load test. Sends the load-test
// message to the server's fixed address as fast as the acknowledgements come,
// counting failures in channel 6 of the data module until the shell's stop
// word or eight hours. No options, no screen, everything to syslog.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

#include "om/datamod.h"
#include "om/ethload.h"
#include "om/loadtest.h"
#include "om/options.h"

const char* opt_string = "";
char prog_name[32] = "om_loopclient";

int main() {
  load_detach_input();
  const int fd = eth_load_start(LOAD_ETH1, ETH_LOAD_CLIENT);

  // Always the server's address: a reply from anywhere else must not turn
  // the unpaced stream towards another host. No connect(): a refused port
  // still waits out the receive time-out.
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(ETH_LOAD_SERVER.port);
  inet_pton(AF_INET, ETH_LOAD_SERVER.address, &server.sin_addr);

  char buffer[ETH_LOAD_BUF + 1];
  do {
    if (sendto(fd, loop_test_message, LOOP_TEST_MESSAGE_LEN, 0, reinterpret_cast<const sockaddr*>(&server),
               sizeof server) < 0)
      eth_load_fail(LOAD_ETH1, "Fail: sendto", errno);
    // The acknowledgement's content is not examined.
    if (recv(fd, buffer, ETH_LOAD_BUF, 0) < 0) {
      if (load_stop_asked(*dm_ptr)) break;
      eth_load_fail(LOAD_ETH1, "Fail: ack receive", errno);
    }
  } while (load_go_on(*dm_ptr));

  eth_load_end(fd, LOAD_ETH1);
}
