// The A/C power state.
#include "om/power.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

int power_status_from(const char* path, std::uint8_t* failed, std::uint32_t* period) {
  *failed = 0;
  *period = 0;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  std::uint8_t b[5] = {};
  std::size_t got = 0;
  int error = 0;
  while (got < sizeof b) {
    ssize_t n = read(fd, b + got, sizeof b - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  // Without its first byte the node says nothing about the power: that is
  // no reading, never a normal one.
  if (got == 0) return error != 0 ? error : EIO;
  *failed = b[0] == 0 ? 1 : 0;
  if (got == sizeof b)
    *period = (std::uint32_t{b[1]} << 24) | (std::uint32_t{b[2]} << 16) | (std::uint32_t{b[3]} << 8) |
              std::uint32_t{b[4]};
  return 0;
}

int power_status(std::uint8_t* failed, std::uint32_t* period) {
  return power_status_from(power_device, failed, period);
}
