// The SPI loader protocol (see loader_link.h).
#include "loader_link.h"

#include <fcntl.h>
#include <linux/spi/spidev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

void put_be32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

// Opens the node only once. open_tried is set before the open, so a node that failed stays failed
// and later calls just return the cached result.
bool open_link(LoaderLink& link, std::uint32_t speed) {
  if (link.open_tried) return link.fd >= 0;
  link.open_tried = true;
  link.fd = open(link.device, O_RDWR | O_NONBLOCK);
  if (link.fd < 0) return false;
  // The loader works in mode 0 with 8-bit words; the clock is set once, at
  // the first transfer's speed.
  std::uint8_t mode = SPI_MODE_0;
  std::uint8_t bits = 8;
  std::uint32_t max_speed = speed;
  ioctl(link.fd, SPI_IOC_WR_MODE, &mode);
  ioctl(link.fd, SPI_IOC_WR_BITS_PER_WORD, &bits);
  ioctl(link.fd, SPI_IOC_WR_MAX_SPEED_HZ, &max_speed);
  // Waits 50 ms after configuring the node, before the first transfer goes out.
  loader_sleep_us(50000);
  return true;
}

}  // namespace

void loader_sleep_us(std::uint64_t us) { std::this_thread::sleep_for(std::chrono::microseconds(us)); }

int loader_transfer(LoaderLink& link, const std::uint8_t* tx, std::size_t tx_len, std::uint8_t* rx,
                    std::size_t extra, std::uint32_t speed) {
  const std::size_t total = tx_len + extra;
  // An over-long request is refused before rx is touched, so rx is not zeroed in that case.
  if (total > kMaxTransfer) return -1;
  // rx is zeroed before the open, so a node that cannot be opened still leaves zeros and no
  // acknowledgement can be read from it.
  std::memset(rx, 0, total);
  if (!open_link(link, speed)) return -1;

  // out is zeroed beyond tx_len, so the extra bytes clock out as zeros.
  std::uint8_t out[kMaxTransfer] = {};
  std::uint8_t in[kMaxTransfer] = {};
  std::memcpy(out, tx, tx_len);
  spi_ioc_transfer t{};
  t.tx_buf = reinterpret_cast<std::uintptr_t>(out);
  t.rx_buf = reinterpret_cast<std::uintptr_t>(in);
  t.len = static_cast<std::uint32_t>(total);
  t.speed_hz = speed;
  t.delay_usecs = 1000;
  t.bits_per_word = 8;
  t.cs_change = 0;
  // On failure rx keeps the zeros written above and 1 is returned.
  if (ioctl(link.fd, SPI_IOC_MESSAGE(1), &t) < 0) {
    std::fputs(" WR Fail ", stdout);
    return 1;
  }
  // The transfer's own time on the wire at this clock.
  if (speed > 100) loader_sleep_us(UINT64_C(8) * 1000000 * total / speed);
  std::memcpy(rx, in, total);
  return 0;
}

std::size_t loader_command_packet(std::uint8_t* out, std::uint8_t type, std::uint8_t command, std::uint32_t total,
                                  std::uint8_t sub, std::uint32_t argument) {
  // The memset leaves bytes 6-8 and 14-17 zero. The total goes to bytes 2-5, sub to 9 and the
  // argument to 10-13, so 0x1800 becomes 0, 0, 0x18, 0.
  std::memset(out, 0, kCommandLen);
  out[0] = type;
  out[1] = command;
  put_be32(out + 2, total);
  out[9] = sub;
  put_be32(out + 10, argument);
  return kCommandLen;
}

// No memset is needed because all 134 bytes are written: 6 header bytes and 128 data bytes.
std::size_t loader_write_chunk_packet(std::uint8_t* out, std::uint8_t type, const std::uint8_t* data) {
  out[0] = type;
  out[1] = kCmdWriteChunk;
  put_be32(out + 2, kWriteChunkLen);
  std::memcpy(out + 6, data, kChunkBytes);
  return kWriteChunkLen;
}

std::size_t loader_read_request_packet(std::uint8_t* out, std::uint8_t type) {
  out[0] = type;
  out[1] = kCmdReadChunk;
  // The total counts the 4 extra bytes, 10, although only the 6 packet bytes are returned; the
  // caller sends the extra bytes as zeros.
  put_be32(out + 2, kReadRequestLen + kReadRequestExtra);
  return kReadRequestLen;
}

// Unlike the command packet, a poll has no command byte: the total sits in bytes 1-4, and out must
// hold at least 5 bytes.
std::size_t loader_poll_packet(std::uint8_t* out, std::uint8_t type, std::uint32_t total, std::size_t sent) {
  std::memset(out, 0, sent);
  out[0] = type;
  put_be32(out + 1, total);
  return sent;
}

int loader_ack_position(const std::uint8_t* rx, std::size_t n) {
  // Byte 0 is skipped; the scan stops at the first non-zero byte.
  for (std::size_t i = 1; i < n; ++i)
    if (rx[i] != 0) return static_cast<int>(i);
  return -1;
}

bool loader_acked(const std::uint8_t* rx, std::size_t n) {
  int at = loader_ack_position(rx, n);
  // Only that first byte counts. {0, 0x15, 6} fails, because 0x15 comes before the 6.
  return at >= 0 && rx[at] == kLoaderAck;
}

bool loader_exchange(LoaderLink& link, const std::uint8_t* tx, std::size_t tx_len, std::size_t extra,
                     PollKind poll, unsigned wait_steps, std::uint32_t speed, std::uint8_t* rx,
                     const char* between) {
  // The result is not checked. A failed transfer leaves zeros in rx, and all zeros never count as
  // acknowledged.
  loader_transfer(link, tx, tx_len, rx, extra, speed);
  if (between) std::fputs(between, stdout);
  // The product is taken in 64 bits, so a large step count cannot wrap.
  loader_sleep_us(std::uint64_t{link.step_delay_us} * wait_steps);
  // Poll sizes: after a command 18 + 4 = 22, after a write chunk 6 + 4 = 10, after a read request
  // 6 + 128 = 134, with the read data at bytes 6-133.
  std::size_t sent = kCommandLen, poll_extra = kCommandExtra;
  if (poll == PollKind::write_chunk) sent = kReadRequestLen, poll_extra = kReadRequestExtra;
  if (poll == PollKind::read_chunk) sent = kReadRequestLen, poll_extra = kChunkBytes;
  // sent is at most 18, so an 18-byte packet is enough for every kind.
  std::uint8_t packet[kCommandLen];
  loader_poll_packet(packet, link.type, static_cast<std::uint32_t>(sent + poll_extra), sent);
  loader_transfer(link, packet, sent, rx, poll_extra, speed);
  loader_sleep_us(link.step_delay_us);
  return loader_acked(rx, sent + poll_extra);
}

int loader_align(LoaderLink& link, std::uint32_t speed) {
  std::uint8_t packet[kCommandLen];
  std::uint8_t rx[kCommandLen + kCommandExtra];
  loader_command_packet(packet, link.type, kCmdAlign, kCommandLen + kCommandExtra);
  // The answer is neither checked nor polled; align always returns 0.
  loader_transfer(link, packet, kCommandLen, rx, kCommandExtra, speed);
  loader_sleep_us(link.step_delay_us);
  return 0;
}

std::uint8_t loader_type_option(const char* text) {
  // The order matters: "fpfio" contains both fp and fio, and it is read as FIO because fio is
  // tested first.
  if (std::strstr(text, "fio")) {
    std::fputs("Device TYPE: FIO ", stdout);
    return kDeviceFio;
  }
  if (std::strstr(text, "fp")) {
    std::fputs("Device TYPE: FrontPanel ", stdout);
    return kDeviceFrontPanel;
  }
  if (std::strstr(text, "spi")) {
    std::fputs("Device TYPE: SPI Loader ", stdout);
    return kDeviceSpiLoader;
  }
  std::fputs("Device TYPE: INCORRECT \n", stdout);
  return 0;
}

bool loader_speed_option(const char* text, std::uint32_t& speed) {
  // Digits only: no sign, no blanks, no suffix; a huge number clamps like
  // any other above the limit.
  if (*text == '\0') return false;
  std::uint64_t value = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    // Digits stop being added once the value passes 5000000, so a long input cannot overflow. For
    // example, "99999999999999999999" stops at 9999999, which is above the limit and becomes
    // 100000.
    if (value <= 5000000) value = value * 10 + static_cast<unsigned>(*p - '0');
  }
  if (value > 5000000) value = 100000;
  // "0" and any value under 25000 become 25000.
  if (value < 25000) value = 25000;
  speed = static_cast<std::uint32_t>(value);
  return true;
}
