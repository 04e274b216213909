// om_load: the serial worker of the load test. Exchanges the load-test
// message through the port's loopback plug about every three seconds, counts
// failures in the port's channels of the data module, and stops when the
// shell asks or after eight hours. Everything goes to syslog.
// usage: om_load [-e] [-d level] [-s size] <port>   (a comment; -h -c -t -m accepted)
#include <sys/ioctl.h>
#include <syslog.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <poll.h>

#include "load.h"
#include "om/datamod.h"
#include "om/fio.h"
#include "om/loadtest.h"
#include "om/nethelp.h"
#include "om/options.h"
#include "om/os.h"
#include "om/ports.h"
#include "om/testframe.h"

const char* opt_string = "hctem:s:d:";
// The worker reports under the loopback test's name.
char prog_name[32] = "om_sploop1";

namespace {

constexpr OsTime kSecond = 0x80000100;
constexpr OsTime kHalfSecond = 0x80000080;
constexpr int kPollMs = 5;
constexpr std::size_t kCompared = 256;
constexpr const char* kUsage = "Fail: Usage \"om_sploop1 [-t] [-H] <port>\"";

PortEntry* port = nullptr;  // once open

std::uint64_t now_s() {
  // Monotonic: a clock set during the run must not make the elapsed time
  // negative (and so stop every worker through load_hours).
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::uint64_t>(t.tv_sec);
}

void count_failure() { load_errors_add(*dm_ptr, port->name); }

void log_failure() {
  syslog(LOG_INFO, "%s", msg_buf.data());
  count_failure();
}

// After a guarded call. Its ticks were logged and counted as they came, so
// that a call the driver never returns still shows on the status screen.
void guard_check() { port_guard_disarm(); }

// One exchange; true when the write, the reception and the comparison all passed.
bool cycle(std::size_t size) {
  const char* name = port->name;
  // A stray byte from an earlier cycle must not shift this one's reply.
  tcflush(port->fd, TCIFLUSH);
  port_guard_arm();
  port_set_rts(port->fd, 1);
  guard_check();
  sleep_ms(10);

  std::fill_n(rx_buf.begin(), kCompared, 0);
  std::fill_n(tx_buf.begin(), kCompared, 0);
  std::memcpy(tx_buf.data(), loop_test_message, LOOP_TEST_MESSAGE_LEN);

  bool good = true;
  port_guard_arm();
  if (int e = os_write(port->fd, tx_buf.data(), static_cast<std::uint32_t>(size)); e != 0) {
    std::snprintf(msg_buf.data(), msg_buf.size(), "Fail: Writing data to %s, Error: %d(%s)", name, e,
                  std::strerror(e));
    log_failure();
    good = false;
  }
  tcdrain(port->fd);
  tcdrain(port->fd);
  guard_check();
  sleep_ticks(kSecond);

  pollfd p{port->fd, POLLIN | POLLPRI, 0};
  int error = 0;
  bool received = false;
  if (poll(&p, 1, kPollMs) > 0 && (p.revents & (POLLIN | POLLPRI)) != 0) {
    std::uint32_t count = static_cast<std::uint32_t>(size);
    error = os_read(port->fd, rx_buf.data(), &count);
    received = error == 0;
  }
  if (opt_d != 0) hex_dump(rx_buf.data(), static_cast<std::int32_t>(size));
  if (!received) {
    if (opt_echo_fail != 0) loop_report_fail(name);
    if (error != 0)
      std::snprintf(msg_buf.data(), msg_buf.size(), "Fail: Receiver error on %s: %d(%s)", name, error,
                    std::strerror(error));
    else
      std::snprintf(msg_buf.data(), msg_buf.size(), "Fail: Receiver timeout on %s", name);
    log_failure();
    good = false;
  }

  sleep_ticks(kSecond);
  sleep_ticks(kHalfSecond);
  if (std::memcmp(tx_buf.data(), rx_buf.data(), kCompared) != 0) {
    std::snprintf(msg_buf.data(), msg_buf.size(), "Fail: Messages Differ");
    log_failure();
    good = false;
  }
  sleep_ticks(kHalfSecond);
  return good;
}

}  // namespace

void load_alarm_handler(int signal_number) {
  if (signal_number != 1 && signal_number != 14) _exit(signal_number);
  // The guard is armed only around a port call, so the program is inside
  // that call now, not inside syslog or msg_buf's other users.
  port_guard_text();
  syslog(LOG_INFO, "%s", msg_buf.data());
  if (port != nullptr) count_failure();
}

int main(int argc, char** argv) {
  load_detach_input();
  const int first = opt_parse(argc, argv);
  const std::size_t size = loop_block_size(opt_s);
  os_intercept(load_alarm_handler);
  if (int e = dm_attach(&dm_ptr); e != 0) {
    syslog(LOG_INFO, "Fail: opening data module %d(%s)", e, std::strerror(e));
    test_exit(opt_continuous);
  }
  const std::uint64_t start = now_s();
  if (first >= argc) end_test(kUsage, 0, nullptr);
  const char* name = argv[first];

  opt_terminal = 1;
  port_guard_arm();
  PortEntry* opened = port_open(name);
  guard_check();
  port = opened;
  load_errors_clear(*dm_ptr, name);
  tty_raw_setup(port->fd);
  const std::uint32_t channels = load_channel_mask(name);
  if (channels & ((1u << LOAD_SP1) | (1u << LOAD_SP2) | (1u << LOAD_SP8))) tty_set_8n1(port->fd, 17);
  if (channels & ((1u << LOAD_SP3S) | (1u << LOAD_SP5S))) {
    // Request 0, as the worker has always issued it; what the driver makes of
    // it is its own business, and the result does not matter here.
    SyncModeBlock block = SYNC_MODE_PLAIN;
    (void)ioctl(port->fd, 0, block.bytes.data());
  }

  const bool keeps_time = (channels & (1u << LOAD_SP1)) != 0;
  do {
    if (cycle(size)) {
      syslog(LOG_INFO, "Pass: Port Loopback Test Complete: %s", name);
      if (opt_echo_fail != 0) loop_report_pass(name);
    }
    if (keeps_time) {
      const LoadTime t = load_time_words(now_s() - start);
      std::atomic_ref<std::uint32_t>(dm_ptr->load_hours).store(t.hours, std::memory_order_relaxed);
      std::atomic_ref<std::uint32_t>(dm_ptr->load_minutes).store(t.minutes, std::memory_order_relaxed);
    }
  } while (load_go_on(*dm_ptr));

  load_running_clear(*dm_ptr, name);
  end_test(nullptr, 2, port);
}
