// The load test's message and the serial channels of the data module's load
// block: which channels a port counts on, and the three operations a worker
// performs on them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "om/datamod.h"

// The message that the serial load workers and the Ethernet pair exchange;
// the bytes with bit 7 set show that the line carries eight-bit data. It
// holds no zero byte, so it is also a C string (the terminator is not part of it).
inline constexpr std::size_t LOOP_TEST_MESSAGE_LEN = 49;
extern const char loop_test_message[LOOP_TEST_MESSAGE_LEN + 1];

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
