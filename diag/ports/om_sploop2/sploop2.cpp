// om_sploop2's transfers between two cabled ports.
#include "sploop2.h"

#include <sys/ioctl.h>
#include <termios.h>

#include <cstdio>
#include <cstring>

#include "om/fio.h"

std::uint8_t sploop2_read_error_text(int transfer, const char* receiver, std::uint32_t count, int error,
                                     char* out, std::size_t size) {
  // The text depends only on error, so it is looked up once for every wording below.
  const char* text = std::strerror(error);
  switch (transfer) {
    case 1:
      // The count is printed as an int, so a count of 0xffffffff appears as -1. The only
      // difference from transfer 2's wording is one extra space, but the level differs: 2 here and
      // 0 there.
      std::snprintf(out, size, "Fail: Recr err on %s: %d %d (%s)", receiver, static_cast<int>(count), error, text);
      return 2;
    case 2:
      std::snprintf(out, size, "Fail: Recr err on %s: %d  %d (%s)", receiver, static_cast<int>(count), error, text);
      return 0;
    default:
      std::snprintf(out, size, "Fail: Receiver error on %s: %d (%s)", receiver, error, text);
      // Transfers 0 and 3 share this wording, which leaves out the count; transfer 0 closes with
      // level 0 and transfer 3 with 2.
      return transfer == 0 ? 0 : 2;
  }
}

void sploop2_sync_setup(int fd) {
  termios t{};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  t.c_lflag &= ~(ECHO | ICANON | ISIG | IEXTEN);
  t.c_iflag &= ~(BRKINT | INPCK | ISTRIP | ICRNL | IXON);
  t.c_oflag &= ~OPOST;
  // The driver's own code: a C library without it keeps the speed as it is.
  speed_t speed = 0;
  if (speed_code_to_speed(32, &speed)) {
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
  }
  // TCSAFLUSH applies the settings once output has drained and discards unread input, so older
  // bytes cannot reach the first transfer's read.
  tcsetattr(fd, TCSAFLUSH, &t);
  SyncModeBlock block = SYNC_MODE_LOOPBACK;
  // The mode block is sent only after the line settings are in place.
  ioctl(fd, SYNC_MODE_IOCTL, block.bytes.data());
}
