// om_sploop1: sends one block through a port's loopback plug and compares
// what comes back with what was sent.
// usage: om_sploop1 [-h] [-c] [-t] [-e] [-s size] [-d level] [-b code] <port>   (a comment)
//   -h synchronous port   -c continuous   -t terminal mode   -e echo and report lines
//   -s block size, at most 512   -d dump level   -b SpeedCode 9..15   -m no effect
#include <syslog.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/ioctl.h>

#include "om/datamod.h"
#include "om/fio.h"
#include "om/keys.h"
#include "om/loadtest.h"
#include "om/nethelp.h"
#include "om/options.h"
#include "om/os.h"
#include "om/ports.h"
#include "om/screen.h"
#include "om/testframe.h"
#include "sploop1.h"

const char* opt_string = "hctem:s:d:b:";
char prog_name[32] = "om_sploop1";

namespace {

constexpr OsTime kPause10s = 0x80000a00;
constexpr OsTime kSecond = 0x80000100;
constexpr OsTime kHalfSecond = 0x80000080;
constexpr const char* kUsage = "Fail: Usage \"om_sploop1 [-t] [-H] <port>\"";

PortEntry* port = nullptr;  // once open

// A port call under the guard is in flight: its first tick ends the test,
// whether or not the call would ever come back.
volatile std::sig_atomic_t guard_busy = 0;

[[noreturn]] void fail_logged() {
  syslog(LOG_INFO, "%s", msg_buf.data());
  end_test(msg_buf.data(), 2, port);
}

void guard_begin() {
  msg_buf[0] = '\0';
  guard_busy = 1;
  port_guard_arm();
}

void guard_end() {
  guard_busy = 0;
  port_guard_disarm();
}

}  // namespace

void sploop1_alarm_handler(int signal_number) {
  if (signal_number != 1 && signal_number != 14) _exit(signal_number);
  // A call that fails by itself (port_open's refusals) formats its text
  // before its own end begins: that end, and its text, are left alone.
  if (guard_busy == 0 || msg_buf[0] != '\0') return;
  guard_end();
  port_guard_text();
  syslog(LOG_INFO, "%s", msg_buf.data());
  end_test(msg_buf.data(), 2, port);
}

int main(int argc, char** argv) {
  const int first = opt_parse(argc, argv);
  const std::size_t size = loop_block_size(opt_s);
  os_intercept(sploop1_alarm_handler);
  if (int e = dm_attach(&dm_ptr); e != 0) {
    std::snprintf(msg_buf.data(), msg_buf.size(), "Fail: opening data module %d(%s)", e, std::strerror(e));
    syslog(LOG_INFO, "%s", msg_buf.data());
    if (opt_terminal != 0) {
      std::puts(msg_buf.data());
    } else {
      scr_print_at(0, 1, 8, msg_buf.data());
      key_wait(0, kPause10s);
    }
    std::printf("[%s] %s\n", prog_name, msg_buf.data());
    test_exit(opt_continuous);
  }

  const char* name = first < argc ? argv[first] : nullptr;
  if (opt_terminal != 0) {
    std::puts("Start: Port Loopback Test");
    if (name != nullptr) std::printf("Port: %s\n", name);
    std::fflush(stdout);
  } else {
    scr_print_at(1, 11, 1, "Port Loopback Test");
    scr_print_at(0, 1, 3, "Port:");
    if (name != nullptr) scr_print_at(0, 7, 3, name);
    scr_print_at(0, 1, 8, "Initializing...");
  }
  if (name == nullptr) end_test(kUsage, 0, nullptr);

  guard_begin();
  PortEntry* opened = port_open(name);
  guard_end();
  port = opened;
  // The name says what is under test: whole again over the open's labels.
  port_show_name(7, 3, name);
  tty_raw_setup(port->fd);
  if (opt_h != 0) {
    SyncModeBlock block = SYNC_MODE_PLAIN;
    ioctl(port->fd, SYNC_MODE_IOCTL, block.bytes.data());
  }
  guard_begin();
  port_set_rts(port->fd, 1);
  guard_end();
  sleep_ms(10);

  std::fill_n(rx_buf.begin(), size, 0);
  std::fill(tx_buf.begin(), tx_buf.end(), 0);
  loop_block_fill(tx_buf, size, opt_d);
  char line[160];
  std::snprintf(line, sizeof line, "Transmitting...%s", name);
  scr_progress(line);
  if (int e = os_write(port->fd, tx_buf.data(), static_cast<std::uint32_t>(size)); e != 0) {
    std::snprintf(msg_buf.data(), msg_buf.size(), "Fail: Writing data to %s, Error: %d(%s)", name, e,
                  std::strerror(e));
    fail_logged();
  }
  tcdrain(port->fd);
  sleep_ms(5);
  std::snprintf(line, sizeof line, "Receiving...%s   ", name);
  scr_progress(line);

  const LoopCollect got = loop_collect(port->fd, rx_buf, size);
  if (opt_d != 0) hex_dump(rx_buf.data(), static_cast<std::int32_t>(size));
  if (got.error != 0 || got.bytes == 0) {
    if (opt_echo_fail != 0) loop_report_fail(name);
    if (got.error != 0)
      std::snprintf(msg_buf.data(), msg_buf.size(), "Fail: Receiver error on %s: %d(%s)", name, got.error,
                    std::strerror(got.error));
    else
      std::snprintf(msg_buf.data(), msg_buf.size(), "Fail: Receiver timeout on %s", name);
    fail_logged();
  }

  std::snprintf(line, sizeof line, "%d bytes received", static_cast<int>(got.bytes));
  scr_progress(line);
  sleep_ticks(kSecond);
  scr_progress("Comparing Messages...");
  sleep_ticks(kHalfSecond);
  if (long i = loop_first_difference(tx_buf, rx_buf, size); i >= 0) {
    static constexpr const char* kDiffer = "Fail: Messages Differ        ";
    if (opt_terminal != 0) {
      std::puts(kDiffer);
    } else {
      scr_print_at(0, 1, 8, "Fail: Messages Differ        \n");
    }
    syslog(LOG_INFO, "Fail: Messages Differ %ld %x,%x", i, tx_buf[static_cast<std::size_t>(i)],
           rx_buf[static_cast<std::size_t>(i)]);
    end_test(kDiffer, 2, port);
  }

  scr_progress("RX = TX Message...   ");
  std::snprintf(msg_buf.data(), msg_buf.size(), "Pass: Port Loopback Test Complete: %s", name);
  syslog(LOG_INFO, "%s", msg_buf.data());
  if (opt_echo_fail != 0) loop_report_pass(name);
  sleep_ticks(kHalfSecond);
  end_test(msg_buf.data(), 2, port);
}
