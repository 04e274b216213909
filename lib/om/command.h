// Running the system's programs (mount, cp, ifconfig, unzip, ...): always
// with an argument vector, never through a command interpreter, so that no
// outside text (a typed address, a file name from a medium) can change what
// runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

// What becomes of a command's standard output or error.
enum class CmdOutput : std::uint8_t {
  inherit,  // the caller's (the front panel or the terminal)
  discard,  // /dev/null
  capture,  // into CmdRun::capture (output and error share the buffer)
};

struct CmdRun {
  const char* cwd = nullptr;             // working directory; null: the caller's
  CmdOutput out = CmdOutput::inherit;    // standard output
  CmdOutput err = CmdOutput::inherit;    // standard error
  std::span<char> capture{};             // captured bytes, NUL-terminated, cut to fit
  std::size_t captured = 0;              // out: bytes stored (without the NUL)
  bool cut = false;                      // out: more came than the buffer held
};

// Runs argv (argv[0] is looked up in PATH when it holds no '/') and waits
// for it; standard input stays the caller's. Returns the exit status
// (0-255), 128 + N when signal N ended it, 127 when the program could not be
// executed, -1 (errno set) when no process could be started.
int cmd_run(std::span<const char* const> argv, CmdRun* how = nullptr);
int cmd_run(std::initializer_list<const char*> argv, CmdRun* how = nullptr);
