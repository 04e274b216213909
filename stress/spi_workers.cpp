// SPI exchanges and the SPI device worker.
#include "spi_workers.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/time.h>
#include <syslog.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "counters.h"
#include "om/fio.h"
#include "serial.h"
#include "worker.h"

namespace {

// Extra bytes clocked after the request and the reply. Each echo transfer moves kEchoLen bytes.
constexpr std::size_t kSpiSlack = 40;
constexpr std::size_t kEchoLen = 20;

struct ReplyLen {
  std::uint8_t command;
  std::uint8_t len;
};
// Reply length by command byte. A command not listed gives 0, and fio_spi_transact refuses it.
constexpr ReplyLen kReplyLens[] = {{'1', 9}, {'2', 3}, {'4', 20}, {'5', 20}, {'6', 30}, {'7', 3},
                                   {':', 3}, {'<', 3}, {'p', 4},  {'q', 10}, {'r', 26}};

// These flags belong to the process, not to a descriptor: setup runs once per path, on the first
// descriptor used.
bool fio_spi_set = false;   // this process set the field-I/O node up
bool echo_spi_set = false;  // and the echo nodes

bool same_second_or_late(const timeval& start, const timeval& end, int* flag) {
  // The EEPROM read's time: a pass that runs into a later second is either
  // short by the wrap (end µs below start µs) or too long.
  if (start.tv_sec == end.tv_sec) {
    // Same second but the microseconds went back: the flag becomes 0, which stops further timed
    // reads in start_spi_device.
    if (end.tv_usec < start.tv_usec) {
      syslog(LOG_INFO, "a eeprom too long %d %x %d %x", static_cast<int>(end.tv_sec),
             static_cast<unsigned>(end.tv_usec), static_cast<int>(start.tv_sec), static_cast<unsigned>(start.tv_usec));
      *flag = 0;
    } else {
      *flag = 1;
    }
    return true;
  }
  if (end.tv_usec < start.tv_usec) {
    *flag = static_cast<int>(1000000 - (start.tv_usec - end.tv_usec));
    if (*flag > 100000) {
      syslog(LOG_INFO, "eeprom too long %d %x %d %x", static_cast<int>(end.tv_sec),
             static_cast<unsigned>(end.tv_usec), static_cast<int>(start.tv_sec), static_cast<unsigned>(start.tv_usec));
      *flag = 0;
    }
    return true;
  }
  // A later second with end µs not below start µs means at least a full second passed.
  syslog(LOG_INFO, "an eeprom too long %d %x %d %x", static_cast<int>(end.tv_sec),
         static_cast<unsigned>(end.tv_usec), static_cast<int>(start.tv_sec), static_cast<unsigned>(start.tv_usec));
  *flag = 0;
  return false;
}

// The descriptor lives in the caller and is kept across passes; start_spi_device closes it at
// exit. After a failed open it stays negative, so the next pass tries again. write_count counts
// attempts, including those that then fail.
void echo_pass(WorkerCounters& r, int& fd, const char* path) {
  if (fd < 0) fd = open(path, O_RDWR | O_NOCTTY);
  if (fd < 0) {  // descriptor 0 is a valid one
    word_add(r.error2, 1);
    return;
  }
  std::uint8_t out[kEchoLen];
  std::uint8_t in[kEchoLen];
  memset(out, '#', sizeof out);
  word_add(r.write_count, 1);
  if (spi_echo_transfer(out, 0, 0, in, fd) == 1)
    word_add(r.read_count, 1);
  else
    word_add(r.error2, 1);
}

}  // namespace

int fio_spi_reply_len(std::uint8_t command) {
  for (const ReplyLen& r : kReplyLens)
    if (r.command == command) return r.len;
  return 0;
}

// The reply-size argument is unused. req[2] is the command byte. Example: a 4-byte request for '2'
// (3-byte reply) clocks 4 + 3 + 40 = 47 bytes. It returns 1 on any refusal or failed transfer,
// otherwise what spi_reply_unpack returns.
int fio_spi_transact(const std::uint8_t* req, std::uint16_t req_len, std::uint8_t* reply, std::uint16_t,
                     int fd) {
  if (req_len < FIO_FRAME_DATA) return 1;
  const int len = fio_spi_reply_len(req[2]);
  if (len == 0) return 1;
  const std::size_t transfer_len = std::size_t{req_len} + static_cast<std::size_t>(len) + kSpiSlack;
  if (transfer_len > FIO_SPI_BUF) return 1;  // the transfer would run past both buffers
  std::array<std::uint8_t, FIO_SPI_BUF> tx{};
  std::array<std::uint8_t, FIO_SPI_BUF> rx{};
  const std::size_t sent = req_len - 2u;
  // The request goes out from byte 2 onward, followed by its XOR sum.
  memcpy(tx.data(), req + 2, sent);
  xor_sum_append(tx.data(), static_cast<std::uint16_t>(sent));
  if (!fio_spi_set) {
    fio_spi_setup(fd);
    fio_spi_set = true;
  }
  if (!fio_spi_transfer(fd, tx.data(), rx.data(), transfer_len)) return 1;
  const std::uint8_t marker = static_cast<std::uint8_t>(req[2] | FIO_REPLY_BIT);
  return spi_reply_unpack(req, rx, marker, static_cast<std::uint8_t>(len), reply);
}

// The two int arguments are unused. It returns 1 only when the 20 bytes read back equal those
// sent. On a failed transfer rx is zeroed and it returns 0.
int spi_echo_transfer(const std::uint8_t* buf, int, int, std::uint8_t* rx, int fd) {
  if (!echo_spi_set) {
    fio_spi_setup(fd);
    echo_spi_set = true;
  }
  std::uint8_t got[kEchoLen] = {};
  if (!fio_spi_transfer(fd, buf, got, kEchoLen)) {
    memset(rx, 0, kEchoLen);
    return 0;
  }
  memcpy(rx, got, kEchoLen);
  return memcmp(got, buf, kEchoLen) == 0 ? 1 : 0;
}

// The buffer argument is unused. n is capped at 256 to fit buf.
void device_read_check(int rec, const char* path, std::uint8_t*, int n) {
  WorkerCounters& r = counters[rec];
  if (n > 256) n = 256;
  int fd = open(path, O_RDWR | O_NOCTTY);
  if (fd < 0) {  // descriptor 0 is a valid one
    word_add(r.error1, 1);
    return;
  }
  pollfd p{fd, POLLIN, 0};
  // Waits up to 2 ms, then up to 12 ms more, for data. If none comes, got stays 0 and the pass
  // counts as short.
  bool readable = poll(&p, 1, 2) > 0 || poll(&p, 1, 12) > 0;
  std::uint8_t buf[256];
  ssize_t got = 0;
  if (readable) {
    // Rewinds so every pass reads from the start of the device.
    lseek(fd, 0, SEEK_SET);
    got = read(fd, buf, static_cast<std::size_t>(n));
  }
  // The 5 ms pause happens whether or not a read was made.
  sleep_us(5000);
  // A failed read (-1) or a short one counts in error2.
  if (got < n)
    word_add(r.error2, 1);
  else
    word_add(r.read_count, 1);
  close(fd);
}

int start_spi_device(int pid_in, int kind) {
  int record = 0;
  // The kind names the record's report line, so the claim writes it: the
  // record is named before the worker first runs.
  int pid = worker_begin(pid_in, 'S', 1, &record, -1, kind);
  // A nonzero value means this is the parent, or nothing started; only the child runs the loop
  // below.
  if (pid != 0) return pid;
  WorkerCounters& r = counters[record];
  word_store(r.error1, 0);
  int timing = 1;
  int manufacturer = -1;
  int reserved = -1;
  while (worker_running(record)) {
    if (worker_paused(record, 50)) continue;
    // Kind 1 reads the first byte of /dev/datakeypresent and checks the datakey only when that
    // byte is nonzero.
    if (kind == 1) {
      int present = open("/dev/datakeypresent", O_RDONLY | O_NONBLOCK | O_NOCTTY);
      if (present >= 0) {
        std::uint8_t fitted = 0;
        if (read(present, &fitted, 1) != 1) fitted = 0;
        close(present);
        if (fitted != 0) device_read_check(record, "/dev/datakey", nullptr, 32);
      }
      word_store(r.port, 1);
    }
    timeval start{}, end{};
    gettimeofday(&start, nullptr);
    // Setting end to start keeps kinds other than 2 in the same second with equal µs, so their
    // flag stays 1.
    end = start;
    if (kind == 8) echo_pass(r, manufacturer, "/dev/manufacturer");
    if (kind == 4) echo_pass(r, reserved, "/dev/reserved");
    // Once a read is judged late, timing becomes 0, and kind 2 makes no more EEPROM reads for the
    // rest of the worker's life.
    if (kind == 2 && timing != 0) {
      device_read_check(record, "/dev/eeprom", nullptr, 32);
      word_store(r.port, 2);
      gettimeofday(&end, nullptr);
    }
    if (timing != 0) same_second_or_late(start, end, &timing);
  }
  worker_done(record);
  if (manufacturer >= 0) close(manufacturer);
  if (reserved >= 0) close(reserved);
  worker_exit();
}
