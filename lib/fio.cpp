#include "om/fio.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/spi/spidev.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <syslog.h>
#include <termios.h>
#include <unistd.h>

#include "om/keys.h"
#include "om/options.h"
#include "om/os.h"
#include "om/ports.h"
#include "om/screen.h"
#include "om/testframe.h"

std::uint8_t fio_spi_ready = 0;
std::uint32_t fio_spi_failures = 0;
FioLinkFailure fio_link_failure{FioLinkFault::none, 0};
std::array<char, 64> fio_link_device{};

namespace {

constexpr std::uint8_t FIO_SPEED_CODE = 33;  // 614400 bit/s on the synchronous driver
constexpr int SERIAL_ATTEMPTS = 3;
constexpr int SERIAL_REPLY_WAIT_MS = 500;
// Zero bytes clocked after the request and the reply, so that a module that
// answers a little late is still heard.
constexpr std::size_t SPI_SLACK = 10;

void show_progress(const char* text) {
  snprintf(msg_buf.data(), msg_buf.size(), "%s", text);
  if (!opt_terminal) scr_print_at(0, 1, 8, msg_buf.data());
}

// An SPI receive buffer holding only what an idle line clocks in: nothing
// answered at all.
bool spi_line_idle(std::span<const std::uint8_t, FIO_SPI_BUF> rx) {
  const std::uint8_t idle = rx[0];
  if (idle != 0x00 && idle != 0xFF) return false;
  for (std::uint8_t b : rx)
    if (b != idle) return false;
  return true;
}

// The reply in an SPI receive buffer, or why there is none: no marker on an
// idle line is no reply; a marker that starts no whole, checked reply, or
// bytes without the marker, a wrong one.
FioLinkFault spi_reply_find(const std::uint8_t* req, std::span<const std::uint8_t, FIO_SPI_BUF> rx,
                            std::uint8_t marker, std::uint8_t reply_len, std::uint8_t* reply) {
  std::size_t p = 0;
  while (p < rx.size() && rx[p] != marker) ++p;
  if (p == rx.size()) return spi_line_idle(rx) ? FioLinkFault::no_reply : FioLinkFault::wrong_reply;
  if (p + reply_len > FIO_SPI_BUF - 1 || reply_len == 0) return FioLinkFault::wrong_reply;
  if (xor_sum_check(&rx[p], reply_len) != 0) return FioLinkFault::wrong_reply;
  reply[0] = req[0];
  reply[1] = req[1];
  std::memcpy(reply + 2, &rx[p], reply_len - 1u);
  return FioLinkFault::none;
}

// spi_transact with the cause of a failure.
FioLinkFailure spi_exchange(std::uint8_t* req, std::uint16_t req_len, std::uint8_t* reply, std::uint32_t keep,
                            int fd) {
  constexpr FioLinkFailure refused{FioLinkFault::refused, 0};
  std::array<std::uint8_t, FIO_SPI_BUF> tx{};
  std::array<std::uint8_t, FIO_SPI_BUF> rx{};
  // The frame must hold a command, and the request, its reply and the slack
  // must fit the buffers the transfer reads and writes.
  if (req_len < FIO_FRAME_DATA) return refused;
  const std::size_t sent = req_len - 2u;
  if (sent + 1 > tx.size()) return refused;
  std::memcpy(tx.data(), req + 2, sent);
  xor_sum_append(tx.data(), static_cast<std::uint16_t>(sent));

  const FioSpiCommand* row = fio_spi_command(req[2]);
  if (row == nullptr) return refused;
  if (row->refused) {
    fio_spi_ready = 0;
    return refused;
  }
  // 'B', 'C' and 'D' are answered under another command's reply code; the
  // request is left carrying that command.
  req[2] = row->marked_as;
  const std::uint8_t marker = static_cast<std::uint8_t>(req[2] | FIO_REPLY_BIT);
  const std::uint8_t len = row->reply_len;
  const std::size_t transfer_len = req_len + std::size_t{len} + SPI_SLACK;
  if (transfer_len > tx.size()) return refused;

  if (!fio_spi_ready) {
    fio_spi_setup(fd);
    if (keep == 0) fio_spi_ready = 1;
  }

  if (!fio_spi_transfer(fd, tx.data(), rx.data(), transfer_len)) {
    const int error = errno;
    syslog(LOG_INFO, "%s", "no spi dev 0");
    return {FioLinkFault::spi_transfer, error};
  }
  sleep_ms(5);
  return {spi_reply_find(req, rx, marker, len, reply), 0};
}

[[noreturn]] void link_fail(int fd, const FioLinkFailure& failure) {
  fio_link_failure = failure;
  fio_link_end(fd);
}

}  // namespace

void fio_spi_setup(int fd) {
  std::uint8_t mode = FIO_SPI_MODE;
  std::uint8_t bits = FIO_SPI_BITS;
  std::uint32_t speed = FIO_SPI_SPEED_HZ;
  ioctl(fd, SPI_IOC_WR_MODE, &mode);
  ioctl(fd, SPI_IOC_WR_BITS_PER_WORD, &bits);
  ioctl(fd, SPI_IOC_WR_MAX_SPEED_HZ, &speed);
}

bool fio_spi_transfer(int fd, const std::uint8_t* tx, std::uint8_t* rx, std::size_t len) {
  spi_ioc_transfer xfer{};
  xfer.tx_buf = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(tx));
  xfer.rx_buf = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(rx));
  xfer.len = static_cast<std::uint32_t>(len);
  xfer.speed_hz = FIO_SPI_SPEED_HZ;
  xfer.delay_usecs = 0;
  xfer.bits_per_word = FIO_SPI_BITS;
  xfer.cs_change = 0;
  return ioctl(fd, SPI_IOC_MESSAGE(1), &xfer) >= 0;
}

// Raw line at the field-I/O speed, then the driver's mode block.
void fio_sync_setup(int fd, const SyncModeBlock& mode) {
  fio_sync_setup_code(fd, mode, FIO_SPEED_CODE, 0);
}

SyncSetupResult fio_sync_setup_code(int fd, const SyncModeBlock& mode, std::uint8_t code, int make_raw) {
  SyncSetupResult r{SyncSetupStep::none, 0};
  termios t{};
  if (tcgetattr(fd, &t) != 0) r = {SyncSetupStep::get_attributes, errno};
  if (make_raw != 0) cfmakeraw(&t);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
  t.c_iflag &= ~static_cast<tcflag_t>(BRKINT | INPCK | ISTRIP | ICRNL | IXON);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  speed_t speed{};
  // Where this C library has no value for the driver's code the speed stays.
  if (speed_code_to_speed(code, &speed)) {
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
  }
  if (tcsetattr(fd, TCSAFLUSH, &t) != 0 && r.step == SyncSetupStep::none)
    r = {SyncSetupStep::set_attributes, errno};
  SyncModeBlock block = mode;
  if (ioctl(fd, SYNC_MODE_IOCTL, &block) != 0 && r.step == SyncSetupStep::none)
    r = {SyncSetupStep::mode_request, errno};
  return r;
}

const FioSpiCommand* fio_spi_command(std::uint8_t command) {
  for (const FioSpiCommand& row : fio_spi_commands)
    if (row.command == command) return &row;
  return nullptr;
}

void xor_sum_append(std::uint8_t* buf, std::uint16_t n) {
  std::uint8_t sum = 0xFF;
  for (std::uint16_t i = 0; i < n; ++i) sum ^= buf[i];
  buf[n] = sum;
}

int xor_sum_check(const std::uint8_t* buf, std::uint16_t n) {
  std::uint8_t sum = 0xFF;
  for (std::uint16_t i = 0; i < n; ++i) sum ^= buf[i];
  return sum != 0 ? 1 : 0;
}

int spi_reply_unpack(const std::uint8_t* req, std::span<const std::uint8_t, FIO_SPI_BUF> rx,
                     std::uint8_t marker, std::uint8_t reply_len, std::uint8_t* reply) {
  return spi_reply_find(req, rx, marker, reply_len, reply) == FioLinkFault::none ? 0 : 1;
}

int spi_transact(std::uint8_t* req, std::uint16_t req_len, std::uint8_t* reply, std::uint16_t,
                 std::uint32_t keep, int fd) {
  return spi_exchange(req, req_len, reply, keep, fd).fault == FioLinkFault::none ? 0 : 1;
}

int serial_transact(const std::uint8_t* req, std::uint16_t req_len, std::uint8_t* reply,
                    std::uint16_t reply_len, std::uint8_t code, int fd) {
  int result = 2;
  for (int attempt = 0; attempt < SERIAL_ATTEMPTS; ++attempt) {
    show_progress("Transmitting...");
    int error = os_write(fd, req, req_len);
    if (error != 0) {
      snprintf(msg_buf.data(), msg_buf.size(), "Fail: Writing data, Error: %d", error);
      if (opt_terminal)
        printf("%s\n", msg_buf.data());
      else
        scr_print_at(0, 1, 8, msg_buf.data());
      return 1;
    }
    tcdrain(fd);
    tcdrain(fd);
    tcdrain(fd);
    show_progress("Receiving...   ");
    sleep_ms(10);

    pollfd p{fd, POLLIN | POLLPRI, 0};
    if (poll(&p, 1, SERIAL_REPLY_WAIT_MS) <= 0) {
      result = 2;
      continue;
    }
    std::uint32_t count = reply_len;
    if (os_read(fd, reply, &count) != 0 || count == 0) {
      // A failed read, or the far end gone: nothing was received.
      result = 2;
      continue;
    }
    // The reply code must have arrived in this read; a byte left in the
    // buffer from before is no reply.
    if (count > 2 && reply[2] == code) return 0;
    result = 3;
  }
  return result;
}

int link_transact(std::uint8_t* req, std::uint16_t req_len, std::uint8_t* reply,
                  std::uint16_t reply_len, std::uint8_t code, int fd) {
  if (spi_mode) {
    const FioLinkFailure r = spi_exchange(req, req_len, reply, 0, fd);
    if (r.fault == FioLinkFault::none) return 0;
    // The first failure in the life of the process is the caller's to handle.
    fio_link_failure = r;
    if (++fio_spi_failures == 1) return 1;
    link_fail(fd, r);
  }
  switch (serial_transact(req, req_len, reply, reply_len, code, fd)) {
    case 0:
      return 0;
    case 1:
      // serial_transact has shown the write's error; the text is in msg_buf.
      link_fail(fd, {FioLinkFault::write_error, 0});
    case 2:
      link_fail(fd, {FioLinkFault::no_reply, 0});
    default:
      link_fail(fd, {FioLinkFault::wrong_reply, 0});
  }
}

void fio_link_name(const char* device) {
  snprintf(fio_link_device.data(), fio_link_device.size(), "%s", device != nullptr ? device : "");
}

std::size_t fio_link_failure_text(const FioLinkFailure& f, const char* device, std::span<char> out) {
  int n = 0;
  switch (f.fault) {
    case FioLinkFault::no_reply:
      n = snprintf(out.data(), out.size(), "Fail: No reply from %s", device);
      break;
    case FioLinkFault::wrong_reply:
      n = snprintf(out.data(), out.size(), "Fail: Wrong reply from %s", device);
      break;
    case FioLinkFault::spi_transfer:
      n = snprintf(out.data(), out.size(), "Fail: SPI transfer %s: %d", device, f.error);
      break;
    case FioLinkFault::refused:
      n = snprintf(out.data(), out.size(), "Fail: Request refused on %s", device);
      break;
    case FioLinkFault::write_error:
    case FioLinkFault::none:
      n = 0;
      if (!out.empty()) out[0] = '\0';
      break;
  }
  return n < 0 ? 0 : std::min(static_cast<std::size_t>(n), out.empty() ? 0 : out.size() - 1);
}

void fio_link_end(int fd) {
  const char* device = fio_link_device[0] != '\0' ? fio_link_device.data()
                       : spi_mode != 0           ? FIO_SPI_DEVICE
                                                 : FIO_SERIAL_DEVICE;
  // A failed write has its own text, already shown by serial_transact.
  if (fio_link_failure.fault != FioLinkFault::write_error) {
    fio_link_failure_text(fio_link_failure, device, msg_buf);
    if (opt_terminal != 0) {
      printf("%s\n", msg_buf.data());
      fflush(stdout);
    } else {
      scr_print_at(0, 1, 8, msg_buf.data());
    }
  }
  syslog(LOG_INFO, "%s", msg_buf.data());
  key_wait(opt_continuous, 0x80000a00);
  os_close(fd);
  test_exit(opt_continuous);
}

int spi_probe_serial(int fd, std::uint8_t addr, std::uint8_t* reply, std::uint8_t* req) {
  req[0] = addr;
  req[1] = FIO_CONTROL;
  req[2] = FIO_CMD_MODULE_ID;
  std::memset(reply, 0, 30);
  serial_transact(req, 3, reply, 4, FIO_CMD_MODULE_ID | FIO_REPLY_BIT, fd);
  switch (reply[3]) {
    case FIO_TYPE_2070_2A:
    case FIO_TYPE_2070_8:
    case 3:
    case FIO_TYPE_T38:
    case FIO_TYPE_T38D:
    case FIO_TYPE_T37:
      return reply[3];
    default:
      return 0;
  }
}

int spi_detect() {
  std::array<std::uint8_t, 32> reply{};
  std::array<std::uint8_t, 32> req{};
  int fd = -1;
  if (os_open(FIO_SERIAL_DEVICE, 0, &fd) != 0) return -1;
  fio_sync_setup(fd, SYNC_MODE_FIO);
  int type = spi_probe_serial(fd, FIO_ADDR_MODULE, reply.data(), req.data());
  os_close(fd);
  if (type != 0) return type;

  fd = open(FIO_SPI_DEVICE, O_RDWR | O_NONBLOCK);
  if (fd < 0) return 0;
  req = {};
  req[0] = FIO_ADDR_MODULE;
  req[1] = FIO_CONTROL;
  req[2] = FIO_CMD_MODULE_ID;
  reply[3] = 0;
  spi_transact(req.data(), 3, reply.data(), 4, 1, fd);
  os_close(fd);
  return reply[3];
}
