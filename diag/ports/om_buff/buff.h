// om_buff's console reading: the modes, the result codes and the lines it prints.
#pragma once

#include <cstdint>
#include <span>

// Mode bits.
inline constexpr std::uint8_t BUFF_LINE = 1;
inline constexpr std::uint8_t BUFF_FIXED = 2;
inline constexpr std::uint8_t BUFF_TIMED = 4;
inline constexpr std::uint8_t BUFF_MODE_MAX = 7;
inline constexpr std::uint32_t BUFF_MAX = 256;

// Result codes of one read.
inline constexpr int BUFF_TIMED_OUT = 31;  // cut by the program's own alarm
inline constexpr int BUFF_END = -1;        // end of input, or input that can no longer be read

// Printed when the block length cannot be read: a length of 0 (also what
// a non-number reads as) would leave the line read no room for a
// character, so that no read ever ends the loop.
inline constexpr const char buff_usage_text[] =
    "usage: om_buff [-M mode] [-T seconds] [-l length] [-E eol]\n"
    "  -M mode bits: 1 line, 2 fixed length, 4 time-out (default 0, raw keys)\n"
    "  -T time-out in seconds (60)   -l block length, 1 to 256 (16)\n"
    "  -E end-of-line character as a number (13)\n";

const char* buff_mode_name(std::uint8_t mode);
// The fixed-mode table of bytes: a header, a row per 16 bytes headed by its
// offset, a final newline.
void buff_print_table(std::span<const std::uint8_t> bytes);
// The whole program: the options (program's opt_string), their limits, then
// buff_run. Returns the exit status; refused options exit 0.
int buff_main(int argc, char** argv);
// The rest of the program after option parsing: the parameter lines and the
// read loop on standard input. Returns the exit status.
int buff_run(std::uint8_t mode, std::uint32_t length, std::uint32_t timeout_s, std::uint8_t eol);

// The alarm's handler: counts the tick; any signal other than the console's
// interrupt and quit and the alarm's own is reported on standard error.
void buff_signal_handler(int signal_number);
