// A model of the controller's field-I/O module for the simulated controller.
//
// Pure state and functions: no descriptors, no threads, no clock. The board
// hands it the bytes that a program writes to /dev/sp5s and writes back the
// reply frames it returns; for the spidev node /dev/manufacturer it hands over
// each one-transfer message's transmit buffer and the set-up requests, and
// copies the returned receive buffer back.
//
// Serial link: one call of module_serial_feed per write of the program (the
// synchronous driver delivers one frame per write). A frame shorter than its
// command needs is kept until the rest arrives; a set-outputs frame is as long
// as the write that brought it (19, 29 or 35 bytes, by program and module).
// Frames to another address, or with another control byte, are dropped. Each
// reply is returned as one whole frame, for the board to write in one go, and
// never longer than the programs' readers ask for (they read once):
//
//   command                 reply frame (bytes)
//   '<' module id           4: addr, 0x83, 0xBC, type
//   '1' status              10: addr, 0x83, 0xB1, flags, SCC rx errors, SCC tx errors, 4 x 0
//   '2' set timestamp       4: addr, 0x83, 0xB2, 0
//   '7' set outputs         4: addr, 0x83, 0xB7, 0
//   ':' set watchdog        4: addr, 0x83, 0xBA, 1 (value within the configured
//                             range, 1..255 unless set) or 0
//   '4' read inputs         3 + n inputs + 4-byte big-endian timestamp, n by type:
//                             type 1: 8 (15 bytes); every other type: 15 (22 bytes)
//   '5' filtered inputs     as '4', with the filtered inputs (the inputs unless set)
//   '6' n transitions       addr, 0x83, 0xB6, n, count, count x 3 entry bytes
//   '3' '8' '9' configure   4: addr, 0x83, code, 0 (the entries are kept)
//
// SPI link: the transmit buffer holds the command, its data and a check byte
// (0xFF ^ the bytes before it); the receive buffer, as long as the transfer,
// holds zeros, then right after the request's check byte the reply code, the
// reply data and the reply's check byte. Reply lengths (code + data + check):
// '<' 3, '1' 9, '2' 3, '7' 3, ':' 3, '4' and '5' 20 (14 inputs and the
// timestamp), '6' 30 (n, count, 24 entry bytes, 2 zeros). SPI requests have
// fixed lengths: '7' carries 32 data bytes. A request with a bad check byte,
// or a device not set to mode 2 and 8 bits, gets no reply; '3', '8' and '9'
// are never sent over SPI and get none either.
//
// Inputs: what the field presents, OR'ed with what the loopback harness
// (fio_harness.h) brings back from the outputs. Each input bit that turns is
// queued as a transition (state << 7 | input byte * 8 + bit - 1, then the
// timestamp's low 16 bits) until a '6' reports it, at most 8 per reply. The
// module's own polarity (invert) applies to what a read reports.
#pragma once

#include <array>
#include <deque>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fio_harness.h"

namespace fiosim {

inline constexpr std::uint8_t ADDR_MODULE = 0x14;
inline constexpr std::uint8_t ADDR_SECOND = 0x10;
inline constexpr std::uint8_t CONTROL = 0x83;

enum class Fault : std::uint8_t {
  none,
  silent,       // no reply at all (also: no module fitted)
  wrong_code,   // the reply code has bit 0 flipped
  bad_check,    // SPI: the reply's check byte is wrong
  late_marker,  // SPI: the reply starts in the last byte of the transfer
};

// Where the module sits: on the synchronous port, behind the spidev node, or
// on both (a real module answers on one; both suits link tests).
enum class Link : std::uint8_t { serial, spi, both };

struct ModuleConfig {
  bool fitted = true;              // false: no module; frames are logged, never answered
  std::uint8_t type = 219;         // answered to '<': 1, 2, 3, 219, 220, 221 or any value
  Link link = Link::both;          // the second module is on the serial link only
  std::uint8_t second_type = 0;    // non-zero: a second module answers at 0x10 (serial)
  Fault fault = Fault::none;
  // Exchanges (counted from 0 over both links) that get the fault; empty: all.
  std::vector<unsigned> fault_exchanges;
  Harness harness = Harness::none;  // the loopback cables on the outputs
  std::vector<WireFaultRow> wires;   // faults on those cables, in the order given
  // The module's own input polarity: SPI (not type 221) byte 7 bits 0xC0 and,
  // with them, byte 11 bit 0x02; type 220 bit 0x10 of bytes 0 and 2.
  bool invert = false;
  std::uint8_t watchdog_low = 1;     // ':' accepts values in low..high
  std::uint8_t watchdog_high = 255;
};

// One module on the link: the one at 0x14, or the second one at 0x10.
struct Unit {
  std::uint8_t address = ADDR_MODULE;
  std::uint8_t type = 0;
  std::array<std::uint8_t, 32> outputs{};  // data bytes of the last '7'
  std::array<std::uint8_t, 16> inputs{};   // input bytes as the field presents them
  std::uint32_t timestamp = 0;
  std::uint8_t status = 0;  // flags P E K R T M L W, bit 7 to bit 0
  std::uint8_t scc_rx_errors = 0;
  std::uint8_t scc_tx_errors = 0;
  std::uint8_t watchdog = 0;
  std::array<std::uint8_t, 16> filtered{};  // '5' reports these once set
  bool filtered_set = false;
  std::array<std::uint8_t, 16> seen{};      // field and harness inputs as last queued
  std::deque<std::array<std::uint8_t, 3>> transitions;  // oldest first
  std::vector<std::uint8_t> config_inputs, config_tracking, config_outputs;  // last '3' '8' '9' data
};

struct SpiSettings {
  std::uint8_t mode = 0;  // a spidev node starts in mode 0
  std::uint8_t bits = 8;
  std::uint32_t speed_hz = 0;
};

struct Module {
  ModuleConfig config;
  std::array<Unit, 2> units{};  // [0] at 0x14, [1] at 0x10 when configured
  SpiSettings spi;
  unsigned exchanges = 0;      // request frames seen on both links
  std::string serial_pending;  // the start of a serial frame still incomplete
  // One line per frame in either direction and per SPI set-up request:
  //   "ser> 14 83 3c"   program to module     "ser< 14 83 bc db"  module to program
  //   "spi> 3c c3 (16)" command..check, transfer length
  //   "spi< bc db 24"   reply code..check     "spi mode 2", "spi bits 8", "spi speed 250000"
  //   "ser ignored ...", "ser unanswered ...", "spi unanswered ...", "spi bad check ...",
  //   "spi not set up" for requests that get no reply; a request on a link
  //   the module is not on is logged as it arrives and gets no reply.
  std::vector<std::string> log;
};

void module_init(Module& m, const ModuleConfig& config);

// Applies one board description line's words after "fio":
//   none                              no module
//   TYPE [serial|spi|both]            a module of TYPE (0..255) at 0x14; without a
//                                     link, 219 and 221 sit on SPI, the others on serial
//   second TYPE|none                  a second module at 0x10 on the serial link
//   fault KIND [N,N...]               none, silent, wrong-code, bad-check, late-marker;
//                                     on the exchanges N (from 0), or on all
//   harness auto|none|direct|2070-8|t38|t38d   loopback cables (auto: by type)
//   invert auto|none                  the module's own input polarity
//   wire stuck-on B.K | stuck-off B.K | cross B.K B.K | none
//                                     cable faults, cumulative (B from 0, K 1-8)
//   watchdog LOW HIGH                 watchdog values ':' accepts
// False with a message in error on anything else.
bool module_config_line(ModuleConfig& config, std::string_view words, std::string& error);

// Bytes a program wrote to the synchronous port; returns the reply frames, one
// string per answered request, each to be written back in one write.
std::vector<std::string> module_serial_feed(Module& m, std::string_view bytes);

// One SPI transfer; the receive buffer has the transmit buffer's length.
std::vector<std::uint8_t> module_spi_transfer(Module& m, std::span<const std::uint8_t> tx);
void module_spi_set_mode(Module& m, std::uint8_t mode);
void module_spi_set_bits(Module& m, std::uint8_t bits);
void module_spi_set_speed(Module& m, std::uint32_t hz);

// The field side: input bytes of the unit at addr (from byte 0), and its status.
void module_set_inputs(Module& m, std::uint8_t addr, std::span<const std::uint8_t> inputs);
void module_set_status(Module& m, std::uint8_t addr, std::uint8_t flags, std::uint8_t scc_rx,
                       std::uint8_t scc_tx);
// Filtered inputs that '5' reports from now on.
void module_set_filtered(Module& m, std::uint8_t addr, std::span<const std::uint8_t> inputs);
// Transition entries (3 bytes each) appended to the queue.
void module_add_transitions(Module& m, std::uint8_t addr, std::span<const std::uint8_t> entries);
// The field's inputs and the harness's, before the module's polarity.
std::array<std::uint8_t, 16> module_wired_inputs(const Module& m, const Unit& u);
// The input bytes that a read reports on the link (spi: the SPI link).
std::array<std::uint8_t, 16> module_input_bytes(const Module& m, const Unit& u, bool spi);

// Lower-case hexadecimal bytes separated by blanks, as the log writes them.
std::string hex_bytes(std::span<const std::uint8_t> bytes);

}  // namespace fiosim
