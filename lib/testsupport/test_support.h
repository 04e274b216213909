// Helpers for tests that run library code in a child process: its standard
// input, output and error captured, or its standard input and output on a pty.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace testsupport {

struct ChildResult {
  bool exited = false;  // ended through exit
  int code = -1;        // exit status when exited
  int signal = 0;       // terminating signal otherwise
  std::string out;      // standard output (run_child only)
  std::string err;      // standard error
};

// Runs fn in a forked child. Its standard input reads `input` and then end of
// file (or, with keep_stdin_open, blocks after `input`); standard output and
// error are captured. A child still running after timeout_ms is killed.
ChildResult run_child(const std::function<void()>& fn, std::string_view input = {},
                      int timeout_ms = 120000, bool keep_stdin_open = false);

struct PtyPair {
  int master = -1;
  int slave = -1;
  std::string slave_path;
};

// A fresh pty; with raw set, the slave side is in raw mode (no echo, no line
// discipline), as the controller's panel port runs.
PtyPair open_pty(bool raw = true);
void close_pty(PtyPair& pty);

// Runs fn in a child whose descriptors 0 and 1 are the slave of a fresh raw
// pty while `peer` runs in the parent with the master (write keys, read the
// bytes the child draws). Standard error is captured.
ChildResult run_child_on_pty(const std::function<void()>& fn,
                             const std::function<void(int master)>& peer,
                             int timeout_ms = 120000);

// Reads what arrives on fd until nothing came for quiet_ms (or the far end
// closed, or limit_ms passed in all).
std::string read_until_quiet(int fd, int quiet_ms, int limit_ms = 60000);
// Reads from fd until `text` appears in what was read or timeout_ms passes;
// returns everything read.
std::string read_until(int fd, std::string_view text, int timeout_ms = 60000);
// Writes all of the bytes.
void write_all(int fd, std::string_view bytes);
// Waits until the far end has taken every byte written into the pipe or FIFO
// fd (either end); false after timeout_ms or when fd cannot say.
bool wait_drained(int fd, int timeout_ms = 60000);

// The bytes that draw a text of one row at column 1 of the panel's status
// row (8): the text, blanks to the row's end, the cursor back after the text.
std::string status_row_bytes(std::string_view text);

// Milliseconds since start on the steady clock.
long ms_since(std::chrono::steady_clock::time_point start);

// Writes one formatted line (at most 127 bytes) straight to standard error,
// past stdio's buffer, so that it survives the child's _exit: how a child
// reports to the parent, which captures standard error.
template <typename... Values>
void report(const char* format, Values... values) {
  std::array<char, 128> line{};
  int n = std::snprintf(line.data(), line.size(), format, values...);
  if (n <= 0) return;
  write_all(2, {line.data(), std::min(static_cast<std::size_t>(n), line.size() - 1)});
}

// A scratch directory of the test's own under /tmp, removed with everything
// in it. file(name) is the path of an entry; file(name, contents) also
// writes it.
struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string file(std::string_view name) const;
  std::string file(std::string_view name, std::string_view contents) const;
};

// The whole contents of a file ("" when it cannot be read).
std::string read_file(const std::string& path);

// Puts the library's option variables back to their start values, as a
// program starts with them.
void reset_options();

// Gives the process its own System V IPC namespace, so that the data module's
// fixed key cannot meet any other test's or the machine's. Returns false when
// the system refuses.
bool enter_private_ipc();

}  // namespace testsupport
