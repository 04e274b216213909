// The SPI boot-loader model (see loader.h).
#include "loader.h"

#include <algorithm>
#include <cstdio>

#include "board_protocol.h"

namespace loadersim {
namespace {

// A span too short for four bytes at the given offset yields 0. A command shorter than 6 bytes
// therefore has length 0, which matches neither of the length-keyed cases for code 1.
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  if (b.size() < at + 4) return 0;
  return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) | (std::uint32_t(b[at + 2]) << 8) |
         std::uint32_t(b[at + 3]);
}

// This accepts values from 0 up to max.
bool number(std::string_view word, long max, long& value) { return boardproto::parse_number(word, 0, max, value); }

// w[1] names the kind of fault. An optional third word lists transfer numbers between 1 and 2^30,
// separated by commas. config changes only when the whole line parses.
bool fault_line(Config& config, const std::vector<std::string_view>& w, std::string& error) {
  constexpr std::pair<std::string_view, Fault> kinds[] = {
      {"none", Fault::none}, {"nak", Fault::nak}, {"zero", Fault::zero}, {"fail", Fault::fail}};
  auto kind = std::find_if(std::begin(kinds), std::end(kinds), [&](const auto& k) { return k.first == w[1]; });
  // The comma expression sets the error and then returns false.
  if (kind == std::end(kinds) || w.size() > 3) return error = "fault none|nak|zero|fail [N,N...]", false;
  std::vector<std::uint32_t> on;
  if (w.size() == 3) {
    std::string_view list = w[2];
    while (!list.empty()) {
      std::size_t comma = list.find(',');
      long n = 0;
      if (!boardproto::parse_number(list.substr(0, comma), 1, 1L << 30, n))
        return error = "fault KIND N,N... (transfers from 1)", false;
      on.push_back(static_cast<std::uint32_t>(n));
      list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    }
  }
  config.fault = kind->second;
  config.fault_on = std::move(on);
  return true;
}

// With no list, every transfer is faulted. Otherwise only the listed transfer numbers are.
// m.transfers has already been incremented for the current transfer, so the first one is number 1.
bool faulted(const Model& m) {
  if (m.config.fault == Fault::none) return false;
  if (m.config.fault_on.empty()) return true;
  return std::find(m.config.fault_on.begin(), m.config.fault_on.end(), m.transfers) != m.config.fault_on.end();
}

// The read wraps the address into the flash, but corrupt entries are compared with the address as
// given. A listed byte comes back with all of its bits inverted.
std::uint8_t read_flash(const Model& m, std::uint32_t address) {
  std::uint8_t b = m.flash[address % kFlashSize];
  for (std::uint32_t bad : m.config.corrupt)
    if (bad == address) return static_cast<std::uint8_t>(~b);
  return b;
}

// Bytes that would fall past the end of the flash are dropped.
void write_flash(Model& m, std::uint32_t address, const std::string& bytes) {
  for (std::size_t i = 0; i < bytes.size() && address + i < kFlashSize; ++i)
    m.flash[address + i] = static_cast<std::uint8_t>(bytes[i]);
}

// For example, 0x1805 becomes 6149 / 2048 = 3, times 2048, which is 0x1800.
std::uint32_t block_of(std::uint32_t address) { return (address % kFlashSize) / kPageSize * kPageSize; }

void control(Model& m, std::uint8_t sub, std::uint32_t argument) {
  switch (sub) {
    case 'd':
      m.address = argument;
      m.pointer = 0;
      m.source = Source::flash;
      break;
    case 'g':
      std::fill_n(m.flash.begin() + block_of(m.address), kPageSize, 0xff);
      break;
    case 'h':
      // Programming clears bits only, as flash does: an unerased block
      // keeps its zeros.
      for (std::uint32_t i = 0; i < kPageSize; ++i) m.flash[block_of(m.address) + i] &= m.buffer[i];
      break;
    case 'i':
      // The page buffer is copied over block 0, replacing its contents rather than ANDing them in
      // as 'h' does.
      std::copy(m.buffer.begin(), m.buffer.end(), m.flash.begin());
      break;
    case 'k':
      m.pointer = 0;
      m.source = Source::buffer;
      break;
    default:  // 'j' and anything else: accepted, nothing to do
      break;
  }
}

void command(Model& m, std::span<const std::uint8_t> tx) {
  // Byte 0 (the device type) is not read. Only the code and the big-endian length at bytes 2 to 5
  // decide what happens.
  const std::uint8_t code = tx[1];
  const std::uint32_t length = be32(tx, 2);
  if (code == 1 && length == 22) {
    m.pointer = 0;
    m.source = Source::flash;
    m.buffer.fill(0xff);
    m.read_queued = m.status_queued = false;
  } else if (code == 1 && length == 12) {
    m.status_queued = true;
  } else if (code == 2 && tx.size() >= 6 + kChunk) {
    // Chunks past the 16 that fit in the page are counted but their data is dropped.
    if (m.pointer < kPageSize / kChunk)
      std::copy_n(tx.begin() + 6, kChunk, m.buffer.begin() + m.pointer * kChunk);
    ++m.pointer;
  } else if (code == 3) {
    for (std::uint32_t i = 0; i < kChunk; ++i) {
      std::uint32_t at = m.pointer * kChunk + i;
      // Reads from flash wrap within the 2 KiB block, so pointer 16 reads chunk 0 again. Reads
      // past the page buffer give 0xff.
      m.read_data[i] = m.source == Source::buffer ? (at < kPageSize ? m.buffer[at] : 0xff)
                                                  : read_flash(m, block_of(m.address) + at % kPageSize);
    }
    m.read_queued = true;
    ++m.pointer;
  } else if (code == 4 && tx.size() >= 14) {
    // The sub-command is at byte 9 and its argument is at bytes 10 to 13, which is why at least 14
    // bytes are required.
    control(m, tx[9], be32(tx, 10));
  }
}

// Later writes win where positions overlap. With ack-at 1, the status goes to position 6, over the
// first byte of read data. Both queues are cleared even when the answer is too short to carry
// them.
std::vector<std::uint8_t> poll(Model& m, std::size_t length, bool nak) {
  std::vector<std::uint8_t> rx(length, 0);
  const std::size_t ack = static_cast<std::size_t>(m.config.ack_at);
  if (m.read_queued)
    for (std::size_t i = 0; i < kChunk && 6 + i < length; ++i) rx[6 + i] = m.read_data[i];
  if (m.status_queued && ack + 5 < length) rx[ack + 5] = m.config.status;
  if (ack < length) rx[ack] = nak ? kNak : kAck;
  m.read_queued = m.status_queued = false;
  return rx;
}

}  // namespace

// The changes are made to a copy, and out is replaced only once the setting has parsed, so a
// failed line leaves out unchanged.
bool config_line(Config& out, std::string_view setting, ContentFn content, std::string& error) {
  Config config = out;
  auto w = boardproto::split_words(setting);
  long n = 0;
  if (w.size() == 2 && w[0] == "status" && number(w[1], 255, n)) {
    config.status = static_cast<std::uint8_t>(n);
  } else if (w.size() == 2 && w[0] == "ack-at" && number(w[1], 1 << 16, n)) {
    config.ack_at = static_cast<int>(n);
  } else if (w.size() == 2 && w[0] == "corrupt" && number(w[1], kFlashSize - 1, n)) {
    config.corrupt.push_back(static_cast<std::uint32_t>(n));
  } else if (w.size() == 3 && w[0] == "flash" && number(w[1], kFlashSize - 1, n)) {
    std::string bytes;
    if (!content(w[2], bytes, error)) return false;
    // The check uses the parsed start address plus the decoded length. For example, 1 byte at
    // kFlashSize - 1 fits, but 2 bytes do not.
    if (n + bytes.size() > kFlashSize) return error = "flash contents beyond the flash's end", false;
    config.flash.emplace_back(static_cast<std::uint32_t>(n), std::move(bytes));
  } else if (w.size() >= 2 && w[0] == "fault") {
    if (!fault_line(config, w, error)) return false;
  } else {
    error = "loader NODE [none | status N | ack-at N | corrupt ADDR | flash ADDR CONTENT |"
            " fault none|nak|zero|fail [N,N...]]";
    return false;
  }
  out = std::move(config);
  return true;
}

// Everything is reset, including the log, the transfer count and the protocol state, before the
// erased flash is written with the configured contents.
void loader_init(Model& m, const Config& config) {
  m = Model{};
  m.config = config;
  m.flash.assign(kFlashSize, 0xff);
  m.buffer.fill(0xff);
  for (const auto& [address, bytes] : config.flash) write_flash(m, address, bytes);
}

void loader_update(Model& m, const Config& config) {
  // Only the flash entries at index positions the old configuration lacked are written, so this
  // treats the new list as an extension of the old one.
  for (std::size_t i = m.config.flash.size(); i < config.flash.size(); ++i)
    write_flash(m, config.flash[i].first, config.flash[i].second);
  // Resetting the count makes the fault's transfer numbers count from the moment it was changed.
  if (config.fault != m.config.fault || config.fault_on != m.config.fault_on) m.transfers = 0;
  m.config = config;
}

Answer loader_transfer(Model& m, std::span<const std::uint8_t> tx, std::uint32_t speed_hz,
                       std::uint32_t delay_us) {
  // The log line holds the length, speed and delay, then the sent bytes in hex. cell holds two hex
  // digits plus the terminator.
  std::string line = std::to_string(tx.size()) + " " + std::to_string(speed_hz) + " " + std::to_string(delay_us) + " ";
  char cell[3];
  for (std::uint8_t b : tx) {
    std::snprintf(cell, sizeof cell, "%02x", b);
    line += cell;
  }
  m.log.push_back(std::move(line));

  // The count is incremented before the fault check, so the first transfer is number 1.
  ++m.transfers;
  Answer a;
  const bool fault = faulted(m);
  // A failed transfer has an empty rx and changes nothing except the log and the transfer count.
  if (fault && m.config.fault == Fault::fail) {
    a.failed = true;
    return a;
  }
  // A transfer shorter than 2 bytes is handled as a poll.
  if (tx.size() >= 2 && tx[1] != 0) {
    command(m, tx);
    a.rx.assign(tx.size(), 0);
  } else {
    a.rx = poll(m, tx.size(), fault && m.config.fault == Fault::nak);
  }
  // zero blanks the answer only after command or poll has already changed the state, so queued
  // data is still used up.
  if (fault && m.config.fault == Fault::zero) std::fill(a.rx.begin(), a.rx.end(), 0);
  return a;
}

// Corrupt addresses have no effect here, because the flash vector is read directly. A start at or
// past the end gives an empty result.
std::vector<std::uint8_t> loader_read(const Model& m, std::uint32_t address, std::uint32_t length) {
  if (address >= m.flash.size()) return {};
  length = std::min<std::uint32_t>(length, static_cast<std::uint32_t>(m.flash.size()) - address);
  return {m.flash.begin() + address, m.flash.begin() + address + length};
}

}  // namespace loadersim
