// om_sploop2: sends a block from port 1 to port 2, back, and both ways once
// more, comparing each block received with the block sent.
// usage: om_sploop2 [-b code] [-c] [-t] [-s size] [-d level] [-h] <port1> <port2>   (a comment)
//   -b speed as a SpeedCode 1..17 (14)   -s block size, at most 512 (512)
//   -d dump level: 1 hex dump of each block, 2 also a block of 'Z'
//   -h synchronous ports   -c continuous   -t terminal mode   -a no effect
#include <poll.h>
#include <syslog.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "om/keys.h"
#include "om/loadtest.h"
#include "om/nethelp.h"
#include "om/options.h"
#include "om/os.h"
#include "om/ports.h"
#include "om/screen.h"
#include "om/testframe.h"
#include "sploop2.h"

const char* opt_string = "ahb:d:cts:";
char prog_name[32] = "om_sploop2";

namespace {

constexpr OsTime kPause10s = 0x80000a00;
constexpr const char* kUsage = "Fail: Usage \"om_sploop2 [-b baud_const] [-c] [-t] [-s size] <port1> <port2>\"";

std::size_t block_size = 512;

[[noreturn]] void fail(std::uint8_t level, PortEntry* port) {
  syslog(LOG_INFO, "%s", msg_buf.data());
  end_test(msg_buf.data(), level, port);
}

void build_block() {
  std::fill(tx_buf.begin(), tx_buf.end(), 0);
  loop_block_fill(tx_buf, block_size, opt_d);
}

void transfer(int index, PortEntry* port1, PortEntry* port2) {
  const Sploop2Transfer& t = sploop2_transfers[index];
  PortEntry* sender = t.from_port1 ? port1 : port2;
  PortEntry* receiver = t.from_port1 ? port2 : port1;
  char line[160];

  std::snprintf(line, sizeof line, "Transmitting...%s->%s", sender->name, receiver->name);
  scr_progress(line);
  if (int e = os_write(sender->fd, tx_buf.data(), static_cast<std::uint32_t>(block_size)); e != 0) {
    std::snprintf(msg_buf.data(), msg_buf.size(), "Fail: Writing data to %s, Error: %d", sender->name, e);
    fail(2, sender);
  }
  tcdrain(sender->fd);
  if (index != 0) std::fill_n(rx_buf.begin(), block_size, 0);
  std::snprintf(line, sizeof line, "Receiving...%s->%s   ", sender->name, receiver->name);
  scr_progress(line);
  sleep_ticks(t.sleep);

  pollfd p{receiver->fd, POLLIN | POLLPRI, 0};
  if (poll(&p, 1, t.poll_ms) <= 0 || (p.revents & (POLLIN | POLLPRI)) == 0) {
    std::snprintf(msg_buf.data(), msg_buf.size(), "Fail: Receiver timeout on %s", receiver->name);
    fail(2, receiver);
  }
  std::uint32_t count = static_cast<std::uint32_t>(block_size);
  const int error = os_read(receiver->fd, rx_buf.data(), &count);
  if (opt_d != 0) hex_dump(rx_buf.data(), static_cast<std::int32_t>(block_size));
  if (error != 0) {
    const std::uint8_t level =
        sploop2_read_error_text(index, receiver->name, count, error, msg_buf.data(), msg_buf.size());
    fail(level, receiver);
  }
  std::snprintf(line, sizeof line, "%d bytes received on %s", static_cast<int>(count), receiver->name);
  scr_progress(line);
  scr_progress("Comparing Messages...      ");
  if (std::memcmp(rx_buf.data(), tx_buf.data(), block_size) != 0) {
    std::snprintf(msg_buf.data(), msg_buf.size(), "Fail: Messages Differ");
    fail(0, nullptr);
  }
  scr_progress("RX = TX Message...    ");
}

}  // namespace

int main(int argc, char** argv) {
  opt_baud = 14;
  const int first = opt_parse(argc, argv);
  block_size = loop_block_size(opt_s);
  if (argc - first != 2 || opt_baud < 1 || opt_baud > 17) end_test(kUsage, 0, nullptr);
  os_intercept(alarm_handler);
  const char* name1 = argv[first];
  const char* name2 = argv[first + 1];

  if (opt_terminal != 0) {
    std::puts("Start: Port Loopback Test");
    std::printf("Port 1: \"%s\"\n", name1);
  } else {
    scr_print_at(1, 8, 1, "Port-Port Loopback Test");
    scr_print_at(0, 1, 3, "Port1:");
    scr_print_at(0, 7, 3, name1);
  }
  PortEntry* port1 = port_open(name1);
  if (opt_terminal != 0) {
    std::printf("Port 2: \"%s\"\n", name2);
    std::fflush(stdout);
  } else {
    scr_print_at(0, 1, 4, "Port2:");
    scr_print_at(0, 7, 4, name2);
  }
  PortEntry* port2 = port_open(name2);
  // The name says what is under test: whole again over the open's labels.
  port_show_name(7, 3, name1);

  tty_raw_setup(port1->fd);
  tty_raw_setup(port2->fd);
  for (PortEntry* port : {port1, port2}) {
    if (opt_h != 0)
      sploop2_sync_setup(port->fd);
    else
      tty_set_8n1(port->fd, opt_baud);
  }

  std::fill_n(rx_buf.begin(), block_size, 0);
  build_block();
  transfer(0, port1, port2);
  transfer(1, port1, port2);
  scr_progress("Pause...    ");
  std::fill_n(rx_buf.begin(), block_size, 0);
  build_block();
  transfer(2, port1, port2);
  transfer(3, port1, port2);

  std::snprintf(msg_buf.data(), msg_buf.size(), "Pass: Loopback %s<->%s", name1, name2);
  syslog(LOG_INFO, "%s", msg_buf.data());
  scr_show(1, 8, msg_buf.data());
  std::fflush(stdout);
  os_close(port1->fd);
  os_close(port2->fd);
  key_wait(opt_continuous, kPause10s);
  // A pass ends with status 0, whatever key ended the wait.
  return 0;
}
