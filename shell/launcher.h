// The launcher: every program the shell starts from a menu (the tests, the
// production runner, the burn-in and load-test programs) goes through
// launch_program, which traces the call, adds the panel or terminal flag
// where the caller left room, starts the program in the shell's working
// directory and, when asked, waits for its exit code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

inline constexpr std::size_t LAUNCH_SLOTS = 5;
using LaunchVector = std::array<const char*, LAUNCH_SLOTS>;

// The shell's argument vector: slot 0 the program's path (relative to the
// install directory), slots 1-4 its arguments, null when empty. All null
// between launches.
extern LaunchVector launch_argv;
// Set by the summary test for its launch on the panel: "-f" goes into the
// first free declared slot.
extern std::uint8_t summary_on_panel;
// 0 when the last launch started its program; else the error number of the
// failed start (exec or fork), whose text "Fail: Error running %s: %d" is
// then in msg_buf.
extern int launch_error;

// Starts argv[0] with the first `slots` slots (1-4) as its argument list.
// wait: block until it ends and return its exit code (0 when it did not
// exit normally or could not start); a program that could not start leaves
// its failure text on the panel for up to 10.24 s (a key cuts it short),
// except in a continuous start or terminal mode. Without wait the program runs in the
// background, is reaped when it ends, and the result is 0. All slots are
// null afterwards.
int launch_program(LaunchVector& argv, int slots, std::uint8_t wait);

// Fills launch_argv with args (at most four) and launches them, declaring
// exactly the slots filled.
int launch(std::initializer_list<const char*> args, std::uint8_t wait);

// The trace line "ForkTest (%s)(%s)(%s)(%s)\n" of slots 0-3, an empty slot
// written as "(null)".
void launch_trace(const LaunchVector& argv, std::span<char> out);
// A start of continuous testing: "-c" among the declared argument slots.
bool launch_is_continuous(const LaunchVector& argv, int slots);
// "-f" (summary on the panel), then "-t" (terminal mode) into the first
// empty slot among the first `slots`, when there is one.
void launch_add_flags(LaunchVector& argv, int slots);
