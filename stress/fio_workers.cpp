// Field-I/O exchanges, probe, cycle and the field-I/O loop.
#include "fio_workers.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <syslog.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "counters.h"
#include "om/ports.h"
#include "serial.h"
#include "spi_workers.h"
#include "worker.h"

namespace {

// Total time, in microseconds, that fio_sync_transact waits after sending a request; once it has
// passed without a reply, the exchange fails with 1.
constexpr std::int64_t kReplyBudgetUs = 24000;

// The tester's shapes; map_rows is counted when a probe picks one.
const FioFrameShape kShapes[] = {
    {FIO_TYPE_2070_2A, 19, 15, 8, 0, 0, fio_map_direct.data(), "2070-2A"},
    {FIO_TYPE_2070_8, 29, 22, 15, 0, 0, fio_map_2070_8.data(), "2070-8"},
    // On the synchronous port a T38 answers through the 2070-8 wiring; only its
    // SPI loop has a map of its own.
    {FIO_TYPE_T38, 35, 24, 14, 0, 0, fio_map_2070_8.data(), "T38"},
    {FIO_TYPE_T38D, 35, 24, 14, 0, 0, fio_map_t38d.data(), "T38D"},
    {FIO_TYPE_T37, 35, 24, 14, 0, 0, fio_map_direct.data(), "T37"},
};

// Seconds and nanoseconds folded into microseconds, e.g. 2 s and 500000 ns give 2000500.
std::int64_t monotonic_us() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return std::int64_t{t.tv_sec} * 1000000 + t.tv_nsec / 1000;
}

// Resynchronisation notes go to the log and to standard error alike.
template <typename... Values>
void note(const char* format, Values... values) {
  syslog(LOG_INFO, format, values...);
  // The formats passed here end without a newline, so successive notes run together on standard
  // error.
  fprintf(stderr, format, values...);
}

// Clears kFioBuf bytes, so every buffer passed in must be at least that long.
void clear(std::uint8_t* buf) { memset(buf, 0, kFioBuf); }

}  // namespace

// The first entry with a matching type wins. The pointer refers to the static table, so it stays
// valid for the whole run.
const FioFrameShape* fio_shape_for(std::uint8_t type) {
  for (const FioFrameShape& s : kShapes)
    if (s.type == type) return &s;
  return nullptr;
}

int fio_reply_take(const std::uint8_t* got, std::size_t count, std::uint8_t marker, std::uint8_t* reply,
                   std::uint16_t reply_len, int* found_at) {
  std::size_t start = 0;
  int result = -1;
  // An exact reply needs at least three bytes. start stays 0 and found_at is left untouched.
  if (count > 2 && got[2] == marker) {
    result = 0;
  } else {
    // A marker at byte 0 or 1 would put the reply's start before the data.
    for (std::size_t k = 3; k < count; ++k)
      if (got[k] == marker) {
        // Starting two bytes before the marker puts the marker at reply[2], the same place it has
        // in an exact reply.
        start = k - 2;
        *found_at = static_cast<int>(k);
        result = 1;
        // The first marker after byte 2 wins, even if later bytes hold another one.
        break;
      }
  }
  if (result < 0) return -1;
  // start is below count, so at least one byte is copied. With count 5, start 1 and reply_len 6,
  // four bytes are copied and two are zeroed.
  std::size_t have = std::min<std::size_t>(count - start, reply_len);
  memcpy(reply, got + start, have);
  memset(reply + have, 0, reply_len - have);
  return result;
}

int fio_sync_transact(const std::uint8_t* req, std::uint16_t req_len, std::uint8_t* reply,
                      std::uint16_t reply_len, int fd, int rec) {
  // A short wait for the port to take output, then a drain, so the request does not follow bytes
  // still queued from earlier writes.
  pollfd out{fd, POLLOUT, 0};
  poll(&out, 1, 5);
  tcdrain(fd);
  // A partial write counts as a failed exchange.
  if (write(fd, req, req_len) != static_cast<ssize_t>(req_len)) return 1;
  // Draining again means the reply budget is timed from the end of transmission, not from
  // queueing.
  tcdrain(fd);
  const std::uint8_t marker = static_cast<std::uint8_t>(req[2] | FIO_REPLY_BIT);
  // Every byte of the exchange collects here. Once it is full, reads stop, and the loop runs on
  // until the budget ends.
  std::uint8_t got[1000] = {};
  std::size_t count = 0;
  const std::int64_t start = monotonic_us();
  std::int64_t previous = start;
  sched_yield();
  for (;;) {
    pollfd in{fd, POLLIN | POLLPRI, 0};
    int ready = poll(&in, 1, 6);
    int waiting = 0;
    // FIONREAD also catches bytes that poll did not report within its 6 ms slice.
    ioctl(fd, FIONREAD, &waiting);
    ssize_t n = 0;
    if ((ready > 0 || waiting > 0) && count < sizeof got) n = read(fd, got + count, sizeof got - count);
    if (n > 0) {
      count += static_cast<std::size_t>(n);
      int found_at = 0;
      // The whole buffer is searched again after every read, so a marker whose reply arrives split
      // over several reads is still found.
      int taken = fio_reply_take(got, count, marker, reply, reply_len, &found_at);
      if (taken == 0) {
        // An exact reply whose received length differs from the length asked for is still
        // accepted, only noted.
        if (count != reply_len) note("[%d %d]", static_cast<int>(count), reply_len);
        return 0;
      }
      // Reached both on a resynchronised reply and while no marker has arrived yet, so each read
      // without an exact reply leaves a note.
      note("<%d %d ", static_cast<int>(count), reply_len);
      if (taken == 1) {
        if (counters != nullptr) word_add(counters[rec].error1, 1);
        // found_at - 2 is the reply's start, i.e. the count of stray bytes that came before it.
        note(" %d>", found_at - 2);
        return 0;
      }
    }
    const std::int64_t now = monotonic_us();
    // A clock that goes backwards also ends the exchange as a failure.
    if (now - start > kReplyBudgetUs || now < previous) return 1;
    previous = now;
  }
}

int fio_probe(int fd, int rec, std::uint8_t addr, std::uint8_t* reply, std::uint8_t* req,
              FioFrameShape* shape) {
  // Cleared first, so a failed probe leaves no map behind for fio_cycle to walk.
  shape->map = nullptr;
  shape->map_rows = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    clear(req);
    req[0] = addr;
    req[1] = FIO_CONTROL;
    req[2] = FIO_CMD_MODULE_ID;
    // The module type comes back in reply byte 3, which is why four bytes are asked for.
    if (fio_sync_transact(req, 3, reply, 4, fd, rec) == 0) break;
    word_add(counters[rec].error3, 1);
    // After three failures reply[3] is 0, which fio_shape_for rejects, so the probe returns 1.
    clear(reply);
  }
  const FioFrameShape* chosen = fio_shape_for(reply[3]);
  if (chosen == nullptr) return 1;
  *shape = *chosen;
  shape->map_rows = static_cast<std::uint8_t>(fio_map_rows(chosen->map));
  return 0;
}

int fio_cycle(int fd, int rec, std::uint8_t addr, std::uint8_t* reply, std::uint8_t* req,
              const FioFrameShape& shape) {
  WorkerCounters& r = counters[rec];
  clear(req);
  clear(reply);
  req[0] = addr;
  req[1] = FIO_CONTROL;
  req[2] = FIO_CMD_STATUS;
  req[3] = 0xFF;
  // On failure the function returns 0 without touching the map, and the next call starts again
  // with a status request.
  if (fio_sync_transact(req, 4, reply, 10, fd, rec) != 0) {
    syslog(LOG_INFO, "<%d stat %d %d>", addr, 0, word_load(r.write_count));
    word_add(r.error3, 1);
    return 0;
  }
  // A row whose out_bit is 0 ends the map, and a null map cycles nothing.
  for (int row = 0; shape.map != nullptr && shape.map[row].out_bit != 0; ++row) {
    const FioLoopMapRow& m = shape.map[row];
    clear(req);
    clear(reply);
    req[0] = addr;
    req[1] = FIO_CONTROL;
    req[2] = FIO_CMD_SET_OUTPUTS;
    // Every other output byte is still zero from clear, so each row drives exactly one output bit.
    req[FIO_FRAME_DATA + m.out_byte] = fio_bit_mask(m.out_bit);
    if (fio_sync_transact(req, shape.outputs_len, reply, 4, fd, rec) != 0) {
      syslog(LOG_INFO, "<%d set %d %d>", addr, row, word_load(r.write_count));
      word_add(r.error3, 1);
      return 0;
    }
    word_add(r.write_count, 1);
    // A second input is checked when either of its fields is non-zero.
    const bool second = m.in2_byte != 0 || m.in2_bit != 0;
    for (int read = 1; read <= 5; ++read) {
      sleep_us(10000);
      clear(req);
      clear(reply);
      req[0] = addr;
      req[1] = FIO_CONTROL;
      req[2] = FIO_CMD_READ_INPUTS;
      if (fio_sync_transact(req, 3, reply, shape.inputs_len, fd, rec) != 0) {
        word_add(r.error3, 1);
        syslog(LOG_INFO, "<%d read %d %d>", addr, row, word_load(r.write_count));
        return 0;
      }
      word_add(r.read_count, 1);
      // verified counts every read that arrived, whether or not it matched.
      word_add(r.verified, 1);
      const std::uint8_t got1 = reply[FIO_FRAME_DATA + m.in_byte];
      const std::uint8_t got2 = second ? reply[FIO_FRAME_DATA + m.in2_byte] : 0;
      // The whole input byte must equal the single-bit mask, so any other bit set in that byte is
      // also a mismatch.
      const bool ok1 = got1 == fio_bit_mask(m.in_bit);
      const bool ok2 = !second || got2 == fio_bit_mask(m.in2_bit);
      if (ok1 && ok2) break;
      // Only the fifth mismatching read is counted, and each wrong byte separately, so one row can
      // add 2 to error2.
      if (read < 5) continue;
      if (!ok1) {
        word_add(r.error2, 1);
        hist_record(r, row, got1);
      }
      if (!ok2) {
        word_add(r.error2, 1);
        hist_record(r, row, got2);
      }
    }
  }
  return 1;
}

int fio_detect_type() {
  int fd = sync_port_open("5");
  if (fd < 0) return 0;
  std::uint8_t reply[kFioBuf] = {};
  std::uint8_t req[kFioBuf] = {};
  FioFrameShape shape{};
  // Record 0's counters take this probe's failures.
  int found = fio_probe(fd, 0, FIO_ADDR_MODULE, reply, req, &shape);
  close(fd);
  if (found == 0) {
    // The type is told by map pointer, so a T38 answering here reports as 2070-8 and a T37 as
    // 2070-2A.
    if (shape.map == fio_map_2070_8.data()) return FIO_TYPE_2070_8;
    if (shape.map == fio_map_direct.data()) return FIO_TYPE_2070_2A;
    if (shape.map == fio_map_t38d.data()) return FIO_TYPE_T38D;
  }
  // Not on the serial link: an SPI module answers on the manufacturer node.
  int spi = open("/dev/manufacturer", O_RDWR | O_NONBLOCK | O_NOCTTY);
  if (spi < 0) return 0;
  memset(req, 0, sizeof req);
  memset(reply, 0, sizeof reply);
  req[0] = FIO_ADDR_MODULE;
  req[1] = FIO_CONTROL;
  req[2] = FIO_CMD_MODULE_ID;
  // The transact result is ignored. reply was zeroed beforehand, so no answer leaves reply[3] at 0
  // and the function returns 0.
  fio_spi_transact(req, 3, reply, 4, spi);
  close(spi);
  return reply[3] == FIO_TYPE_T38 || reply[3] == FIO_TYPE_T37 ? reply[3] : 0;
}

int start_fio_loop(int pid_in, const char* name) {
  int first = 0;
  int pid = worker_begin(pid_in, 'F', 2, &first, 'C');
  // The code below runs only when worker_begin returns 0. It uses the two consecutive records
  // starting at first.
  if (pid != 0) return pid;
  const int f_index = first;
  const int c_index = first + 1;
  WorkerCounters& f = counters[f_index];
  WorkerCounters& c = counters[c_index];
  std::uint8_t req[kFioBuf];
  std::uint8_t reply[kFioBuf];
  FioFrameShape shapes[2] = {};
  bool probed[2] = {false, false};
  const std::uint8_t addresses[2] = {FIO_ADDR_MODULE, FIO_ADDR_SECOND};
  const int records[2] = {f_index, c_index};
  int fd = -1;
  while (worker_running(f_index)) {
    // A pause is acknowledged for both records and forces the first module to be probed again once
    // running resumes.
    if (word_load(f.pause) != PAUSE_RUN) {
      word_store(f.pause, PAUSE_ACK);
      word_store(c.pause, PAUSE_ACK);
      probed[0] = false;
      sleep_us(50000);
      continue;
    }
    if (fd < 0) {
      fd = sync_port_open(name);
      if (fd < 0) {
        word_add(f.error1, 1);
        // The pause request stops retries: the next pass acknowledges it and waits until the pause
        // word is set back to run.
        word_store(f.pause, PAUSE_REQUEST);
      }
      continue;
    }
    for (int i = 0; i < 2; ++i) {
      if (!probed[i]) {
        // The port is recorded as the numeric value of name.
        word_store(counters[records[i]].port, static_cast<std::int32_t>(atol(name)));
        // A failed probe is retried on the next pass. A module that answers is cycled on every
        // pass.
        probed[i] = fio_probe(fd, records[i], addresses[i], reply, req, &shapes[i]) == 0;
      }
      if (probed[i]) fio_cycle(fd, records[i], addresses[i], reply, req, shapes[i]);
    }
  }
  // Record C is marked done here because worker_done is given only record F.
  word_store(c.pid, WORKER_DONE);
  worker_done(f_index);
  if (fd >= 0) close(fd);
  worker_exit();
}

int start_fio_responder(int pid_in, const char* name) {
  int record = 0;
  int pid = worker_begin(pid_in, 'C', 1, &record);
  if (pid != 0) return pid;
  WorkerCounters& r = counters[record];
  sched_param rr{};
  rr.sched_priority = 4;
  sched_setscheduler(0, SCHED_RR, &rr);  // without the right it runs unprioritised
  // The eight bytes that follow the command byte in the last set-outputs request.
  std::uint8_t output_state[8] = {};
  int fd = -1;
  while (worker_running(record)) {
    if (worker_paused(record, 50)) continue;
    if (fd < 0) {
      fd = sync_port_open(name);
      word_store(r.port, static_cast<std::int32_t>(atol(name)));
      if (fd < 0) {
        word_add(r.error1, 1);
        word_store(r.pid, WORKER_STOP);
      }
      continue;
    }
    pollfd in{fd, POLLIN | POLLPRI, 0};
    // Two 20 ms waits before this pass gives up and checks running and pause again.
    if (poll(&in, 1, 20) <= 0 && poll(&in, 1, 20) <= 0) continue;
    memset(rx_buf.data(), 0, 20);
    ssize_t n = read(fd, rx_buf.data(), rx_buf.size());
    // Frames shorter than three bytes, or sent to any other address, get no answer.
    if (n < 3 || rx_buf[0] != FIO_ADDR_SECOND) continue;
    std::uint8_t* f = rx_buf.data();
    std::size_t len = 0;
    switch (f[2]) {
      case FIO_CMD_STATUS:
        len = 10;
        memset(f + 3, 0, 30);
        word_add(r.read_count, 1);
        break;
      case FIO_CMD_SET_OUTPUTS:
        len = 4;
        memcpy(output_state, f + 3, sizeof output_state);
        memset(f + 3, 0, 30);
        word_add(r.write_count, 1);
        word_add(r.read_count, 1);
        break;
      case FIO_CMD_READ_INPUTS: {
        len = 15;
        word_add(r.read_count, 1);
        std::size_t i = 0;
        while (i < sizeof output_state && output_state[i] == 0) ++i;
        const FioLoopMapRow* row = nullptr;
        for (std::size_t k = 0; i < sizeof output_state && fio_map_direct[k].out_bit != 0; ++k)
          if (fio_map_direct[k].out_byte == i && fio_bit_mask(fio_map_direct[k].out_bit) == output_state[i]) {
            row = &fio_map_direct[k];
            break;
          }
        if (row != nullptr) {
          memset(f + 3, 0, 30);
          f[FIO_FRAME_DATA + row->in_byte] = fio_bit_mask(row->in_bit);
          word_add(r.verified, 1);
        } else {
          word_add(r.error2, 1);
        }
        break;
      }
      case FIO_CMD_MODULE_ID:
        len = 4;
        // Answers as a 2070-2A, the type fio_shape_for gives the direct map.
        f[3] = FIO_TYPE_2070_2A;
        memset(f + 4, 0, 29);
        break;
      default:
        word_add(r.error3, 1);
        // Unknown commands get no reply, so the master times out.
        continue;
    }
    // The reply bit on the command byte forms the marker that fio_reply_take looks for.
    f[2] = static_cast<std::uint8_t>(f[2] | FIO_REPLY_BIT);
    if (write(fd, f, len) < 0) {
      // The master counts the missing reply.
    }
  }
  worker_done(record);
  if (fd >= 0) close(fd);
  worker_exit();
}

int start_spi_fio_loop(int pid_in, const char* path) {
  int record = 0;
  int pid = worker_begin(pid_in, 'L', 1, &record);
  if (pid != 0) return pid;
  WorkerCounters& r = counters[record];
  std::uint8_t req[kFioBuf] = {};
  std::uint8_t reply[kFioBuf] = {};
  // Each request starts from cleared buffers, addressed to the first module.
  auto request = [&](std::uint8_t command) {
    clear(req);
    clear(reply);
    req[0] = FIO_ADDR_MODULE;
    req[1] = FIO_CONTROL;
    req[2] = command;
  };
  auto status = [&](int fd) {
    request(FIO_CMD_STATUS);
    req[3] = 0xFF;
    word_add(r.write_count, 1);
    if (fio_spi_transact(req, 4, reply, 10, fd) != 0) word_add(r.error3, 1);
  };
  // When the open fails, fd stays negative and the exchanges below are still attempted with it.
  int fd = open_rw(path, O_RDWR | O_NONBLOCK | O_NOCTTY);
  if (fd < 0)
    word_add(r.error1, 1);
  else
    word_store(r.port, 'B');
  request(FIO_CMD_MODULE_ID);
  word_add(r.write_count, 1);
  if (fio_spi_transact(req, 3, reply, 4, fd) != 0) word_add(r.error3, 1);
  const std::uint8_t type = reply[3];
  // Any type other than 219 or 221, including the 0 left when nothing answers, keeps the loop
  // paused.
  word_store(r.pause, type == FIO_TYPE_T38 || type == FIO_TYPE_T37 ? PAUSE_RUN : PAUSE_REQUEST);
  // Only type 219 uses the T38 map; every other type uses the direct map.
  const FioLoopMapRow* map = type == FIO_TYPE_T38 ? fio_map_t38.data() : fio_map_direct.data();
  sleep_us(4000);
  status(fd);
  sleep_us(20000);
  int row = 0;
  while (worker_running(record)) {
    // row persists across passes and returns to the start after the map's end row.
    if (map[row].out_bit == 0) row = 0;
    if (word_load(r.pause) != PAUSE_RUN) {
      word_store(r.pause, PAUSE_ACK);
      sleep_us(50000);
      // While paused, a status request is still sent about every 50 ms.
      status(fd);
      continue;
    }
    for (; map[row].out_bit != 0 && worker_running(record); ++row) {
      const FioLoopMapRow& m = map[row];
      request(FIO_CMD_SET_OUTPUTS);
      req[FIO_FRAME_DATA + m.out_byte] = fio_bit_mask(m.out_bit);
      word_add(r.write_count, 1);
      const bool set = fio_spi_transact(req, 35, reply, 4, fd) == 0;
      if (!set) word_add(r.error3, 1);
      sleep_us(30000);
      request(FIO_CMD_READ_INPUTS);
      word_add(r.write_count, 1);
      // Inputs are read only after a successful set, and a failed read is counted only then.
      const bool got = set && fio_spi_transact(req, 3, reply, 24, fd) == 0;
      if (got)
        word_add(r.read_count, 1);
      else if (set)
        word_add(r.error3, 1);
      std::uint8_t* inputs = reply + FIO_FRAME_DATA;
      if (type == FIO_TYPE_T38) {
        // Flips the top two bits of input byte 7 and, when either was set before the flip, bit 1
        // of byte 11.
        const bool either = (inputs[7] & 0xC0) != 0;
        inputs[7] ^= 0xC0;
        if (either) inputs[11] ^= 0x02;
      } else if (type == FIO_TYPE_T37) {
        memset(inputs + 8, 0, 5);
      }
      // The adjustments are applied to the buffer even when no reply came, but such rows are not
      // checked.
      if (!got) continue;
      const bool second = m.in2_bit != 0;
      // The second input passes on any non-zero byte, unlike the exact comparison for the first.
      if (inputs[m.in_byte] != fio_bit_mask(m.in_bit) || (second && inputs[m.in2_byte] == 0)) {
        word_add(r.error2, 1);
        // The history gets the row's input byte index, not the byte received.
        hist_record(r, row, m.in_byte);
      }
    }
  }
  sleep_us(5000);
  worker_done(record);
  if (fd >= 0) close(fd);
  worker_exit();
}
