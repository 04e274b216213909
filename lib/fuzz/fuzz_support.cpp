// Helpers the fuzz targets share (see fuzz_support.h).
#include "fuzz_support.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace fuzzsupport {
namespace {

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// libFuzzer's period, read before the code under test touched it.
itimerval fuzzer_timer{};

}  // namespace

std::vector<std::string> split(std::string_view input, char separator, std::size_t n) {
  std::vector<std::string> parts;
  for (;;) {
    std::size_t at = input.find(separator);
    if (at == std::string_view::npos || (n != 0 && parts.size() + 1 == n)) {
      parts.emplace_back(input);
      return parts;
    }
    parts.emplace_back(input.substr(0, at));
    input.remove_prefix(at + 1);
  }
}

void stdin_from(std::string_view bytes) {
  int p[2];
  if (pipe(p) != 0) std::abort();
  // A pipe holds 64 KiB, more than any input the targets are given.
  fcntl(p[1], F_SETPIPE_SZ, static_cast<int>(bytes.size() + 4096));
  if (!write_all(p[1], bytes)) std::abort();
  close(p[1]);
  if (dup2(p[0], 0) < 0) std::abort();
  close(p[0]);
}

void stdout_discard() {
  static bool done = false;
  if (done) return;
  done = true;
  int fd = open("/dev/null", O_WRONLY);
  if (fd < 0 || dup2(fd, 1) < 0) std::abort();
  close(fd);
}

SocketPair socket_pair_with(int type, std::span<const std::string> messages) {
  int fds[2];
  if (socketpair(AF_UNIX, type, 0, fds) != 0) return {};
  SocketPair pair{fds[0], fds[1]};
  // The whole input must fit before anyone reads: a large buffer each way.
  int size = 1 << 20;
  setsockopt(pair.far, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  setsockopt(pair.near, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  for (const std::string& m : messages) {
    // A datagram-like pair drops an empty message's meaning: skip it.
    if (m.empty() && type != SOCK_STREAM) continue;
    if (!write_all(pair.far, m)) std::abort();
  }
  shutdown(pair.far, SHUT_WR);
  return pair;
}

void close_pair(SocketPair& pair) {
  if (pair.near >= 0) close(pair.near);
  if (pair.far >= 0) close(pair.far);
  pair = {};
}

void fuzzer_timer_save() {
  itimerval now{};
  getitimer(ITIMER_REAL, &now);
  if (now.it_interval.tv_sec != 0) fuzzer_timer = now;
}

void fuzzer_timer_restore() {
  if (fuzzer_timer.it_interval.tv_sec == 0) return;
  itimerval again{fuzzer_timer.it_interval, fuzzer_timer.it_interval};
  setitimer(ITIMER_REAL, &again, nullptr);
}

}  // namespace fuzzsupport
