/*
 * Runs test code in forked children and gathers what they produced. run_child connects the child's
 * standard input, output and error to pipes, writes the input, then drains both outputs with poll
 * until they close or time runs out; collect then reaps the child under its own time-out.
 * run_child_on_pty instead gives the child the slave of a raw pty as its descriptors 0 and 1,
 * hands the master to a peer callback in the parent, and reads standard error from a pipe after
 * the reap. Every child ends through run_and_exit, which flushes stdio before _exit(0). The
 * remaining helpers are poll-based read loops, scratch directories, an option reset and a private
 * IPC namespace.
 */
#include "test_support.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <poll.h>
#include <signal.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "om/options.h"

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

int elapsed_ms(Clock::time_point since) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// Polls waitpid every 2 ms instead of blocking, so a child past timeout_ms can be killed with
// SIGKILL and reaped; result.signal then holds SIGKILL. A waitpid error other than EINTR returns
// the default result: not exited, code -1.
ChildResult collect(pid_t pid, int timeout_ms) {
  ChildResult result;
  auto start = Clock::now();
  int raw = 0;
  for (;;) {
    pid_t r = waitpid(pid, &raw, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) return result;
    if (elapsed_ms(start) > timeout_ms) {
      kill(pid, SIGKILL);
      waitpid(pid, &raw, 0);
      break;
    }
    usleep(2000);
  }
  if (WIFEXITED(raw)) {
    result.exited = true;
    result.code = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    result.signal = WTERMSIG(raw);
  }
  return result;
}

// _exit does not flush stdio, so fflush(nullptr) is what keeps fn's buffered printf output from
// being lost. If fn calls exit itself, these lines never run.
[[noreturn]] void run_and_exit(const std::function<void()>& fn) {
  fn();
  fflush(nullptr);
  _exit(0);
}

}  // namespace

long ms_since(Clock::time_point start) { return elapsed_ms(start); }

// Example: "Fail: x 3" (9 bytes) gives the row-8, column-1 move, the text, 31 blanks, and then a
// move to row 8, column 10. A text of 40 bytes or more gets neither padding nor the cursor move.
std::string status_row_bytes(std::string_view text) {
  constexpr std::size_t kRowWidth = 40;
  std::string bytes = "\x1b[8;1f" + std::string(text);
  if (text.size() < kRowWidth)
    bytes += std::string(kRowWidth - text.size(), ' ') + "\x1b[8;" + std::to_string(text.size() + 1) + "f";
  return bytes;
}

// Any error other than EINTR ends the loop quietly. With SIGPIPE ignored, a reader that went away
// just makes the write stop short.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// FIONREAD reports the bytes still unread in the pipe; it is checked every millisecond.
bool wait_drained(int fd, int timeout_ms) {
  auto start = Clock::now();
  while (elapsed_ms(start) < timeout_ms) {
    int waiting = 0;
    if (ioctl(fd, FIONREAD, &waiting) != 0) return false;
    if (waiting == 0) return true;
    usleep(1000);
  }
  return false;
}

// Each poll waits at most quiet_ms. A quiet poll, a poll error, end of file or a read error ends
// the loop. limit_ms is checked only between reads, so the last poll can overrun it by up to
// quiet_ms.
std::string read_until_quiet(int fd, int quiet_ms, int limit_ms) {
  std::string got;
  auto start = Clock::now();
  char buf[4096];
  while (elapsed_ms(start) < limit_ms) {
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, quiet_ms);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

// The time left is recomputed before every poll, so the whole search stays within timeout_ms. The
// search covers everything read so far, so text split across two reads is still found.
std::string read_until(int fd, std::string_view text, int timeout_ms) {
  std::string got;
  auto start = Clock::now();
  char buf[4096];
  while (got.find(text) == std::string::npos) {
    int left = timeout_ms - elapsed_ms(start);
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, left);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

ChildResult run_child(const std::function<void()>& fn, std::string_view input, int timeout_ms,
                      bool keep_stdin_open) {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return {};
  // Flushing before the fork stops buffered parent output from being written a second time by the
  // child.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // Every pipe end is closed once it has been duplicated. A child still holding in[1] would
    // never see end of file on its standard input.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    run_and_exit(fn);
  }
  // The parent drops the child-side ends. Without closing out[1] and err[1], the reads below would
  // never return 0.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  {
    // A child may end before it takes its input (a refused option): the
    // write then fails with EPIPE rather than killing the test.
    struct sigaction ignore{}, saved{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &saved);
    write_all(in[1], input);
    sigaction(SIGPIPE, &saved, nullptr);
  }
  // Closing here gives the child end of file right after the input. With keep_stdin_open the end
  // stays open until the outputs are drained, so the child's reads block instead.
  if (!keep_stdin_open) close(in[1]);

  std::string out_text, err_text;
  auto start = Clock::now();
  bool out_open = true, err_open = true;
  char buf[4096];
  while ((out_open || err_open) && elapsed_ms(start) < timeout_ms) {
    // poll ignores a negative descriptor, which is how a stream that has ended drops out of the
    // set.
    pollfd p[2] = {{out_open ? out[0] : -1, POLLIN, 0}, {err_open ? err[0] : -1, POLLIN, 0}};
    // The 200 ms cap lets the timeout check run even while the child writes nothing.
    int r = poll(p, 2, 200);
    if (r < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (p[i].revents == 0) continue;
      ssize_t n = read(p[i].fd, buf, sizeof buf);
      // A read of 0 means every writer has closed; a read error is treated the same way.
      if (n <= 0) {
        (i == 0 ? out_open : err_open) = false;
        continue;
      }
      (i == 0 ? out_text : err_text).append(buf, static_cast<size_t>(n));
    }
  }
  if (keep_stdin_open) close(in[1]);
  close(out[0]);
  close(err[0]);
  // collect starts its own full timeout_ms, so the total wait can approach twice timeout_ms.
  ChildResult result = collect(pid, timeout_ms);
  result.out = std::move(out_text);
  result.err = std::move(err_text);
  return result;
}

PtyPair open_pty(bool raw) {
  PtyPair pty;
  // O_NOCTTY keeps the pty from becoming the test process's controlling terminal. A failure leaves
  // master or slave at -1, and raw mode is applied only when the slave opened.
  pty.master = posix_openpt(O_RDWR | O_NOCTTY);
  if (pty.master < 0) return pty;
  grantpt(pty.master);
  unlockpt(pty.master);
  pty.slave_path = ptsname(pty.master);
  pty.slave = open(pty.slave_path.c_str(), O_RDWR | O_NOCTTY);
  if (raw && pty.slave >= 0) {
    termios t{};
    tcgetattr(pty.slave, &t);
    cfmakeraw(&t);
    tcsetattr(pty.slave, TCSANOW, &t);
  }
  return pty;
}

void close_pty(PtyPair& pty) {
  if (pty.slave >= 0) close(pty.slave);
  if (pty.master >= 0) close(pty.master);
  pty.slave = pty.master = -1;
}

ChildResult run_child_on_pty(const std::function<void()>& fn,
                             const std::function<void(int master)>& peer, int timeout_ms) {
  PtyPair pty = open_pty(true);
  int err[2];
  if (pty.master < 0 || pty.slave < 0 || pipe(err) != 0) return {};
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pty.slave, 0);
    dup2(pty.slave, 1);
    dup2(err[1], 2);
    close(pty.slave);
    close(pty.master);
    close(err[0]);
    close(err[1]);
    run_and_exit(fn);
  }
  close(err[1]);
  // The parent closes its copy of the slave before peer runs, so once the child exits, reads on
  // the master can end instead of waiting.
  close(pty.slave);
  pty.slave = -1;
  peer(pty.master);
  ChildResult result = collect(pid, timeout_ms);
  // Standard error is read only after the child has been reaped, and stops after 50 ms of quiet.
  result.err = read_until_quiet(err[0], 50, 2000);
  close(err[0]);
  close_pty(pty);
  return result;
}

TempDir::TempDir() {
  std::string name = "/tmp/om_test.XXXXXX";
  // mkdtemp fills in the XXXXXX in place; on failure path stays empty.
  if (mkdtemp(name.data()) != nullptr) path = name;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload makes a failed removal silent rather than throwing from the
  // destructor.
  if (!path.empty()) std::filesystem::remove_all(path, ignored);
}

std::string TempDir::file(std::string_view name) const { return path + "/" + std::string(name); }

std::string TempDir::file(std::string_view name, std::string_view contents) const {
  std::string p = file(name);
  // The temporary stream is flushed and closed at the end of the statement, so the file is
  // complete by the time its path is returned.
  std::ofstream(p, std::ios::binary) << contents;
  return p;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void reset_options() {
  // Every option becomes 0 except opt_m, which becomes 1, and opt_s, which becomes 512.
  opt_a = opt_baud = opt_continuous = opt_d = opt_echo_fail = opt_E = opt_f = 0;
  opt_h = opt_i = opt_M = opt_P = opt_q = opt_terminal = 0;
  opt_l = opt_p = opt_T = spi_mode = 0;
  opt_m = 1;
  opt_s = 512;
}

bool enter_private_ipc() {
  // A bare IPC unshare succeeds only with privilege. Otherwise a user namespace is created
  // together with the IPC namespace.
  if (unshare(CLONE_NEWIPC) == 0) return true;
  // Not root: a user namespace of our own first (single-threaded here).
  uid_t uid = getuid();
  gid_t gid = getgid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWIPC) != 0) return false;
  auto write_file = [](const char* path, const std::string& text) {
    int fd = open(path, O_WRONLY);
    if (fd < 0) return;
    write_all(fd, text);
    close(fd);
  };
  // Linux requires setgroups to be denied before an unprivileged process may write gid_map. Each
  // map makes id 0 inside stand for the caller. Failed writes are ignored, and the function still
  // returns true.
  write_file("/proc/self/setgroups", "deny");
  write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
  write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
  return true;
}

}  // namespace testsupport
