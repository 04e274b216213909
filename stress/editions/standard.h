// The standard edition's command line: its usage text and the options that
// start workers one by one as they are read.
#pragma once

#include <cstddef>
#include <span>

inline constexpr const char* kStressOptions = "eihb:d:f:l:E:P:C:I:S:Y:M:FDLK";
// Only this many arguments after the program name are read.
inline constexpr int kStressMaxArgs = 48;

// The usage text with argv0 in its example line; returns its length
// (truncated to out).
std::size_t usage_text(const char* argv0, std::span<char> out);
// Writes the usage text to standard output.
void print_usage(const char* argv0);

// Reads the options with getopt, starting each worker as its option is read.
void options_run(int argc, char** argv);

// -d and -l as the run uses them.
int clamp_tick(int seconds);
int clamp_report(int seconds);
