/*
 * Implements the client side of the board's control socket and the handling of programs under
 * test. Each board_ call formats one request line, and board_request sends it, reads the status
 * line and, when asked, reads the counted lines that follow. A Board holds the connected
 * descriptor and the last error. A request on a closed Board connects first, and a lost connection
 * closes it so that the next call reconnects. Program functions fork children onto a pty, /dev/sci
 * or /dev/sp6; drain_term collects terminal output into Program::output, and reap records the exit
 * status once so program_wait and program_running share it.
 */
#include "board_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>

#include "board_protocol.h"

namespace boardclient {
namespace {

using Clock = std::chrono::steady_clock;

// Truncates to whole milliseconds and clamps a passed deadline to 0, which callers treat as
// expiry; 30.7 ms ahead gives 30.
int ms_left(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Loops over partial writes, retrying interrupted ones, so the whole view reaches fd unless a real
// error occurs.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads one line (without its newline) from the control connection. The
// replies come one at a time, so reading byte by byte keeps no state.
bool read_line(int fd, std::string& line) {
  line.clear();
  for (;;) {
    char c;
    ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    // End of stream or an error returns false and discards any partial line.
    if (n <= 0) return false;
    if (c == '\n') return true;
    line += c;
  }
}

// "/dev/sp1" and "sp1" both become "sp1", so either form names the same node; other names pass
// unchanged.
std::string port_name(std::string_view port) {
  if (port.starts_with("/dev/")) port.remove_prefix(5);
  return std::string(port);
}

// Runs a multi-line request and unescapes each line; an "err" reply or a lost connection gives an
// empty vector, the same as a reply of zero lines.
std::vector<std::string> lines_request(Board& b, std::string_view line) {
  std::string reply;
  std::vector<std::string> lines;
  if (!board_request(b, line, reply, &lines)) return {};
  std::vector<std::string> out;
  for (auto& l : lines) {
    std::string text;
    boardproto::unescape(l, text);
    out.push_back(text);
  }
  return out;
}

}  // namespace

bool board_connect(Board& b, const char* path) {
  // Drops any earlier connection first, so calling again replaces it.
  board_close(b);
  if (!path) path = getenv(boardproto::kControlEnv);
  if (!path || !*path) {
    b.error = "not on a board: no BOARDSIM_CONTROL";
    return false;
  }
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path must keep its terminating NUL, so a path that exactly fills it is refused.
  if (strlen(path) >= sizeof addr.sun_path) {
    b.error = "control socket path too long";
    return false;
  }
  snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // errno comes from whichever of socket or connect failed; b.fd stays -1 because board_close
    // ran above.
    b.error = std::string("cannot connect to ") + path + ": " + strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  b.fd = fd;
  return true;
}

void board_close(Board& b) {
  if (b.fd >= 0) close(b.fd);
  b.fd = -1;
}

bool board_request(Board& b, std::string_view line, std::string& reply,
                   std::vector<std::string>* lines) {
  reply.clear();
  if (lines) lines->clear();
  // Connects lazily on the first request or after a lost connection.
  if (b.fd < 0 && !board_connect(b)) return false;
  std::string request(line);
  request += '\n';
  std::string first;
  // A write or read failure closes the socket so that the next request reconnects; an "err" reply
  // below keeps the connection open.
  if (!write_all(b.fd, request) || !read_line(b.fd, first)) {
    b.error = "control connection lost";
    board_close(b);
    return false;
  }
  std::string_view rest = first;
  std::string_view status = boardproto::next_word(rest);
  if (status != "ok") {
    // The message is the text after the status word, so "err no such row" gives "no such row"; a
    // bare "err" keeps the whole line.
    b.error = std::string(rest.empty() ? first : rest);
    return false;
  }
  reply = std::string(rest);
  if (lines) {
    // Multi-line replies give the count as their first word.
    std::string_view count_text = rest;
    count_text = boardproto::next_word(count_text);
    // "ok 3 ..." makes the loop read three more lines; a first word that is not a number reads as
    // 0, so no lines are read.
    long count = strtol(std::string(count_text).c_str(), nullptr, 10);
    for (long i = 0; i < count; ++i) {
      std::string l;
      if (!read_line(b.fd, l)) {
        b.error = "control connection lost";
        board_close(b);
        return false;
      }
      lines->push_back(l);
    }
  }
  return true;
}

std::vector<std::string> board_screen(Board& b) { return lines_request(b, "screen"); }

std::string board_row(Board& b, int row) {
  std::string reply;
  // A single-line reply whose text is escaped like any data.
  if (!board_request(b, "row " + std::to_string(row), reply)) return {};
  std::string text;
  boardproto::unescape(reply, text);
  return text;
}

std::vector<std::string> board_glyphs(Board& b) { return lines_request(b, "glyphs"); }

bool board_cursor(Board& b, int& row, int& column) {
  std::string reply;
  if (!board_request(b, "cursor", reply)) return false;
  // Expects "ROW COLUMN"; the call fails unless both numbers parse.
  return sscanf(reply.c_str(), "%d %d", &row, &column) == 2;
}

// The time-out travels to the board in the request, and read_line blocks until the board replies,
// so this call returns only when the board answers.
bool board_wait_text(Board& b, int row, std::string_view text, int timeout_ms) {
  std::string reply;
  return board_request(b,
                       "wait " + std::to_string(row) + " " + std::to_string(timeout_ms) + " " +
                           boardproto::escape(text),
                       reply);
}

bool board_wait_gone(Board& b, int row, std::string_view text, int timeout_ms) {
  std::string reply;
  return board_request(b,
                       "wait-gone " + std::to_string(row) + " " + std::to_string(timeout_ms) + " " +
                           boardproto::escape(text),
                       reply);
}

bool board_press(Board& b, std::string_view key) {
  std::string reply;
  return board_request(b, "key " + boardproto::escape(key), reply);
}

bool board_key_bytes(Board& b, std::string_view bytes) {
  std::string reply;
  return board_request(b, "key-bytes " + boardproto::escape(bytes), reply);
}

// Frames the rows between two fixed 40-dash borders; an unreachable board yields only the two
// borders.
std::string board_screen_dump(Board& b) {
  std::string out;
  auto rows = board_screen(b);
  out += "+----------------------------------------+\n";
  for (auto& r : rows) out += "|" + r + "|\n";
  out += "+----------------------------------------+\n";
  return out;
}

bool board_attach(Board& b, std::string_view port, std::string_view how) {
  std::string reply;
  // how goes unescaped, so its blanks still split words, as in "attach sp1 cable sp2 rts".
  return board_request(b, "attach " + port_name(port) + " " + std::string(how), reply);
}

bool board_peer_write(Board& b, std::string_view port, std::string_view bytes) {
  std::string reply;
  return board_request(b, "peer-write " + port_name(port) + " " + boardproto::escape(bytes), reply);
}

std::string board_peer_read(Board& b, std::string_view port, std::size_t min_bytes, int timeout_ms) {
  std::string reply;
  if (!board_request(b,
                     "peer-read " + port_name(port) + " " + std::to_string(min_bytes) + " " +
                         std::to_string(timeout_ms),
                     reply))
    return {};
  std::string bytes;
  boardproto::unescape(reply, bytes);
  return bytes;
}

bool board_peer_lines(Board& b, std::string_view port, std::uint32_t bits) {
  std::string reply;
  return board_request(b, "peer-lines " + port_name(port) + " " + std::to_string(bits), reply);
}

bool board_modem(Board& b, std::string_view port, std::uint32_t& bits) {
  std::string reply;
  if (!board_request(b, "modem " + port_name(port), reply)) return false;
  // A reply that is not a number reads as 0, and the call still returns true.
  bits = static_cast<std::uint32_t>(strtoul(reply.c_str(), nullptr, 10));
  return true;
}

std::vector<std::string> board_syslog(Board& b) { return lines_request(b, "syslog"); }

bool board_wait_syslog(Board& b, std::string_view text, int timeout_ms) {
  std::string reply;
  return board_request(b, "wait-syslog " + std::to_string(timeout_ms) + " " + boardproto::escape(text),
                       reply);
}

std::vector<std::vector<std::string>> board_commands(Board& b) {
  std::string reply;
  std::vector<std::string> lines;
  std::vector<std::vector<std::string>> out;
  if (!board_request(b, "commands", reply, &lines)) return out;
  for (auto& l : lines) out.push_back(boardproto::decode_argv(l));
  return out;
}

std::vector<std::string> board_requests(Board& b) { return lines_request(b, "requests"); }

std::vector<std::string> board_attrs(Board& b) { return lines_request(b, "attrs"); }

std::string board_panel_state(Board& b) {
  std::string reply;
  if (!board_request(b, "panel-state", reply)) return {};
  return reply;
}

std::string board_panel_setting(Board& b, std::string_view name) {
  std::string state = board_panel_state(b);
  // Scans the NAME=VALUE words for an exact name match; with "rows=2 wrap=0", "wrap" gives "0".
  // Words without '=' are skipped.
  for (std::string_view pair : boardproto::split_words(state)) {
    std::size_t eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == name) return std::string(pair.substr(eq + 1));
  }
  return {};
}

bool board_wait_panel(Board& b, std::string_view name_value, int timeout_ms) {
  std::string reply;
  return board_request(b, "wait-panel " + std::to_string(timeout_ms) + " " + boardproto::escape(name_value),
                       reply);
}

bool board_glyph(Board& b, int glyph, std::vector<int>& bits) {
  std::string reply;
  bits.clear();
  if (!board_request(b, "glyph " + std::to_string(glyph), reply)) return false;
  for (std::string_view word : boardproto::split_words(reply)) {
    long v = 0;
    // Each word must be 0..255 in decimal or 0x hex; any other word fails the call and leaves the
    // bytes parsed so far in bits.
    if (!boardproto::parse_number(word, 0, 255, v)) return false;
    bits.push_back(static_cast<int>(v));
  }
  return true;
}

bool board_panel_bytes(Board& b, std::string& bytes) {
  std::string reply;
  bytes.clear();
  if (!board_request(b, "panel-bytes", reply)) return false;
  return boardproto::unescape(reply, bytes);
}

bool board_panel_count(Board& b, unsigned long long& count) {
  std::string reply;
  count = 0;
  if (!board_request(b, "panel-count", reply)) return false;
  count = std::strtoull(reply.c_str(), nullptr, 10);
  return true;
}

bool board_panel_line(Board& b, std::string_view line) {
  std::string reply;
  // line goes unescaped, so its words reach the board as separate words.
  return board_request(b, "panel " + std::string(line), reply);
}

bool board_value_log(Board& b, std::string_view node, std::string& bytes) {
  std::string reply;
  bytes.clear();
  if (!board_request(b, "value-log " + port_name(node), reply)) return false;
  return boardproto::unescape(reply, bytes);
}

bool board_file_read(Board& b, std::string_view node, std::string& contents) {
  std::string reply;
  contents.clear();
  if (!board_request(b, "file-read " + port_name(node), reply)) return false;
  return boardproto::unescape(reply, contents);
}

std::vector<std::string> board_loader_log(Board& b, std::string_view node) {
  return lines_request(b, "loader-log " + port_name(node));
}

bool board_loader_read(Board& b, std::string_view node, std::uint32_t address, std::uint32_t length,
                       std::string& bytes) {
  std::string reply;
  bytes.clear();
  if (!board_request(b, "loader-read " + port_name(node) + " " + std::to_string(address) + " " +
                            std::to_string(length),
                     reply))
    return false;
  return boardproto::unescape(reply, bytes);
}

bool board_file_write(Board& b, std::string_view node, std::string_view contents) {
  std::string reply;
  return board_request(b, "file-write " + port_name(node) + " " + boardproto::escape(contents), reply);
}

bool board_memory(Board& b, std::string_view total_free) {
  std::string reply;
  return board_request(b, "memory " + std::string(total_free), reply);
}

bool board_file_sequence(Board& b, std::string_view node, const std::vector<std::string>& contents) {
  std::string reply;
  std::string line = "file-sequence " + port_name(node);
  for (auto& c : contents) {
    std::string e = boardproto::escape(c);
    line += ' ';
    // Encodes like boardproto::encode_argv, so each content stays one word: {"a b", ""} appends "
    // a\x20b \x", the bare "\x" standing for empty contents.
    for (char ch : e) line += ch == ' ' ? std::string("\\x20") : std::string(1, ch);
    if (c.empty()) line += "\\x";
  }
  return board_request(b, line, reply);
}

bool board_rtc(Board& b, std::string_view line) {
  std::string reply;
  return board_request(b, "rtc " + std::string(line), reply);
}

bool board_tod(Board& b, std::string_view line) {
  std::string reply;
  return board_request(b, "tod " + std::string(line), reply);
}

bool board_medium(Board& b, std::string_view which, std::string_view dir) {
  std::string reply;
  // An empty dir is sent as "none".
  return board_request(b, "medium " + std::string(which) + " " + (dir.empty() ? "none" : std::string(dir)),
                       reply);
}

bool board_end(Board& b, int status) {
  std::string reply;
  return board_request(b, "end " + std::to_string(status), reply);
}

// ---- programs under test -------------------------------------------------

bool program_start(Program& p, const std::vector<std::string>& argv, Console console,
                   const char* cwd) {
  // Resets p so that no pid, output or status from an earlier run carries over; an empty argv
  // fails before anything opens.
  p = Program{};
  if (argv.empty()) return false;
  int fd = -1;
  int slave = -1;
  if (console == Console::terminal) {
    // The parent keeps the master to read the program's output, and the slave becomes the child's
    // standard input and output.
    fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 || grantpt(fd) != 0 || unlockpt(fd) != 0) {
      if (fd >= 0) close(fd);
      return false;
    }
    const char* name = ptsname(fd);
    slave = name ? open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    if (slave < 0) {
      close(fd);
      return false;
    }
    termios t{};
    tcgetattr(slave, &t);
    // Raw mode on the slave stops echo, line buffering and "\n" to "\r\n" translation, so output
    // arrives byte for byte.
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
  } else {
    const char* dev = console == Console::panel ? "/dev/sci" : "/dev/sp6";
    slave = open(dev, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) return false;
  }
  std::vector<char*> args;
  // The pointers refer into argv's strings and are built before fork, so the child only needs
  // dup2, chdir and exec.
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // Flushes stdio buffers so the child cannot inherit buffered output and write it a second time.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    close(slave);
    if (fd >= 0) close(fd);
    return false;
  }
  if (pid == 0) {
    // Only descriptors 0 and 1 are redirected, so standard error stays the caller's; the O_CLOEXEC
    // originals close at exec, while the dup2 copies stay open.
    dup2(slave, 0);
    dup2(slave, 1);
    if (cwd && chdir(cwd) != 0) {
      dprintf(2, "program_start: chdir %s: %s\n", cwd, strerror(errno));
      // 126 for a failed chdir and 127 for a failed exec let ExitStatus::code tell the two apart.
      _exit(126);
    }
    execv(args[0], args.data());
    dprintf(2, "program_start: exec %s: %s\n", args[0], strerror(errno));
    _exit(127);
  }
  // The parent closes its slave so that, once the child side closes its copies, reads on the
  // master fail with EIO, which drain_term treats as closed.
  close(slave);
  p.pid = pid;
  p.term = fd;
  return true;
}

bool program_send(Program& p, std::string_view bytes) {
  return p.term >= 0 && write_all(p.term, bytes);
}

namespace {

// Reads what the terminal has within wait_ms; false once it is closed.
bool drain_term(Program& p, int wait_ms) {
  if (p.term < 0) return false;
  pollfd pfd{p.term, POLLIN, 0};
  int r = poll(&pfd, 1, wait_ms);
  // A time-out or a failed poll counts as still open, with nothing read.
  if (r <= 0) return true;
  char buf[4096];
  // One read of at most 4096 bytes per call, appended to output.
  ssize_t n = read(p.term, buf, sizeof buf);
  if (n > 0) {
    p.output.append(buf, static_cast<std::size_t>(n));
    return true;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  return false;  // EIO: every slave descriptor closed
}

bool reap(Program& p, bool block) {
  // Once reaped, returns true without calling waitpid again, because a pid can be waited for only
  // once.
  if (p.reaped) return true;
  if (p.pid < 0) return false;
  int status = 0;
  pid_t r;
  // Retries interrupted waits; with WNOHANG a running child makes waitpid return 0, so the call
  // returns false.
  do r = waitpid(p.pid, &status, block ? 0 : WNOHANG);
  while (r < 0 && errno == EINTR);
  if (r == p.pid) {
    p.reaped = true;
    p.raw_status = status;
    return true;
  }
  return false;
}

}  // namespace

bool program_wait_output(Program& p, std::string_view text, int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // Searches all the output gathered so far, so text printed before this call also matches.
    if (p.output.find(text) != std::string::npos) return true;
    int left = ms_left(deadline);
    if (left == 0) return false;
    // Reads in slices of at most 100 ms (with 250 ms left it waits 100). A closed terminal ends
    // the wait unless the last read brought the text.
    if (!drain_term(p, left > 100 ? 100 : left) && p.output.find(text) == std::string::npos) {
      return false;
    }
  }
}

// Non-blocking: true until waitpid reports that the child has ended.
bool program_running(Program& p) { return !reap(p, false); }

ProgramRun program_run(const std::vector<std::string>& argv, int timeout_ms) {
  ProgramRun r;
  Program p;
  // A failed start returns a default run: exited and timed_out false, code -1, output empty.
  if (!program_start(p, argv, Console::terminal)) return r;
  r.status = program_wait(p, timeout_ms);
  r.output = std::move(p.output);
  return r;
}

std::vector<std::string> output_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // Drops a trailing '\r'; "a\r\nb" gives {"a","b"}, "a\n" gives {"a"}, and "\n\n" gives
    // {"",""}.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
  }
  return lines;
}

ExitStatus program_wait(Program& p, int timeout_ms) {
  ExitStatus s;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  bool term_open = p.term >= 0;
  while (!reap(p, false)) {
    int left = ms_left(deadline);
    if (left == 0) {
      // After the deadline the child is killed and reaped with a blocking wait, so raw_status
      // records SIGKILL and signal becomes 9.
      kill(p.pid, SIGKILL);
      reap(p, true);
      s.timed_out = true;
      break;
    }
    if (term_open) {
      // Reading in slices of at most 50 ms keeps the pty from filling, since a full pty would
      // block the child's writes.
      term_open = drain_term(p, left > 50 ? 50 : left);
    } else {
      // Nothing to read: wait for the child with a short poll of its state.
      pollfd none{-1, 0, 0};
      // A poll with no descriptors serves as a sleep of up to 20 ms between checks of the child's
      // state.
      poll(&none, 0, left > 20 ? 20 : left);
    }
  }
  // The rest of the output left in the pty.
  while (term_open && (term_open = drain_term(p, 0))) {
    pollfd pfd{p.term, POLLIN, 0};
    if (poll(&pfd, 1, 0) <= 0) break;
  }
  if (p.term >= 0) {
    // After closing, p.term is -1, so later program_send calls return false.
    close(p.term);
    p.term = -1;
  }
  if (WIFEXITED(p.raw_status)) {
    s.exited = true;
    s.code = WEXITSTATUS(p.raw_status);
  } else if (WIFSIGNALED(p.raw_status)) {
    s.signal = WTERMSIG(p.raw_status);
  }
  return s;
}

}  // namespace boardclient
