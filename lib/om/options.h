// The common option parser and the option variables it fills.
#pragma once

#include <cstdint>

extern std::uint8_t opt_a;           // -a, counted
extern std::uint8_t opt_baud;        // -b N
extern std::uint8_t opt_continuous;  // -c, counted
extern std::uint8_t opt_d;           // -d N
extern std::uint8_t opt_echo_fail;   // -e, counted
extern std::uint8_t opt_E;           // -E N
extern std::uint8_t opt_f;           // -f, set to 1
extern std::uint8_t opt_h;           // -h, counted
extern std::uint8_t opt_i;           // -i, counted
extern std::uint32_t opt_l;          // -l N
extern std::uint8_t opt_m;           // -m N, default 1
extern std::uint8_t opt_M;           // -M N
extern std::uint32_t opt_p;          // -p N
extern std::uint8_t opt_P;           // -P, counted
extern std::uint8_t opt_q;           // -q, counted
extern std::uint16_t opt_s;          // -s N, default 512
extern std::uint32_t spi_mode;       // -S, counted
extern std::uint8_t opt_terminal;    // -t, counted
extern std::uint32_t opt_T;          // -T N

// Defined by each program, not by the library.
extern const char* opt_string;
extern char prog_name[];

// Parses the program's options (options may follow operands); returns the
// index of the first operand.
int opt_parse(int argc, char** argv);

// Whether the last parse met the option letter (of the program's option
// string), whatever value it gave: "-T 0" and "-T x" were given, although
// they leave opt_T at its default.
bool opt_given(char letter);
