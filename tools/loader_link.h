// The SPI loader protocol that spiload and spistat speak to a boot loader
// through spidev: one full-duplex transfer per packet, each command followed
// by a poll whose answer must carry the acknowledgement.
//
// Packets (multi-byte fields big-endian). Each transfer clocks out the
// packet's bytes and then a number of extra zero bytes; the total of both is
// written into the packet.
//   command (1 align/status, 4 control)  18 bytes + 4: type, command, total 22,
//                                        3 x 0, sub-command, argument, 4 x 0
//   write chunk (2)                      134 bytes: type, 2, total 134, 128 data bytes
//   read-chunk request (3)               6 bytes + 4: type, 3, total 10
//   poll                                 type, total, zeros: 18 + 4 after a command,
//                                        6 + 4 after a write chunk, 6 + 128 after a
//                                        read request (read data at 6-133)
// Acknowledgement: the first non-zero byte after byte 0 of a poll's answer
// is 6. Any other byte, or none, fails the exchange.
#pragma once

#include <cstddef>
#include <cstdint>

// Device types (-c).
inline constexpr std::uint8_t kDeviceFio = 1;
inline constexpr std::uint8_t kDeviceFrontPanel = 2;
inline constexpr std::uint8_t kDeviceSpiLoader = 5;

// Commands and control sub-commands.
inline constexpr std::uint8_t kCmdAlign = 1;  // also the status request
inline constexpr std::uint8_t kCmdWriteChunk = 2;
inline constexpr std::uint8_t kCmdReadChunk = 3;
inline constexpr std::uint8_t kCmdControl = 4;
inline constexpr std::uint8_t kSubSetAddress = 'd';
inline constexpr std::uint8_t kSubErase = 'g';
inline constexpr std::uint8_t kSubProgram = 'h';
inline constexpr std::uint8_t kSubProgramVectors = 'i';
inline constexpr std::uint8_t kSubBlockJ = 'j';
inline constexpr std::uint8_t kSubResetPointer = 'k';

inline constexpr std::uint8_t kLoaderAck = 6;
inline constexpr std::size_t kCommandLen = 18;
inline constexpr std::size_t kCommandExtra = 4;
inline constexpr std::size_t kWriteChunkLen = 134;
inline constexpr std::size_t kReadRequestLen = 6;
inline constexpr std::size_t kReadRequestExtra = 4;
inline constexpr std::size_t kChunkBytes = 128;
inline constexpr std::size_t kReadDataAt = 6;
inline constexpr std::size_t kMaxTransfer = 1024;

// One loader behind one spidev node. The node is opened at the first
// transfer and stays open; a node that cannot be opened is not tried again.
struct LoaderLink {
  const char* device = "";        // -d
  std::uint8_t type = 0;          // -c: byte 0 of every packet
  std::uint32_t step_delay_us = 0;  // pause after each packet of an exchange
  int fd = -1;
  bool open_tried = false;
};

// One full-duplex transfer: tx_len bytes and extra zero bytes out, as many
// into rx (zero-filled first, so a failed transfer leaves nothing to pass
// for an answer). 0 done; -1 the total exceeds 1024 bytes or the node cannot
// be opened; 1 the transfer failed (" WR Fail " on standard output).
int loader_transfer(LoaderLink& link, const std::uint8_t* tx, std::size_t tx_len, std::uint8_t* rx,
                    std::size_t extra, std::uint32_t speed);

// Packet builders; each returns the number of bytes to send.
std::size_t loader_command_packet(std::uint8_t* out, std::uint8_t type, std::uint8_t command, std::uint32_t total,
                                  std::uint8_t sub = 0, std::uint32_t argument = 0);
std::size_t loader_write_chunk_packet(std::uint8_t* out, std::uint8_t type, const std::uint8_t* data);
std::size_t loader_read_request_packet(std::uint8_t* out, std::uint8_t type);
std::size_t loader_poll_packet(std::uint8_t* out, std::uint8_t type, std::uint32_t total, std::size_t sent);

// Where the first non-zero byte after byte 0 lies, or -1.
int loader_ack_position(const std::uint8_t* rx, std::size_t n);
// The acknowledgement rule.
bool loader_acked(const std::uint8_t* rx, std::size_t n);

// The kinds of poll, by what went before.
enum class PollKind { command, write_chunk, read_chunk };

// A packet, the step delay (times wait_steps), the poll of its kind, the
// step delay; true when the poll was acknowledged. The poll's answer stays
// in rx (at least 134 bytes). between, when given, is printed once the
// packet is out.
bool loader_exchange(LoaderLink& link, const std::uint8_t* tx, std::size_t tx_len, std::size_t extra,
                     PollKind poll, unsigned wait_steps, std::uint32_t speed, std::uint8_t* rx,
                     const char* between = nullptr);

// Sleeps the given microseconds.
void loader_sleep_us(std::uint64_t us);

// The align command: the loader starts its protocol over. No poll. Returns 0.
int loader_align(LoaderLink& link, std::uint32_t speed);

// Options both loader tools take.
// -c: the device type by substring, tested in the order fio, fp, spi;
// prints "Device TYPE: ..." and returns the type, or 0 after printing
// "Device TYPE: INCORRECT \n".
std::uint8_t loader_type_option(const char* text);
// -s: a whole unsigned decimal (false otherwise), then clamped: above
// 5000000 becomes 100000, below 25000 becomes 25000.
bool loader_speed_option(const char* text, std::uint32_t& speed);
// The longest -d path the tools take.
inline constexpr std::size_t kDevicePathMax = 120;
