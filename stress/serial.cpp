// Serial workers, frame generators and the helpers they share.
#include "serial.h"

#include <fcntl.h>
#include <poll.h>
#include <syslog.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "counters.h"
#include "om/fio.h"
#include "om/options.h"
#include "om/os.h"
#include "om/ports.h"
#include "worker.h"

namespace {

struct RateCode {
  int rate;
  int code;
};
// Pairs a line speed with its speed code; both lookups below scan this same table.
constexpr RateCode kRates[] = {{1200, 9},   {2400, 11},  {4800, 12},   {9600, 13},   {38400, 15},
                               {57600, 16}, {115200, 17}, {153600, 32}, {614400, 33}};

// Shared state of stress_rand; stress_srand replaces it.
std::uint32_t rand_seed = 1;

// Clears the first n bytes of rx_buf, n kept within the buffer.
void rx_clear(int n) {
  // Clamping keeps memset inside rx_buf even for a negative n or an oversized frame_len.
  std::size_t count = static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(rx_buf.size())));
  std::memset(rx_buf.data(), 0, count);
}

bool poll_in(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN | POLLPRI, 0};
  // A timeout, a poll error or a hang-up without data all count as no input.
  return poll(&p, 1, timeout_ms) > 0 && (p.revents & (POLLIN | POLLPRI)) != 0;
}

// Reads and drops whatever input is pending.
void drain_input(int fd) {
  // Reads keep going while more input arrives within 5 ms each time. A read error or end of file
  // stops the loop early.
  while (poll_in(fd, 5))
    if (read(fd, rx_buf.data(), rx_buf.size()) <= 0) break;
}

std::int64_t now_us() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  // A monotonic clock, so the loop's deadlines are unaffected by changes to the time of day.
  return std::int64_t{t.tv_sec} * 1000000 + t.tv_nsec / 1000;
}

// The loop's modem-line check of one port: RTS off must leave CTS and DCD
// clear, RTS on must assert them. Each miss counts in the direction's error2.
void modem_check_off(int fd, WorkerCounters& r) {
  // Each wrong line adds 1, so one check can add up to 2 to error2.
  if (port_get_cts(fd)) word_add(r.error2, 1);
  if (port_get_dcd(fd)) word_add(r.error2, 1);
}
void modem_check_on(int fd, WorkerCounters& r) {
  if (!port_get_cts(fd)) word_add(r.error2, 1);
  if (!port_get_dcd(fd)) word_add(r.error2, 1);
}

// One received frame of a loop direction; allowance: the first frames'
// mismatches count as good reads (the far end may still be settling).
void loop_receive(int fd, WorkerCounters& into, const WorkerCounters& writes, int& missed, bool allowance,
                  frame_fn fn) {
  // A failed read counts in error1 and also adds to missed, but only once this direction has read
  // something. A successful read resets missed.
  ssize_t n = read(fd, rx_buf.data(), rx_buf.size());
  if (n <= 0) {
    if (word_load(into.read_count) != 0) ++missed;
    word_add(into.error1, 1);
    return;
  }
  missed = 0;
  int r = fn(rx_buf.data(), tx_buf.data(), static_cast<int>(n));
  // fn returns 0 when the frame matches tx_buf. With the allowance, a mismatch still counts as a
  // good read while the writer's write_count is at most 3.
  if (r == 0 || (allowance && word_load(const_cast<WorkerCounters&>(writes).write_count) <= 3)) {
    word_add(into.read_count, 1);
  } else {
    word_add(into.error2, 1);
    // r is the 1-based position of the first mismatch. Capping it at 512 keeps the recorded byte
    // index at 511 or below.
    hist_record(into, frame_len, rx_buf[static_cast<std::size_t>(std::min(r, 512) - 1)]);
  }
}

}  // namespace

int baud_to_speed_code(int rate) {
  for (const RateCode& r : kRates)
    if (r.rate == rate) return r.code;
  // An unknown rate gets code 9, the code listed for 1200.
  return 9;
}

int speed_code_to_baud(int code) {
  for (const RateCode& r : kRates)
    if (r.code == code) return r.rate;
  // An unknown code gives 1. That makes loop_pacing_us divide by 1 rather than by 0.
  return 1;
}

int sleep_us(std::uint32_t us) {
  // The delay is split into seconds and nanoseconds. For example, 2500000 µs becomes 2 s plus
  // 500000000 ns.
  timespec t{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
  // After a signal interruption, nanosleep has written the remaining time back into t, so the
  // sleep resumes where it stopped. Any other failure ends the wait early.
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
  return 0;
}

int stress_rand() {
  rand_seed = rand_seed * 1103515245u + 12345u;
  // A linear congruential step. Bits 16..30 of the new seed are returned, giving 0..32767.
  return static_cast<int>((rand_seed >> 16) & 0x7FFF);
}

void stress_srand(std::uint32_t seed) { rand_seed = seed; }

int open_rw(const char* path, int flags) { return open(path, flags, 0); }

int stress_port_open(const char* name, int flags) {
  // While opt_h is set, every port opens through sync_port_open, and flags is ignored.
  if (opt_h != 0) return sync_port_open(name);
  char path[32];
  snprintf(path, sizeof path, "/dev/sp%.14s", name);
  int fd = open_rw(path, flags | O_NOCTTY);  // a worker's port must never become a controlling tty
  if (fd < 0) return -1;
  // This changes the global speed_code itself, so code 13 also applies to every later port open in
  // this process.
  if (speed_code == 17 && fio_type == 219 && name[0] == '1') speed_code = 13;
  tty_raw_setup(fd);
  tty_set_8n1(fd, static_cast<SpeedCode>(speed_code));
  return fd;
}

int sync_port_open(const char* name) {
  char path[32];
  // The synchronous device name is the asynchronous one with an 's' appended.
  snprintf(path, sizeof path, "/dev/sp%.14ss", name);
  int fd = open(path, O_RDWR | O_NOCTTY);
  if (fd < 0) return -1;
  fio_sync_setup(fd, SYNC_MODE_FIO);
  return fd;
}

// Read by random_frame_at as zero-terminated runs that start at a chosen offset. A run may cross
// from one row into the next.
const std::array<std::uint8_t, 240> frame_table = {
    0x09, 0x00, 0x01, 0x01, 0x0c, 0x20, 0x12, 0xc7, 0x58, 0x2b, 0x0c, 0x20, 0x12, 0xde, 0x13, 0x07, 0x00, 0x0a, 0x14, 0x00,
    0x09, 0x00, 0x02, 0x02, 0x0c, 0x20, 0x12, 0xc7, 0x58, 0x00, 0x0c, 0x20, 0x12, 0xde, 0x13, 0x07, 0x0c, 0x20, 0x12, 0x00,
    0x16, 0x00, 0x03, 0x03, 0x0c, 0x20, 0x12, 0xc7, 0x58, 0x2b, 0x0c, 0x00, 0x12, 0xde, 0x13, 0xff, 0x0c, 0x20, 0x12, 0x00,
    0x0c, 0x00, 0x04, 0x04, 0x0c, 0x20, 0x12, 0xc7, 0x00, 0x2b, 0x0c, 0x20, 0x12, 0xde, 0x13, 0x07, 0x0c, 0x20, 0x12, 0x00,
    0x20, 0x00, 0x05, 0x05, 0x0c, 0x20, 0x00, 0xc7, 0x58, 0x2b, 0x0c, 0x20, 0x12, 0xde, 0x13, 0x07, 0x0c, 0x20, 0x12, 0x00,
    0x38, 0x02, 0x07, 0x00, 0x0c, 0x20, 0x12, 0x00, 0x58, 0x2b, 0x0c, 0x20, 0x12, 0xde, 0x13, 0x07, 0x0c, 0x20, 0x12, 0x00,
    0x4c, 0x08, 0x04, 0x00, 0x0c, 0x20, 0x12, 0xc7, 0x58, 0x2b, 0x0c, 0x20, 0x12, 0xde, 0x13, 0x07, 0x0c, 0x20, 0x12, 0x00,
    0x5a, 0xfe, 0x01, 0x00, 0x0c, 0x20, 0x12, 0xc7, 0x58, 0x2b, 0x0c, 0x00, 0x12, 0xde, 0x13, 0x07, 0x0c, 0x20, 0x12, 0x00,
    0x0b, 0x2d, 0x80, 0x00, 0x0c, 0x20, 0x12, 0xc7, 0x58, 0x2b, 0x0c, 0x20, 0x12, 0xdc, 0x13, 0x07, 0x0c, 0x20, 0x12, 0x00,
    0x01, 0xfd, 0x1c, 0x00, 0x0c, 0x20, 0x12, 0xc7, 0x58, 0x2b, 0x0c, 0x20, 0x12, 0xde, 0x13, 0x00, 0x0c, 0x20, 0x12, 0x00,
    0x04, 0xbe, 0x4d, 0x00, 0x0c, 0x00, 0x12, 0xc7, 0x58, 0x2b, 0x0c, 0x20, 0x12, 0xdd, 0x13, 0x07, 0x0c, 0x20, 0x12, 0x00,
    0x08, 0x2c, 0x59, 0x00, 0x0c, 0x20, 0x12, 0xc7, 0x58, 0x2b, 0x0c, 0x20, 0x12, 0xdf, 0x13, 0x07, 0x0c, 0x20, 0x12, 0x00,
};

// With received null it generates: 16 ')' bytes, returning 16. Otherwise it checks the first
// length bytes, at most 512, and returns the 1-based position of the first byte that is not ')',
// or 0 when all match.
int pattern_paren(const std::uint8_t* received, std::uint8_t* frame, int length) {
  if (received == nullptr) {
    std::memset(frame, ')', 16);
    return 16;
  }
  int limit = std::clamp(length, 0, 512);
  for (int i = 0; i < limit; ++i)
    if (received[i] != ')') return i + 1;
  return 0;
}

int random_frame_at(unsigned start, std::uint8_t* frame, int length) {
  unsigned limit = static_cast<unsigned>(std::clamp(length, 0, 512));
  int n = 0;
  // limit is compared with the table position at, not with the number of bytes copied. So only
  // positions below length are taken.
  for (unsigned at = start; at < frame_table.size() && at < limit && frame_table[at] != 0; ++at)
    frame[n++] = frame_table[at];
  frame[n] = 0;
  // Fewer than three bytes, such as a start at a zero byte, at 240 or past limit, gives the fixed
  // three-byte frame, terminated at frame[3].
  if (n < 3) {
    frame[0] = ')';
    frame[1] = '(';
    frame[2] = '\'';
    frame[3] = 0;
    n = 3;
  }
  // With opt_h set, the first three bytes are overwritten with a fixed header and the frame length
  // is kept.
  if (opt_h != 0) {
    frame[0] = 0x17;
    frame[1] = 0x00;
    frame[2] = 0x03;
  }
  return n;
}

int pattern_random_frames(const std::uint8_t* received, std::uint8_t* frame, int length) {
  int limit = std::clamp(length, 0, 512);
  if (received != nullptr) {
    // A verify with nothing to compare reports position 1, so an empty read never counts as a
    // match.
    if (limit == 0) return 1;
    for (int i = 0; i < limit; ++i)
      if (received[i] != frame[i]) return i + 1;
    return 0;
  }
  // The start offset is stress_rand() scaled to 0..240. The top value, 32767, maps to 240, which
  // yields the fallback frame.
  unsigned start = static_cast<unsigned>(stress_rand()) * 240u / 32767u;
  return random_frame_at(start, frame, length);
}

std::uint32_t loop_pacing_us(int frame_len, int speed_code) {
  std::uint32_t t = static_cast<std::uint32_t>(
      std::int64_t{frame_len + 33} * 10000000 / speed_code_to_baud(speed_code));
  return std::max<std::uint32_t>(t, 2000);
}

int start_consume(int pid_in, const char* port, frame_fn verify) {
  int record = 0;
  int pid = worker_begin(pid_in, 'C', 1, &record);
  // A non-zero result from worker_begin is returned to the caller. Only a zero result carries on
  // as the worker.
  if (pid != 0) return pid;
  WorkerCounters& r = counters[record];
  int fd = -1;
  int missed = 0;
  bool drain = false;
  while (worker_running(record)) {
    if (word_load(r.pause) != PAUSE_RUN) {
      // A pause folds the pending missed reads into error2. It also asks for a drain on resume, so
      // bytes that arrived while paused are not verified.
      word_add(r.error2, missed);
      missed = 0;
      drain = true;
      worker_paused(record, 5);
      continue;
    }
    if (fd < 0) {
      // The port is opened lazily on the first running pass. A failed open counts in error3 and
      // marks the record to stop.
      fd = stress_port_open(port, O_RDWR);
      if (fd < 0) {
        word_add(r.error3, 1);
        word_store(r.pid, WORKER_STOP);
        continue;
      }
      drain_input(fd);
      word_store(r.port, static_cast<std::int32_t>(atol(port)));
      continue;
    }
    if (drain) {
      drain_input(fd);
      drain = false;
    }
    for (int pass = 0; pass < 512; ++pass) {
      // Input gets two 40 ms polls before the pass counts as empty.
      bool ready = poll_in(fd, 40) || poll_in(fd, 40);
      // Clearing before the read keeps bytes from an earlier, longer frame out of this comparison.
      rx_clear(frame_len);
      if (word_load(r.pause) != PAUSE_RUN) break;
      ssize_t n = ready ? read(fd, rx_buf.data(), rx_buf.size()) : 0;
      if (n > 0) {
        missed = 0;
        // read_count counts every frame received, while verified counts only frames that matched.
        word_add(r.read_count, 1);
        int bad = verify(rx_buf.data(), tx_buf.data(), static_cast<int>(n));
        if (bad == 0) {
          word_add(r.verified, 1);
        } else {
          word_add(r.error2, 1);
          hist_record(r, bad - 1, rx_buf[static_cast<std::size_t>(std::min(bad, 512) - 1)]);
        }
      } else {
        if (word_load(r.read_count) != 0) ++missed;
        word_add(r.error1, 1);
      }
      // The inner loop makes up to 512 passes before the pause and port checks run again.
      if (!worker_running(record)) break;
    }
  }
  worker_done(record);
  if (fd >= 0) close(fd);
  worker_exit();
}

int start_loop(int pid_in, const char* x, const char* y, frame_fn fn) {
  // Two ports are used only when the names differ in their first character.
  const bool two = x[0] != y[0];
  int first = 0;
  int pid = worker_begin(pid_in, 'N', two ? 2 : 1, &first);
  if (pid != 0) return pid;
  WorkerCounters& a = counters[first];
  const int b_index = worker_index;
  WorkerCounters& b = counters[b_index];
  int fx = stress_port_open(x, O_RDWR);
  int fy = -1;
  if (fx >= 0) fy = two ? stress_port_open(y, O_RDWR) : fx;
  // If either port fails to open, the failure is logged and the record marked to stop. The close
  // calls below check fx and fy before closing.
  if (fx < 0 || fy < 0) {
    syslog(LOG_INFO, "Couldn't open SP%s", fx < 0 ? x : y);
    word_store(b.pid, WORKER_STOP);
  } else {
    word_store(a.port, static_cast<std::int32_t>(atol(x)));
    if (two) word_store(b.port, static_cast<std::int32_t>(atol(y)));
    // The modem-line check is skipped for ports whose name starts with 5 or 6. Lines are read
    // across the ports: fy's into b and fx's into a. Both RTS lines change before either port is
    // checked.
    if (x[0] != '5' && x[0] != '6') {
      port_set_rts(fx, 0);
      if (two) port_set_rts(fy, 0);
      modem_check_off(fy, b);
      if (two) modem_check_off(fx, a);
      port_set_rts(fx, 1);
      if (two) port_set_rts(fy, 1);
      modem_check_on(fy, b);
      if (two) modem_check_on(fx, a);
    }
    // A 9 ms pause after the setup before the first frame.
    sleep_us(9000);
  }
  int missed = 0;
  while (worker_running(b_index)) {
    if (word_load(b.pause) != PAUSE_RUN) {
      // The pause is acknowledged through the record. Missed replies are folded into error2 only
      // when there are more than three, here as in the running path.
      word_store(b.pause, PAUSE_ACK);
      if (missed > 3) {
        word_add(b.error2, missed);
        missed = 0;
      }
      sleep_us(50000);
      continue;
    }
    if (missed > 3) {
      word_add(b.error2, missed);
      missed = 0;
    }
    // frame_len is global, so loop_receive records the length of the frame just sent.
    frame_len = fn(nullptr, tx_buf.data(), 100);
    std::size_t len = static_cast<std::size_t>(std::clamp(frame_len, 0, 512));
    bool wrote = write(fx, tx_buf.data(), len) != -1;
    if (two && write(fy, tx_buf.data(), len) < 0) {
      // Counted by the far direction's missing reply.
    }
    // Only the write on x counts. a's write_count is kept equal to b's.
    if (wrote) word_add(b.write_count, 1);
    word_store(a.write_count, word_load(b.write_count));

    // The wait covers the frame's own time on the line and then the same time again as a reply
    // deadline.
    std::uint32_t t = loop_pacing_us(frame_len, speed_code);
    tcdrain(fx);
    if (two) tcdrain(fy);
    sleep_us(t);
    const std::int64_t deadline = now_us() + t;
    // The poll timeout is t in whole milliseconds, at least 1, plus 1, and capped at 999. For
    // example, 4253 µs gives 5 ms.
    const int timeout = std::min(std::max<int>(static_cast<int>(t / 1000), 1) + 1, 999);

    bool arrived = false;
    // Poll timeouts count against the limit only once the deadline has passed, so three late
    // timeouts in a row end the wait.
    for (int late_timeouts = 0; late_timeouts < 3;) {
      if (poll_in(fy, timeout)) {
        arrived = true;
        break;
      }
      if (now_us() >= deadline) ++late_timeouts;
    }
    if (!arrived) {
      // a.error3 takes b's count before b's is incremented, so it shows the previous number of
      // missing replies.
      word_store(a.error3, word_load(b.error3));
      word_add(b.error3, 1);
    }
    rx_clear(100);
    // The forward direction is checked into a with the start-up allowance. The reverse direction,
    // on two ports, is checked into b without it, after a single poll.
    if (arrived) loop_receive(fy, a, b, missed, true, fn);
    if (two) {
      bool back = poll_in(fx, timeout);
      rx_clear(100);
      if (back) loop_receive(fx, b, b, missed, false, fn);
    }
  }
  // Missed replies still pending at the stop are added even when there are three or fewer.
  word_add(b.error2, missed);
  worker_done(b_index);
  if (fx >= 0) close(fx);
  if (two && fy >= 0) close(fy);
  worker_exit();
}

// The frame function is unused; the bytes read are written straight back.
int start_echo(int pid_in, const char* port, frame_fn) {
  int record = 0;
  int pid = worker_begin(pid_in, 'E', 1, &record);
  if (pid != 0) return pid;
  WorkerCounters& r = counters[record];
  int fd = stress_port_open(port, O_RDWR);
  if (fd < 0)
    word_store(r.pid, WORKER_STOP);
  else
    word_store(r.port, static_cast<std::int32_t>(atol(port)));
  while (worker_running(record)) {
    if (worker_paused(record, 50)) continue;
    // Draining first sends the previous echo out before the next poll.
    tcdrain(fd);
    bool ready = poll_in(fd, 100);
    rx_clear(30);
    if (!ready) continue;
    ssize_t n = read(fd, rx_buf.data(), rx_buf.size());
    if (n <= 0) continue;
    if (write(fd, rx_buf.data(), static_cast<std::size_t>(n)) < 0) {
      // The count below is of bytes received; a lost echo shows at the far end.
    }
    // read_count counts bytes, not frames. verified and write_count mirror it after every echo.
    word_add(r.read_count, static_cast<std::int32_t>(n));
    word_store(r.verified, word_load(r.read_count));
    word_store(r.write_count, word_load(r.verified));
  }
  worker_done(record);
  if (fd >= 0) close(fd);
  worker_exit();
}

int start_produce(int pid_in, const char* port, frame_fn make) {
  int record = 0;
  int pid = worker_begin(pid_in, 'P', 1, &record);
  if (pid != 0) return pid;
  WorkerCounters& r = counters[record];
  int fd = -1;
  while (worker_running(record)) {
    if (worker_paused(record, 5)) continue;
    // The port is opened lazily. A failed open counts in error1 and marks the record to stop.
    if (fd < 0) {
      fd = stress_port_open(port, O_RDWR);
      if (fd < 0) {
        word_add(r.error1, 1);
        word_store(r.pid, WORKER_STOP);
      }
      continue;
    }
    word_store(r.port, static_cast<std::int32_t>(atol(port)));
    pollfd p{fd, POLLOUT, 0};
    bool writable = poll(&p, 1, 10) > 0 && (p.revents & POLLOUT) != 0;
    // A frame is generated on every pass, including passes where the port was not writable.
    frame_len = make(nullptr, tx_buf.data(), 0);
    if (!writable) {
      word_add(r.error1, 1);
    } else {
      std::size_t len = static_cast<std::size_t>(std::clamp(frame_len, 0, 512));
      // Only a complete write counts as written; a short or failed write counts in error1.
      if (write(fd, tx_buf.data(), len) != static_cast<ssize_t>(len))
        word_add(r.error1, 1);
      else
        word_add(r.write_count, 1);
    }
    tcdrain(fd);
    sleep_us(2000);
  }
  worker_done(record);
  if (fd >= 0) close(fd);
  worker_exit();
}

// Gives each claimed producer a report_id by port: 1 becomes 2, 2 becomes 3, 3 becomes 1, 5
// becomes 0, and any other port 4. The first argument is ignored.
int start_produce_for_port(int, int pid_in, const char* port, frame_fn make) {
  int id = 4;
  switch (atol(port)) {
    case 1: id = 2; break;
    case 2: id = 3; break;
    case 3:
      // Once port5_owner is set, producers on ports 3 and 5 are refused with 0. Only port 5 sets
      // the owner.
      if (port5_owner != 0) return 0;
      id = 1;
      break;
    case 5:
      if (port5_owner != 0) return 0;
      id = 0;
      break;
    default: break;
  }
  const int before = worker_index;
  start_produce(pid_in, port, make);
  // worker_index moves only when start_produce claimed a record, so an unchanged index means
  // nothing was started.
  if (worker_index == before) return 0;  // no record left to claim
  const int record = worker_index;
  if (atol(port) == 5) port5_owner = record;
  word_store(counters[record].report_id, id);
  return id;
}
