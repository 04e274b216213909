// The load test's message and the serial channels of the data module's load
// block: which channels a port counts on, and the three operations a worker
// performs on them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include <csignal>

#include "om/datamod.h"
#include "om/os.h"

// The message that the serial load workers and the Ethernet pair exchange;
// the bytes with bit 7 set show that the line carries eight-bit data. It
// holds no zero byte, so it is also a C string (the terminator is not part of it).
inline constexpr std::size_t LOOP_TEST_MESSAGE_LEN = 49;
extern const char loop_test_message[LOOP_TEST_MESSAGE_LEN + 1];

// The loopback tests' block: `size` bytes (at most the span) of the printable
// characters 0x20..0x7e repeated, or all 'Z' above dump level 1. It holds no
// zero byte, so a short reception into a cleared buffer always differs.
void loop_block_fill(std::span<std::uint8_t> block, std::size_t size, std::uint8_t dump_level);
// A requested block size kept within the 512-byte port buffers.
std::size_t loop_block_size(std::uint32_t requested);

// A port counts on every channel whose substring occurs in its device name.
struct LoadChannelRow {
  const char* substring;
  LoadChannel channel;
};
inline constexpr std::array<LoadChannelRow, 5> load_channel_table{{
    {"sp1", LOAD_SP1},
    {"sp2", LOAD_SP2},
    {"sp3s", LOAD_SP3S},
    {"sp5s", LOAD_SP5S},
    {"sp8", LOAD_SP8},
}};

// Bit N set: the device counts on channel N.
std::uint32_t load_channel_mask(std::string_view device);

// Each matching load_errors word set to 0 / raised by 1; each matching
// load_running word set to 0. One writer per word: plain 32-bit stores.
void load_errors_clear(DataModule& dm, std::string_view device);
void load_errors_add(DataModule& dm, std::string_view device);
void load_running_clear(DataModule& dm, std::string_view device);

// The port guard: a periodic 0.5 s alarm around port calls that may hang in
// the driver. om_load's alarm handler only counts the ticks here and reports
// them after the guarded call; om_sploop1's ends the test at the first tick.
inline constexpr OsTime PORT_GUARD_PERIOD = 0x80000080;
extern volatile std::sig_atomic_t port_guard_ticks;
void port_guard_arm();
void port_guard_disarm();
// The guard's failure text: "Fail: Port data" padded with blanks to 35
// characters, into msg_buf.
void port_guard_text();
// Logs the guard's failure text once per tick counted since the last report;
// returns the number of ticks.
int port_guard_report();

// The loop report lines the loopback tests log with -e: a good exchange and
// a failed reception (the numbers are fixed).
void loop_report_pass(const char* device);
void loop_report_fail(const char* device);

// Puts /dev/null on standard input: a load program runs in the background and
// must never take the operator's keys from the terminal it inherited.
void load_detach_input();

// A load program goes on while fewer than 8 hours have passed and the shell
// has not set the stop word to 1.
inline constexpr std::uint32_t LOAD_HOURS_LIMIT = 8;
bool load_go_on(const DataModule& dm);
bool load_stop_asked(const DataModule& dm);
