// How a test ends, and the message buffer that every result text goes through.
#pragma once

#include <array>
#include <cstdint>

#include "om/ports.h"

extern std::array<char, 256> msg_buf;

// Exit status 1 when continuous and the last key read was KEY_ESC, else 0.
[[noreturn]] void test_exit(std::uint8_t continuous);
// Releases the port (by close_level), shows the message on row 8 (or prints
// it), pauses 2.56 s for a key (512 ms in continuous mode), detaches the
// data module and exits via test_exit.
[[noreturn]] void end_test(const char* message, std::uint8_t close_level, PortEntry* port);
