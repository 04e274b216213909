// A model of the SPI boot loader that the provisioning tools load firmware
// into, behind /dev/manufacturer or /dev/reserved on the simulated controller.
//
// Pure state and functions: no descriptors, no threads, no clock. The board
// hands it each one-transfer spidev message and returns the bytes it clocks
// back (as many as were sent), or a failed transfer.
//
// Every transfer is a command (byte 1 non-zero) or a poll (byte 1 zero, the
// top byte of the poll's length). Byte 0 is the device type, which the
// loader ignores; bytes 2-5 of a command are its total length, big-endian.
//
//   command                 effect
//   1, length 22            align: the protocol starts over (pointer 0,
//                           page buffer erased, nothing queued)
//   1, length 12            queues the status byte for the next poll
//   2 (134 bytes)           appends bytes 6-133 to the page buffer at the pointer
//   3                       queues the next 128 bytes (the page buffer after
//                           'k', flash after 'd') for the next poll
//   4, sub-command byte 9, argument bytes 10-13:
//     'd' 0x64              sets the address (the argument), pointer 0, reads from flash
//     'g' 0x67              erases the 2 KiB block at the address
//     'h' 0x68              programs the page buffer into that block
//     'i' 0x69              erases block 0 and programs the page buffer into it
//     'j' 0x6A              accepted, nothing else
//     'k' 0x6B              pointer 0, reads from the page buffer
//
// A command's answer is all zeros. A poll's answer: ACK 6 at position 1
// (`ack-at`), the queued status five places after the ACK, queued read data
// at positions 6-133, zeros elsewhere; what lies beyond the transfer is cut.
//
// Faults on listed transfers (numbered from 1 since the fault was set; no
// list: every transfer): nak (0x15 where the ACK goes), zero (an all-zero
// answer), fail (the transfer fails with EIO and the loader sees nothing).
// `corrupt ADDR` makes every read of that flash byte return it inverted.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace loadersim {

inline constexpr std::uint32_t kFlashSize = 256 * 1024;
inline constexpr std::uint32_t kPageSize = 2048;
inline constexpr std::uint32_t kChunk = 128;
inline constexpr std::uint8_t kAck = 6;
inline constexpr std::uint8_t kNak = 0x15;

enum class Fault : std::uint8_t { none, nak, zero, fail };

// The loader's settings, built from description lines
// ("status 3", "ack-at 17", "corrupt 0x1805", "flash 0x1800 hex:00ff",
// "fault nak 2,5", "fault none").
struct Config {
  std::uint8_t status = 0;
  int ack_at = 1;
  std::vector<std::uint32_t> corrupt;
  Fault fault = Fault::none;
  std::vector<std::uint32_t> fault_on;  // transfer numbers; empty: every transfer
  // Flash contents written over the erased flash, in order.
  std::vector<std::pair<std::uint32_t, std::string>> flash;
};

// Decodes a CONTENT word of a description (text:, hex:, ...).
using ContentFn = bool (*)(std::string_view spec, std::string& out, std::string& error);

// Applies one setting; a setting that does not parse changes nothing.
bool config_line(Config& config, std::string_view setting, ContentFn content, std::string& error);

enum class Source : std::uint8_t { flash, buffer };

struct Model {
  Config config;
  std::vector<std::uint8_t> flash;            // kFlashSize bytes
  std::array<std::uint8_t, kPageSize> buffer{};
  std::uint32_t address = 0;
  std::uint32_t pointer = 0;                  // chunk index into the buffer or the block
  Source source = Source::flash;
  bool read_queued = false;
  std::array<std::uint8_t, kChunk> read_data{};
  bool status_queued = false;
  std::uint32_t transfers = 0;                // since the fault was set
  // One line per transfer: "LEN SPEED DELAY tx-bytes-in-hex".
  std::vector<std::string> log;
};

// A fresh loader: flash erased, then the configuration's flash contents.
void loader_init(Model& m, const Config& config);
// New settings for a running loader: flash and protocol state stay; flash
// contents the new configuration adds are written; a changed fault counts
// transfers afresh.
void loader_update(Model& m, const Config& config);

struct Answer {
  bool failed = false;                        // the transfer fails (EIO)
  std::vector<std::uint8_t> rx;               // as long as tx
};
Answer loader_transfer(Model& m, std::span<const std::uint8_t> tx, std::uint32_t speed_hz,
                       std::uint32_t delay_us);

// Flash as stored (corrupt bytes read true here); cut at the flash's end.
std::vector<std::uint8_t> loader_read(const Model& m, std::uint32_t address, std::uint32_t length);

}  // namespace loadersim
