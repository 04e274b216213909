// om_sptest's echo loop.
#include "sptest.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "om/os.h"

namespace {

constexpr int kQuietMs = 1000;

void write_time_line(int fd, const char* name, bool& echoed) {
  std::time_t t = std::time(nullptr);
  std::tm now{};
  localtime_r(&t, &now);
  char line[96];
  sptest_time_line(name, now, line);
  // Write errors are ignored: the line is only a sign of life for the far end.
  if (echoed) (void)!write(fd, "\n", 1);
  (void)!write(fd, line, std::strlen(line));
  echoed = false;
}

}  // namespace

void sptest_time_line(const char* name, const std::tm& now, std::span<char> out) {
  std::snprintf(out.data(), out.size(), "port %s %02d:%02d:%02d\n", name, now.tm_hour, now.tm_min, now.tm_sec);
}

bool sptest_pass(int fd, const char* name, bool& echoed) {
  const auto start = std::chrono::steady_clock::now();
  pollfd p{fd, POLLIN | POLLPRI, 0};
  const int ready = poll(&p, 1, kQuietMs);
  if (ready > 0 && (p.revents & (POLLIN | POLLPRI)) != 0) {
    unsigned char byte = 0;
    std::uint32_t count = 1;
    if (os_read(fd, &byte, &count) == 0 && count == 1) {
      if (byte == SPTEST_END) return true;
      (void)!write(fd, &byte, 1);
      echoed = true;
      return false;
    }
  }
  if (ready != 0) {
    // A hang-up, an error or a read that brought nothing: nothing will come
    // sooner by asking again, so the pass lasts its second like a quiet one.
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
    if (spent < kQuietMs) {
      const long rest = kQuietMs - spent;
      timespec t{rest / 1000, (rest % 1000) * 1'000'000L};
      while (nanosleep(&t, &t) != 0) {
      }
    }
  }
  write_time_line(fd, name, echoed);
  return false;
}
