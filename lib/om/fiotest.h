// Pieces the field-I/O tests share with the production runner and the stress
// tester: the loopback harness wiring maps, the frame shape a test derives
// from the module type, the input fix-ups, transition entries, and the set-up
// of the field-I/O line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "om/fio.h"

// One output of the module and the input bits the harness wires back to it.
// Bytes count from 0, bits from 1 to 8 (bit k has the mask 1 << (k - 1)).
// A map ends with an all-zero row; a reader stops at the first row whose
// out_bit is 0 (out_byte 0 is a real output byte).
struct FioLoopMapRow {
  std::uint8_t out_byte;  // output data byte of the set-outputs frame
  std::uint8_t out_bit;
  std::uint8_t in_byte;   // input byte of the read-inputs reply (reply byte 3 is input 0)
  std::uint8_t in_bit;
  std::uint8_t in2_byte;  // a second input on the same output; 0 and 0: none
  std::uint8_t in2_bit;
};
static_assert(sizeof(FioLoopMapRow) == 6);
static_assert(offsetof(FioLoopMapRow, out_byte) == 0);
static_assert(offsetof(FioLoopMapRow, out_bit) == 1);
static_assert(offsetof(FioLoopMapRow, in_byte) == 2);
static_assert(offsetof(FioLoopMapRow, in_bit) == 3);
static_assert(offsetof(FioLoopMapRow, in2_byte) == 4);
static_assert(offsetof(FioLoopMapRow, in2_bit) == 5);

// The harnesses, each in test order and ended by the all-zero row.
extern const std::array<FioLoopMapRow, 65> fio_map_direct;   // types 1 and 221
extern const std::array<FioLoopMapRow, 103> fio_map_2070_8;  // type 2
extern const std::array<FioLoopMapRow, 118> fio_map_t38;     // type 219
extern const std::array<FioLoopMapRow, 113> fio_map_t38d;    // type 220

// Rows of a map before its end row.
std::size_t fio_map_rows(const FioLoopMapRow* map);
inline constexpr std::uint8_t fio_bit_mask(std::uint8_t bit) {
  return static_cast<std::uint8_t>(1u << (bit - 1));
}

// Input fix-ups a shape asks for, applied to the input bytes before they are
// compared.
inline constexpr std::uint8_t FIO_FIX_SPI = 0x01;        // SPI only: byte 7 and byte 11's 0x02
inline constexpr std::uint8_t FIO_FIX_BYTE8_ZERO = 0x02; // byte 8 carries no wired input
inline constexpr std::uint8_t FIO_FIX_BIT4_0_2 = 0x04;   // bit 0x10 of bytes 0 and 2 inverted

// What a test derives from the module type. Each program keeps its own
// table of these (the lengths and labels differ between programs).
struct FioFrameShape {
  std::uint8_t type;             // module type the row is for
  std::uint8_t outputs_len;      // whole set-outputs frame, header included
  std::uint8_t inputs_len;       // reply bytes requested for read-inputs
  std::uint8_t inputs_compared;  // input bytes compared from input byte 0
  std::uint8_t fixups;           // FIO_FIX_* bits
  std::uint8_t map_rows;         // map rows driven (a map may be driven in part)
  const FioLoopMapRow* map;
  const char* label;
};

// The fix-ups of `fixups` on the input bytes (inputs[0] is input byte 0; at
// least 12 bytes). FIO_FIX_SPI is applied only when spi is non-zero.
void fio_fix_inputs(std::uint8_t fixups, std::uint32_t spi, std::uint8_t* inputs);

// The per-byte input rule of a loopback step: input byte in_byte must hold
// exactly in_bit, in2_byte exactly in2_bit when the row has a second input,
// every other compared byte 0. The first byte that breaks it, with its kind
// and value (after any fix-ups), so each program words its own text.
enum class FioInputFault : std::uint8_t { none, first_input, second_input, unexpected };
struct FioInputCheck {
  FioInputFault kind;
  std::uint8_t byte;   // input byte, from 0
  std::uint8_t value;
};
FioInputCheck fio_check_input_byte(const FioLoopMapRow& row, std::size_t i, std::uint8_t value);
// The first of input bytes 0..compared-1 that breaks the rule (kind none: all keep it).
FioInputCheck fio_check_inputs(const FioLoopMapRow& row, const std::uint8_t* inputs, std::size_t compared);

// One entry of the read-transitions reply: bit 7 of byte 0 the new state,
// bits 0-6 the input number, then a 16-bit big-endian timestamp.
struct FioTransition {
  std::uint8_t state_input;
  std::array<std::uint8_t, 2> timestamp;
};
static_assert(sizeof(FioTransition) == 3);
static_assert(offsetof(FioTransition, state_input) == 0);
static_assert(offsetof(FioTransition, timestamp) == 1);

inline constexpr std::size_t FIO_TRANSITION_COUNT = 4;  // reply byte: entries that follow
inline constexpr std::size_t FIO_TRANSITION_FIRST = 5;  // reply byte of the first entry

inline std::uint8_t fio_transition_state(const FioTransition& t) { return t.state_input >> 7; }
inline std::uint8_t fio_transition_input(const FioTransition& t) { return t.state_input & 0x7F; }
inline std::uint16_t fio_transition_time(const FioTransition& t) {
  return static_cast<std::uint16_t>((t.timestamp[0] << 8) | t.timestamp[1]);
}

// Sets up an open field-I/O descriptor. raw: the library's raw set-up and
// 8N1 at the field-I/O speed first. Then, on the serial link (spi_mode 0),
// the synchronous port's line flags and speed, and the driver's mode block.
// Results of the calls are not examined (a spidev node takes no line set-up).
void fio_link_setup(int fd, const SyncModeBlock& block, int raw);

// Opens the field-I/O device for reading and writing and names it as the
// link's device (fio_link_name). On failure the test
// ends: "Fail: Opening %s: %d" logged, shown on row 8 for 10 s (or printed),
// then test_exit with the continuous flag.
int fio_device_open(const char* device);

// Shows the text in msg_buf as a test's last line: logged (log_prefix, then
// the text), printed in terminal mode, else shown on row 8 for 10 s.
void fio_show_result(const char* log_prefix);
// A field-I/O test's end: fio_show_result, the descriptor closed, then
// test_exit with the continuous flag.
[[noreturn]] void fio_test_end(int fd, const char* log_prefix);
