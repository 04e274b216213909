// IOLOOP, IOSTATUS and IOMODES: the field-I/O module through the runner's own
// exchange, over the synchronous port or, with -S, over SPI.
#include <poll.h>
#include <syslog.h>
#include <termios.h>

#include <array>
#include <cstdio>
#include <cstring>

#include "om/fio.h"
#include "om/fiotest.h"
#include "om/options.h"
#include "om/os.h"
#include "om/testframe.h"
#include "prod.h"
#include "results.h"

// Counts attempts that ended with no reply bytes at all (silence, a timeout or read error, an
// empty read). Replies with the wrong code are not counted. Nothing in this file resets it, and
// the pass lines of IOLOOP and IOMODES report its value.
std::uint32_t fio_retries = 0;

namespace {

// Row indices handed to prod_start, prod_fail, prod_info and prod_lines, one per test.
constexpr int kIoLoop = 14, kIoStatus = 15, kIoModes = 16;
// Each serial exchange writes its request at most this many times.
constexpr int kAttempts = 5;
// Per-attempt wait for the reply to become readable, so a silent module costs about five polls of
// 5 ms before the exchange fails.
constexpr int kPollMs = 5;
// An os_read error of this value is reported as a receiver timeout, not as a receiver error.
constexpr int kTimedOut = 110;  // ETIMEDOUT on the controller

// Indexed by out_bit - 1, so map rows number their bits 1 to 8.
constexpr std::uint8_t bit_masks[8] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};
// Index 2 is the default, used on SPI where no module ID is asked for.
constexpr const char* fio_module_labels[3] = {"2070-2A", "2070-8 FIO", "T38 ATC"};

// Shared by every send; bytes from an earlier request or reply stay until clear_buffers or an
// exchange zeroes them.
std::array<std::uint8_t, 512> request{};
std::array<std::uint8_t, 512> reply{};

template <typename... Args>
void text(const char* format, Args... args) {
  // Output longer than msg_buf is truncated by snprintf.
  std::snprintf(msg_buf.data(), msg_buf.size(), format, args...);
}

const char* link_device() { return spi_mode != 0 ? "/dev/manufacturer" : "/dev/sp5s"; }

// On failure prod_fd is set to -1 so later code sees no open port, and the row is failed with the
// open error.
bool open_link(int row) {
  if (const int error = os_open(link_device(), 0, &prod_fd); error != 0) {
    prod_fd = -1;
    text("Fail: Opening %s: %d", link_device(), error);
    prod_fail(row);
    return false;
  }
  return true;
}

void clear_buffers() {
  request.fill(0);
  reply.fill(0);
}

// Only the listed bytes are sent, so a shorter request after a longer one never sends the leftover
// tail; for example {A, C, STATUS, 0xFF} sends four bytes.
int send(std::initializer_list<std::uint8_t> bytes, std::uint16_t reply_len, std::uint8_t code, int row) {
  std::size_t n = 0;
  for (std::uint8_t b : bytes) request[n++] = b;
  return fio_transact(request.data(), static_cast<std::uint16_t>(n), reply.data(), reply_len, code, row);
}

int serial_exchange(const std::uint8_t* req, std::uint16_t req_len, std::uint8_t* rep, std::uint16_t rep_len,
                    std::uint8_t code, int row) {
  // Holds only the latest attempt's outcome, which picks the final message: wrong codes followed
  // by silence end as a receiver timeout.
  enum { timeout, read_error, wrong_code } last = timeout;
  int read_errno = 0;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    // A reply that came after an earlier poll gave up must not pass as this
    // request's reply, nor may the bytes an earlier reply left behind.
    if (prod_fd >= 0) tcflush(prod_fd, TCIFLUSH);
    // Each attempt starts from a zeroed reply, so the check sees only this read.
    std::memset(rep, 0, rep_len);
    // A failed write ends the exchange at once, with no further attempts.
    if (const int error = os_write(prod_fd, req, req_len); error != 0) {
      text("Fail: Writing data, Error: %d", error);
      prod_fail(row);
      prod_fd_close();
      return -1;
    }
    pollfd p{prod_fd, POLLIN, 0};
    bool got = false;
    // Nothing readable within kPollMs, or an event other than POLLIN, counts as a timeout.
    if (poll(&p, 1, kPollMs) > 0 && (p.revents & POLLIN) != 0) {
      // Goes in as the buffer size and is then used as the number of bytes read.
      std::uint32_t count = rep_len;
      read_errno = os_read(prod_fd, rep, &count);
      if (read_errno == 0) {
        switch (fio_reply_check(std::span<const std::uint8_t>(rep, count), code)) {
          case FioReplyKind::reply:
            return 0;
          case FioReplyKind::wrong:
            got = true;
            last = wrong_code;
            break;
          case FioReplyKind::nothing:
            last = timeout;
            break;
        }
      } else {
        last = read_errno == kTimedOut ? timeout : read_error;
      }
    } else {
      last = timeout;
    }
    // Two bytes and then silence gives one wrong-code attempt and four timeouts, so fio_retries
    // grows by 4.
    if (!got) ++fio_retries;
  }
  // The type is printed in decimal, so a 0xB7 reply reads "type=183".
  if (last == wrong_code)
    text("Fail: Response error: type=%d   ", rep[2]);
  else if (last == timeout)
    text("Fail: Receiver timeout");
  else
    text("Fail: Receiver error: %d", read_errno);
  prod_fail(row);
  prod_fd_close();
  return -1;
}

}  // namespace

// With code 0xB1, {0x14, 0x83, 0xB1} is a reply, {} is nothing, and {0x14, 0x83} or {0x14, 0x83,
// 0xBC} is wrong.
FioReplyKind fio_reply_check(std::span<const std::uint8_t> got, std::uint8_t code) {
  if (got.empty()) return FioReplyKind::nothing;
  // The code is byte 2: a read that stops short of it holds no reply code.
  if (got.size() < 3 || got[2] != code) return FioReplyKind::wrong;
  return FioReplyKind::reply;
}

// The serial path retries and closes the port on failure. The SPI path makes one transfer, does
// not touch fio_retries and leaves the port open.
int fio_transact(const std::uint8_t* req, std::uint16_t req_len, std::uint8_t* rep, std::uint16_t rep_len,
                 std::uint8_t code, int row) {
  if (spi_mode == 0) return serial_exchange(req, req_len, rep, rep_len, code, row);
  // A failed transfer leaves the reply as it was: never the last reply's.
  std::memset(rep, 0, rep_len);
  std::array<std::uint8_t, 512> copy{};
  std::memcpy(copy.data(), req, req_len);
  // spi_transact is handed a writable copy rather than the caller's request.
  const int r = spi_transact(copy.data(), req_len, rep, rep_len, 0, prod_fd);
  if (r == 0) return 0;
  text("Fail: Receiver error: %d", r);
  // The code is logged without its top bit, so 0xB1 shows as 49.
  syslog(LOG_INFO, "spifio %s %d", msg_buf.data(), code & 0x7F);
  prod_fail(row);
  return -1;
}

// Always takes the serial path whatever spi_mode is, and records failures on the IOMODES row.
int fio_transact_serial(const std::uint8_t* req, std::uint16_t req_len, std::uint8_t* rep,
                        std::uint16_t rep_len, std::uint8_t code) {
  return serial_exchange(req, req_len, rep, rep_len, code, kIoModes);
}

int test_io_loop() {
  prod_start(kIoLoop);
  if (!open_link(kIoLoop)) return -1;

  // What the module type asks for; map null: the 64 outputs one by one.
  const FioLoopMapRow* map = fio_map_t38.data();
  std::size_t outputs = fio_map_rows(map);
  std::uint16_t outputs_len = 35, inputs_len = 24;
  std::size_t compared = 14;
  const char* label = fio_module_labels[2];
  if (spi_mode == 0) {
    // The synchronous port is set up before the first query.
    fio_sync_setup_code(prod_fd, SYNC_MODE_FIO, 33, 0);
    clear_buffers();
    send({FIO_ADDR_MODULE, FIO_CONTROL, FIO_CMD_MODULE_ID}, 4, 0xBC, kIoLoop);
    const std::uint8_t type = reply[3];
    inputs_len = 22;
    if (type == FIO_TYPE_2070_2A) {
      map = fio_map_direct.data();
      // The direct map drives all 64 outputs, so its row count is fixed here and not taken from
      // fio_map_rows.
      outputs = 64;
      outputs_len = 19;
      compared = 8;
      label = fio_module_labels[0];
    } else if (type == FIO_TYPE_2070_8) {
      map = fio_map_2070_8.data();
      outputs = fio_map_rows(map);
      outputs_len = 29;
      compared = 15;
      label = fio_module_labels[1];
    } else {
      text("Fail: Unrecognized Module Type: %d", type);
      prod_set_last_text(kIoLoop);
      syslog(LOG_INFO, "%s", msg_buf.data());
      syslog(LOG_INFO, "%s", prod_results[kIoLoop].last_text);
      result_line_add(&prod_lines[kIoLoop], kIoLoop, msg_buf.data());
      prod_fd_close();
      return -1;
    }
  }
  text("Module ID: %s", label);
  prod_info(kIoLoop);
  send({FIO_ADDR_MODULE, FIO_CONTROL, FIO_CMD_STATUS, 0xFF}, 10, 0xB1, kIoLoop);

  for (std::size_t k = 0; k < outputs; ++k) {
    const FioLoopMapRow& row = map[k];
    clear_buffers();
    request[0] = FIO_ADDR_MODULE;
    request[1] = FIO_CONTROL;
    request[2] = FIO_CMD_SET_OUTPUTS;
    // out_byte counts from the first byte after the three-byte header.
    request[3 + row.out_byte] = bit_masks[row.out_bit - 1];
    // The result is not checked; a mismatch shows up in the input comparison instead.
    fio_transact(request.data(), outputs_len, reply.data(), 4, 0xB7, kIoLoop);
    sleep_ms(10);
    for (int read = 0; read < 2; ++read) {
      // The second reading is the one compared: the first may predate the outputs.
      clear_buffers();
      send({FIO_ADDR_MODULE, FIO_CONTROL, FIO_CMD_READ_INPUTS}, inputs_len, 0xB4, kIoLoop);
      sleep_ms(10);
    }
    // Input data begins after the address, control and code bytes.
    std::uint8_t* inputs = reply.data() + 3;
    fio_fix_inputs(FIO_FIX_SPI, spi_mode, inputs);
    const FioInputCheck c = fio_check_inputs(row, inputs, compared);
    if (c.kind == FioInputFault::none) continue;

    char dump[96] = "rcv     ";
    // Each of the first 24 reply bytes takes three characters after the 8-character prefix, 80 in
    // all.
    for (int i = 0; i < 24; ++i) std::snprintf(dump + 8 + 3 * i, 4, "%2x ", reply[i]);
    syslog(LOG_INFO, "%s", dump);
    // Only the direct map reports a plain "Input Mismatch"; the other maps name input 1.
    const char* format = c.kind == FioInputFault::unexpected    ? "Unexpected input: byte %d/%d"
                         : c.kind == FioInputFault::second_input ? "Input 2 Mismatch: byte %d/%d"
                         : map == fio_map_direct.data()          ? "Input Mismatch: byte %d/%d"
                                                                 : "Input 1 Mismatch: byte %d/%d";
    text(format, c.byte, c.value);
    // k identifies the output whose loopback failed.
    syslog(LOG_INFO, "%s %d", msg_buf.data(), static_cast<int>(k));
    prod_fail(kIoLoop);
    prod_fd_close();
    return -1;
  }
  text("Pass: FIO I/O Loopback Test - retries = %d", static_cast<int>(fio_retries));
  prod_info(kIoLoop);
  prod_fd_close();
  return 0;
}

int test_io_status() {
  prod_start(kIoStatus);
  if (!open_link(kIoStatus)) return -1;
  std::uint8_t options[64] = {};
  // The port options are read and written back unchanged.
  _os_gs_popt(prod_fd, options, sizeof options);
  _os_ss_popt(prod_fd, options, sizeof options);
  clear_buffers();
  if (send({FIO_ADDR_MODULE, FIO_CONTROL, FIO_CMD_STATUS, 0xFF}, 512, 0xB1, kIoStatus) != 0) {
    prod_fd_close();
    return -1;
  }
  const std::uint8_t status = reply[3];
  int result = 0;
  // Only the low five status bits fail the test, but all eight are shown: bit 7 prints 'P' first
  // and bit 0 prints 'W' last, so 0x81 shows P and W and fails.
  if ((status & 0x1F) != 0) {
    constexpr char kLetters[8] = {'P', 'E', 'K', 'R', 'T', 'M', 'L', 'W'};
    char c[8];
    for (int i = 0; i < 8; ++i) c[i] = (status & (0x80 >> i)) != 0 ? kLetters[i] : ' ';
    text("%c %c %c %c %c %c %c %c", c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
    result_line_add(&prod_lines[kIoStatus], kIoStatus, msg_buf.data());
    result = -1;
  }
  prod_fd_close();
  return result;
}

int test_io_modes(int repetitions) {
  // A count outside 1 to 100, such as 0 or 101, becomes 30.
  if (repetitions <= 0 || repetitions > 100) repetitions = 30;
  prod_start(kIoModes);
  if (!open_link(kIoModes)) return -1;
  std::uint8_t options[64] = {};
  _os_gs_popt(prod_fd, options, sizeof options);
  _os_ss_popt(prod_fd, options, sizeof options);

  constexpr std::uint8_t A = FIO_ADDR_MODULE, C = FIO_CONTROL;
  // Every failure after the port opens closes it and returns -1.
  auto fail = [] {
    prod_fd_close();
    return -1;
  };
  clear_buffers();
  if (send({A, C, FIO_CMD_MODULE_ID}, 4, 0xBC, kIoModes) != 0) return fail();
  const std::uint8_t type = reply[3];
  if (send({A, C, FIO_CMD_STATUS, 0xFF}, 512, 0xB1, kIoModes) != 0) return fail();
  // A 2070-2A gets one fixed output image here; other types get alternating images in the loop.
  if (type == FIO_TYPE_2070_2A &&
      send({A, C, FIO_CMD_SET_OUTPUTS, 0x40, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0}, 512, 0xB7,
           kIoModes) != 0)
    return fail();
  if (send({A, C, FIO_CMD_CONFIG_INPUTS, 0x02, 0x03, 0x01, 0x01, 0x04, 0x01, 0x01}, 512, 0xB3, kIoModes) != 0)
    return fail();
  if (send({A, C, FIO_CMD_SET_TIMESTAMP, 0, 0, 0, 0}, 4, 0xB2, kIoModes) != 0) return fail();
  if (send({A, C, FIO_CMD_STATUS, 0xFF}, 10, 0xB1, kIoModes) != 0) return fail();
  if (send({A, C, FIO_CMD_CONFIG_OUTPUTS, 0x02, 0x01, 0x02, 0x00, 0x02, 0x00, 0x00, 0x10, 0x02, 0x00, 0x20,
            0x00, 0x20, 0x00, 0x11},
           512, 0xB9, kIoModes) != 0)
    return fail();
  const OsTime pause = 9;
  os_sleep(&pause);
  if (send({A, C, FIO_CMD_CONFIG_TRACKING, 0x02, 0x83, 0x01, 0x84, 0x02}, 512, 0xB8, kIoModes) != 0)
    return fail();
  for (int r = 0; r < repetitions; ++r) {
    if (type != FIO_TYPE_2070_2A) {
      request.fill(0);
      request[0] = A;
      request[1] = C;
      request[2] = FIO_CMD_SET_OUTPUTS;
      request[3] = 0x40;
      // The two images differ in one byte, so the outputs turn every repetition.
      if (r % 2 == 0) request[12] = 0xC0;
      request[16] = 0xC0;
      if (fio_transact(request.data(), 29, reply.data(), 512, 0xB7, kIoModes) != 0) return fail();
    }
    // The transitions are read to keep the module's queue short, not judged.
    if (send({A, C, FIO_CMD_READ_TRANSITIONS, static_cast<std::uint8_t>(r)}, 512, 0xB6, kIoModes) != 0)
      return fail();
  }
  // Output and tracking configuration are set back before the pass is reported.
  if (send({A, C, FIO_CMD_CONFIG_OUTPUTS, 0x00}, 512, 0xB9, kIoModes) != 0) return fail();
  if (send({A, C, FIO_CMD_CONFIG_TRACKING, 0x02, 0x03, 0x01, 0x04, 0x02}, 512, 0xB8, kIoModes) != 0)
    return fail();
  text("Pass: FIO Modes Test [%d]", static_cast<int>(fio_retries));
  prod_info(kIoModes);
  prod_fd_close();
  return 0;
}
