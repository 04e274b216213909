// The field-I/O link: request frames to the field-I/O module over the
// synchronous serial port /dev/sp5s, or over SPI on /dev/manufacturer.
//
// A frame is a byte string: address, control 0x83, command character, then the
// command's data. The reply repeats address and control and carries the command
// with bit 7 set. Every multi-byte value in a frame is big-endian on the wire,
// whatever the processor. On SPI only the command and its data travel, followed
// by one check byte; the library rebuilds the whole reply frame for the caller.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// The head of every request and reply; the command's data follow from byte 3.
struct FioFrame {
  std::uint8_t addr;
  std::uint8_t control;
  std::uint8_t command;  // the reply code in a reply (command | 0x80)
};
static_assert(sizeof(FioFrame) == 3);
static_assert(offsetof(FioFrame, addr) == 0);
static_assert(offsetof(FioFrame, control) == 1);
static_assert(offsetof(FioFrame, command) == 2);

inline constexpr std::size_t FIO_FRAME_DATA = 3;  // first data byte of a frame

inline constexpr std::uint8_t FIO_ADDR_MODULE = 0x14;  // the field-I/O module (20)
inline constexpr std::uint8_t FIO_ADDR_SECOND = 0x10;  // a second module (16)
inline constexpr std::uint8_t FIO_CONTROL = 0x83;
inline constexpr std::uint8_t FIO_REPLY_BIT = 0x80;

// Commands.
inline constexpr std::uint8_t FIO_CMD_STATUS = '1';            // data: reset mask
inline constexpr std::uint8_t FIO_CMD_SET_TIMESTAMP = '2';     // data: 4 bytes
inline constexpr std::uint8_t FIO_CMD_CONFIG_INPUTS = '3';     // n, n x 3 bytes
inline constexpr std::uint8_t FIO_CMD_READ_INPUTS = '4';       // reply: inputs, 4-byte timestamp
inline constexpr std::uint8_t FIO_CMD_READ_FILTERED = '5';     // reply: filtered inputs
inline constexpr std::uint8_t FIO_CMD_READ_TRANSITIONS = '6';  // data: sequence number
inline constexpr std::uint8_t FIO_CMD_SET_OUTPUTS = '7';       // data: the output bytes
inline constexpr std::uint8_t FIO_CMD_CONFIG_TRACKING = '8';   // n, n x 2 bytes
inline constexpr std::uint8_t FIO_CMD_CONFIG_OUTPUTS = '9';    // n, n x 7 bytes
inline constexpr std::uint8_t FIO_CMD_SET_WATCHDOG = ':';      // data: watchdog value
inline constexpr std::uint8_t FIO_CMD_MODULE_ID = '<';         // reply byte 3: module type

// Module types (reply byte 3 of FIO_CMD_MODULE_ID). Type 3 is also accepted
// by the serial probe; nothing gives it a meaning.
inline constexpr std::uint8_t FIO_TYPE_2070_2A = 1;
inline constexpr std::uint8_t FIO_TYPE_2070_8 = 2;
inline constexpr std::uint8_t FIO_TYPE_T38 = 219;
inline constexpr std::uint8_t FIO_TYPE_T38D = 220;
inline constexpr std::uint8_t FIO_TYPE_T37 = 221;

// One command as the SPI link knows it.
struct FioSpiCommand {
  std::uint8_t command;
  std::uint8_t reply_len;  // reply code, data and check byte
  std::uint8_t refused;    // 1: never sent over SPI
  std::uint8_t marked_as;  // the command whose reply code marks the reply
};
static_assert(sizeof(FioSpiCommand) == 4);

inline constexpr std::array<FioSpiCommand, 18> fio_spi_commands{{
    {'1', 9, 0, '1'},  {'2', 3, 0, '2'},  {'3', 0, 1, '3'},  {'4', 20, 0, '4'},
    {'5', 20, 0, '5'}, {'6', 30, 0, '6'}, {'7', 3, 0, '7'},  {'8', 0, 1, '8'},
    {'9', 0, 1, '9'},  {':', 3, 0, ':'},  {';', 0, 1, ';'},  {'<', 3, 0, '<'},
    {'B', 4, 0, 'F'},  {'C', 10, 0, 'G'}, {'D', 26, 0, 'H'}, {'p', 4, 0, 'p'},
    {'q', 10, 0, 'q'}, {'r', 26, 0, 'r'},
}};

// The row of a command, or null when the SPI link does not know it.
const FioSpiCommand* fio_spi_command(std::uint8_t command);

// The synchronous serial driver's mode block, passed with its own request code.
struct SyncModeBlock {
  std::array<std::uint8_t, 4> bytes;
};
static_assert(sizeof(SyncModeBlock) == 4);

inline constexpr unsigned long SYNC_MODE_IOCTL = 0x40047300;
// The blocks in use; the driver gives the bytes their meaning.
inline constexpr SyncModeBlock SYNC_MODE_FIO{{1, 10, 0, 0}};       // field-I/O link, speed code 33
inline constexpr SyncModeBlock SYNC_MODE_LOOPBACK{{1, 9, 0, 0}};   // port loopback, speed code 32
inline constexpr SyncModeBlock SYNC_MODE_PLAIN{{0, 10, 0, 1}};     // om_sploop1 -h, om_load, om_fiostatus

// The synchronous port as the field-I/O link wants it: raw line flags, the
// field-I/O speed (applied with a flush), then the driver's mode block.
void fio_sync_setup(int fd, const SyncModeBlock& mode);

// The same with the speed code as a parameter (33 with SYNC_MODE_FIO, 32 with
// SYNC_MODE_LOOPBACK), optionally starting from cfmakeraw. Every step is
// tried, as before; the first one that failed is reported with its error.
enum class SyncSetupStep : std::uint8_t { none, get_attributes, set_attributes, mode_request };
struct SyncSetupResult {
  SyncSetupStep step;
  int error;
};
SyncSetupResult fio_sync_setup_code(int fd, const SyncModeBlock& mode, std::uint8_t code, int make_raw);

// SPI device set-up.
inline constexpr std::uint8_t FIO_SPI_MODE = 2;  // clock idle high, second edge
inline constexpr std::uint8_t FIO_SPI_BITS = 8;
inline constexpr std::uint32_t FIO_SPI_SPEED_HZ = 250000;
inline constexpr std::size_t FIO_SPI_BUF = 128;

// Mode, word size and clock of an SPI node; results are not examined (a node
// that refuses them fails its first transfer).
void fio_spi_setup(int fd);
// One full-duplex transfer of len bytes at the field-I/O clock: tx out, rx in.
// false when the driver refused it.
bool fio_spi_transfer(int fd, const std::uint8_t* tx, std::uint8_t* rx, std::size_t len);

// Per-process state: the SPI device has been set up (cleared by a refused
// command), and the SPI failures that link_transact has seen (never reset).
extern std::uint8_t fio_spi_ready;
extern std::uint32_t fio_spi_failures;

// The link's default nodes.
inline constexpr const char* FIO_SERIAL_DEVICE = "/dev/sp5s";
inline constexpr const char* FIO_SPI_DEVICE = "/dev/manufacturer";

// Why an exchange failed: nothing came back; something came back that is
// not the reply (wrong code, bad check byte, cut off); the spidev transfer
// itself failed (error: its errno); a request the SPI link does not send;
// a failed write on the serial link.
enum class FioLinkFault : std::uint8_t { none, no_reply, wrong_reply, spi_transfer, refused, write_error };
struct FioLinkFailure {
  FioLinkFault fault;
  int error;
};
// The last failed exchange that link_transact saw.
extern FioLinkFailure fio_link_failure;
// The device the failure text names (set by fio_link_name; empty: the
// link's default node for spi_mode).
extern std::array<char, 64> fio_link_device;
// Names the device the program opened for the link.
void fio_link_name(const char* device);
// The text a failed link ends a test with: "Fail: No reply from %s",
// "Fail: Wrong reply from %s", "Fail: SPI transfer %s: %d" (the errno),
// "Fail: Request refused on %s"; empty for a failed write (serial_transact
// shows "Fail: Writing data, Error: %d" itself) and for none. Returns the
// length.
std::size_t fio_link_failure_text(const FioLinkFailure& f, const char* device, std::span<char> out);
// Ends the test on a failed exchange: the text of fio_link_failure shown on
// row 8 (printed in terminal mode) and logged, a key wait of 10.24 s (512 ms
// in continuous mode), the descriptor closed, test_exit.
[[noreturn]] void fio_link_end(int fd);

// Check byte: buf[n] = 0xFF ^ buf[0] ^ ... ^ buf[n-1].
void xor_sum_append(std::uint8_t* buf, std::uint16_t n);
// 0xFF ^ the n bytes (check byte included): 1 when non-zero (bad), 0 when good.
int xor_sum_check(const std::uint8_t* buf, std::uint16_t n);

// Finds the reply in an SPI receive buffer: the first byte equal to marker
// starts it, its reply_len bytes (reply code, data, check byte) must lie within
// the first 127 bytes and pass the check. On success the caller's reply gets
// the request's address and control, then the reply code and data; returns 0,
// else 1.
int spi_reply_unpack(const std::uint8_t* req, std::span<const std::uint8_t, FIO_SPI_BUF> rx,
                     std::uint8_t marker, std::uint8_t reply_len, std::uint8_t* reply);

// The exchanges. Results: spi_transact 0 or 1; serial_transact 0, 1 write
// error, 2 no reply, 3 wrong reply code; link_transact 0, or 1 after the first
// SPI failure of the process (its cause in fio_link_failure), and on any
// other failure it ends the program through fio_link_end.
int spi_transact(std::uint8_t* req, std::uint16_t req_len, std::uint8_t* reply,
                 std::uint16_t reply_len, std::uint32_t keep, int fd);
int serial_transact(const std::uint8_t* req, std::uint16_t req_len, std::uint8_t* reply,
                    std::uint16_t reply_len, std::uint8_t code, int fd);
int link_transact(std::uint8_t* req, std::uint16_t req_len, std::uint8_t* reply,
                  std::uint16_t reply_len, std::uint8_t code, int fd);

// Asks the module at addr for its type over the serial link: 1, 2, 3, 219,
// 220 or 221, else 0. reply holds at least 30 bytes, req at least 3.
int spi_probe_serial(int fd, std::uint8_t addr, std::uint8_t* reply, std::uint8_t* req);
// The fitted module's type, 0 when none answers, -1 when /dev/sp5s cannot be opened.
int spi_detect();

// Big-endian words inside frames.
inline std::uint32_t fio_get_be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}
inline void fio_put_be32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}
