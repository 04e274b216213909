// The port loopback family: eleven single-port tests through a loopback plug
// and the sp3s/sp5s pair through a cable.
#include <poll.h>
#include <syslog.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "om/fio.h"
#include "om/loadtest.h"
#include "om/options.h"
#include "om/os.h"
#include "om/ports.h"
#include "om/testframe.h"
#include "prod.h"
#include "results.h"
#include "runner.h"

namespace {

constexpr OsTime kRtsPause = 0x8000001F;  // 31/256 s
constexpr std::uint8_t kLoopSpeed = 32;
constexpr std::size_t kFrame = 256;

PortEntry* cur_port = nullptr;

template <typename... Args>
void text(const char* format, Args... args) {
  std::snprintf(msg_buf.data(), msg_buf.size(), format, args...);
}

void make_frame(std::uint8_t* frame) {
  frame[0] = 0xFF;
  frame[1] = 0x00;
  for (std::size_t i = 2; i < kFrame; ++i) frame[i] = static_cast<std::uint8_t>(i);
}

void mark(const char* device, const char* m) {
  std::fprintf(stderr, "%s%s ", device, m);
  std::fflush(stderr);
}

// Waits up to ms for input; then reads up to 256 bytes. 0 read, 1 nothing
// ready, 2 read error (error set).
int receive(int fd, int ms, std::uint8_t* buf, std::uint32_t* count, int* error) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0 || (p.revents & POLLIN) == 0) return 1;
  *count = kFrame;
  *error = os_read(fd, buf, count);
  return *error != 0 ? 2 : 0;
}

// The port guard around the modem-line requests, as the single loopback
// programs guard theirs: a line that hangs in the driver must not hang the
// run. The request in flight and whose test it is, for the alarm handler.
volatile std::sig_atomic_t guard_busy = 0;
int guard_row = -1;
const char* guard_device = "";

// A request the guard had to cut, or that came back only after a tick: the
// test fails with the guard's text (logged, as the single programs log it).
int guard_failed(const char* device, int row) {
  text("Fail: Port data on %s", device);
  syslog(LOG_INFO, "%s", msg_buf.data());
  prod_set_last_text(row);
  return port_test_finish(msg_buf.data(), 2, row);
}

// RTS on or off under the guard; false when a tick came while the request
// was in flight.
bool guarded_rts(int on, const char* device, int row) {
  port_guard_ticks = 0;
  guard_row = row;
  guard_device = device;
  guard_busy = 1;
  port_guard_arm();
  if (on != 0)
    os_rts_on(prod_fd);
  else
    os_rts_off(prod_fd);
  guard_busy = 0;
  port_guard_disarm();
  return port_guard_ticks == 0;
}

int sync_setup(int fd, const char* device, int row, bool report) {
  const SyncSetupResult r = fio_sync_setup_code(fd, SYNC_MODE_LOOPBACK, kLoopSpeed, 1);
  if (r.step == SyncSetupStep::get_attributes || r.step == SyncSetupStep::set_attributes) {
    if (report) {
      text(r.step == SyncSetupStep::get_attributes ? "Fail: Port Config get %s: %d"
                                                   : "Fail: Port Config set %s: %d",
           device, r.error);
      prod_set_last_text(row);
    }
    return r.step == SyncSetupStep::get_attributes ? 3 : 4;
  }
  if (r.step == SyncSetupStep::mode_request && report) {
    // The port may still loop back: the test goes on with this as its last text.
    text("Fail: ioctl %s: %d", device, r.error);
    prod_set_last_text(row);
  }
  return 0;
}

}  // namespace

void prod_alarm_handler(int signal_number) {
  if (signal_number != SIGHUP && signal_number != SIGALRM) _exit(signal_number & 255);
  if (guard_busy == 0) return;
  // The first tick interrupts the request: a driver that honours signals
  // fails it, and the test fails when it returns. A second tick finds it
  // still blocked; nothing after it could run, so the test's failure is
  // reported as the runner reports any and the run ends here.
  port_guard_ticks = port_guard_ticks + 1;
  if (port_guard_ticks < 2) return;
  guard_busy = 0;
  port_guard_disarm();
  prod_test_done(static_cast<std::size_t>(guard_row), guard_failed(guard_device, guard_row));
  test_exit(0);
}

int port_set_raw_async(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return 1;
  cfmakeraw(&t);
  t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
  t.c_cflag |= CLOCAL | CREAD;
  return tcsetattr(fd, TCSANOW, &t) == 0 ? 0 : -1;
}

int port_test_finish(const char* message, int close_level, int row) {
  if (cur_port != nullptr && cur_port->is_async != 0 && close_level > 1)
    setstat(0, prod_fd, &saved_port_opts);
  if (close_level != 0) prod_fd_close();
  if (prod_style() == ProdStyle::machine)
    result_line_add(&prod_lines[static_cast<std::size_t>(row)], row, message);
  return -1;
}

int port_loopback(const char* device, int row) {
  cur_port = nullptr;
  for (PortEntry& e : port_table) {
    if (e.name[0] == '\0') break;
    if (std::strcmp(e.name, device) == 0) {
      cur_port = &e;
      break;
    }
  }
  if (cur_port == nullptr) {
    text("Fail: Unknown port: %s", device);
    prod_set_last_text(row);
    port_test_finish(msg_buf.data(), 0, row);
    mark(device, "<spl00>");
    return -1;
  }
  if (const int error = os_open(device, 0, &prod_fd); error != 0) {
    prod_fd = -1;
    text("Fail: Opening %s: %d", device, error);
    prod_set_last_text(row);
    port_test_finish(msg_buf.data(), 0, row);
    mark(device, "<spl01>");
    return -1;
  }
  if (cur_port->is_async != 0) {
    if (port_set_raw_async(prod_fd) != 0) {
      mark(device, "<spl02>");
      prod_fd_close();
      return -1;
    }
  } else if (const int step = sync_setup(prod_fd, device, row, true); step != 0) {
    mark(device, step == 3 ? "<spl03>" : "<spl04>");
    prod_fd_close();
    return -1;
  }

  const bool toggle = opt_m != 0 && cur_port->modem_lines != 0;
  if (toggle) {
    if (!guarded_rts(0, device, row)) return guard_failed(device, row);
    sleep_ticks(kRtsPause);
    std::int32_t size = 0;
    os_gs_size(prod_fd, &size);
    sleep_ticks(kRtsPause);
    if (!guarded_rts(1, device, row)) return guard_failed(device, row);
    sleep_ticks(kRtsPause);
  }

  std::uint8_t frame[kFrame], got[kFrame] = {};
  make_frame(frame);
  if (const int error = os_write(prod_fd, frame, kFrame); error != 0) {
    text("Fail: Writing data to %s, Error: %d", device, error);
    prod_set_last_text(row);
    port_test_finish(msg_buf.data(), 2, row);
    mark(device, "<spl06>");
    return -1;
  }
  for (int i = 0; i < 4; ++i) tcdrain(prod_fd);
  sleep_ms(100);

  std::uint32_t count = 0;
  int error = 0;
  switch (receive(prod_fd, 500, got, &count, &error)) {
    case 1:
      text("Fail: Receiver timeout on %s", device);
      prod_set_last_text(row);
      port_test_finish(msg_buf.data(), 2, row);
      mark(device, "<spl07>");
      return -1;
    case 2:
      text("Fail: Receiver error on %s: %d", device, error);
      prod_set_last_text(row);
      port_test_finish(msg_buf.data(), 2, row);
      mark(device, "<spl08>");
      return -1;
  }
  text("%d bytes received", static_cast<int>(count));
  prod_info(row);
  if (std::memcmp(frame, got, kFrame) != 0) {
    text("Fail: Messages Differ");
    prod_set_last_text(row);
    port_test_finish(msg_buf.data(), 2, row);
    mark(device, "<spl09>");
    return -1;
  }
  if (toggle) {
    if (!guarded_rts(0, device, row)) return guard_failed(device, row);
    sleep_ticks(kRtsPause);
  }
  text("Pass: Port Loopback Test Complete: %s", device);
  port_test_finish(msg_buf.data(), 2, row);
  return 0;
}

namespace {

// One direction of the pair: the frame from `from` to `to`, polling `to` for
// poll_ms. 0 when it came back intact; a failure text otherwise.
int pair_direction(int from, const char* from_name, int to, const char* to_name, int poll_ms, int row) {
  std::uint8_t frame[kFrame], got[kFrame] = {};
  make_frame(frame);
  if (const int error = os_write(from, frame, kFrame); error != 0) {
    text("Fail: Writing data to %s, Error: %d", from_name, error);
    prod_fail(row);
    return -1;
  }
  for (int i = 0; i < 3; ++i) tcdrain(from);
  sleep_ms(100);
  std::uint32_t count = 0;
  int error = 0;
  switch (receive(to, poll_ms, got, &count, &error)) {
    case 1:
      text("Fail: Receiver timeout on %s", to_name);
      prod_fail(row);
      return -1;
    case 2:
      text("Fail: Receiver error on %s: %d", to_name, error);
      prod_fail(row);
      return -1;
  }
  text("%d bytes received", static_cast<int>(count));
  prod_info(row);
  if (std::memcmp(frame, got, kFrame) != 0) {
    text("Fail: Messages Differ");
    prod_fail(row);
    return -1;
  }
  return 0;
}

}  // namespace

int port_pair_loopback(const char* device_a, const char* device_b, int row) {
  int a = -1, b = -1;
  if (const int error = os_open(device_a, 0, &a); error != 0) {
    text("Fail: Opening %s: %d", device_a, error);
    prod_fail(row);
    return -1;
  }
  if (const int error = os_open(device_b, 0, &b); error != 0) {
    text("Fail: Opening %s: %d", device_b, error);
    prod_fail(row);
    os_close(a);
    return -1;
  }
  int result = -1;
  if (sync_setup(b, device_b, row, false) == 0 && sync_setup(a, device_a, row, false) == 0 &&
      pair_direction(a, device_a, b, device_b, 5, row) == 0 &&
      pair_direction(b, device_b, a, device_a, 500, row) == 0) {
    text("Pass: Port Loopback Test Complete: %s -> %s", device_a, device_b);
    result_line_add(&prod_lines[static_cast<std::size_t>(row)], row, msg_buf.data());
    result = 0;
  }
  os_close(a);
  os_close(b);
  return result;
}

namespace {

int single(int row, const char* device) {
  prod_start(row);
  return port_loopback(device, row);
}

}  // namespace

int test_sp1_loop() { return single(3, "/dev/sp1"); }
int test_sp2_loop() { return single(4, "/dev/sp2"); }
int test_sp3_loop() { return single(5, "/dev/sp3"); }
int test_sp4_loop() { return single(6, "/dev/sp4"); }
int test_sp5_loop() { return single(7, "/dev/sp5"); }
int test_sp8_loop() { return single(8, "/dev/sp8"); }
int test_sp1s_loop() { return single(9, "/dev/sp1s"); }
int test_sp2s_loop() { return single(10, "/dev/sp2s"); }
int test_sp3s_loop() { return single(11, "/dev/sp3s"); }
int test_sp5s_loop() { return single(12, "/dev/sp5s"); }
int test_sp8s_loop() { return single(13, "/dev/sp8s"); }

int test_sp3s_5s() {
  prod_start(18);
  return port_pair_loopback("/dev/sp3s", "/dev/sp5s", 18);
}
