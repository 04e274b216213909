/*
 * Confirms the reset answer, sends the reset pulse and formats its failure. cpureset_pulse opens
 * the device write-only and writes the levels 0, 1, 0 one byte at a time. It reports the first
 * step that fails, together with its errno, as a ResetResult, and cpureset_failure_text turns that
 * result into the "Fail:" line. With pause_ms 125 a successful pulse takes about 375 ms, because
 * the pause also follows the last byte.
 */
#include "cpureset.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "om/os.h"

bool cpureset_confirmed(KeyCode key) { return key == KEY_YES || key == 'Y' || key == 'y' || key == '*'; }

ResetResult cpureset_pulse(const char* device, std::uint32_t pause_ms) {
  // Write only, and never create it: a missing reset device is a failure,
  // not a new file.
  const int fd = open(device, O_WRONLY);
  // No descriptor exists yet, so there is nothing to close on this path.
  if (fd < 0) return {ResetStep::opening, errno};
  static constexpr std::uint8_t kPulse[] = {0, 1, 0};
  for (std::uint8_t level : kPulse) {
    const int error = os_write(fd, &level, 1);
    if (error != 0) {
      // The descriptor is closed before returning the error, so each return path closes it exactly
      // once.
      os_close(fd);
      return {ResetStep::writing, error};
    }
    sleep_ms(pause_ms);
  }
  os_close(fd);
  return {ResetStep::done, 0};
}

void cpureset_failure_text(const ResetResult& r, const char* device, std::span<char> out) {
  switch (r.step) {
    case ResetStep::opening:
      // snprintf truncates to out.size() and always terminates the text, provided out is not
      // empty.
      snprintf(out.data(), out.size(), "Fail: Opening %s: %d", device, r.error);
      break;
    case ResetStep::writing:
      snprintf(out.data(), out.size(), "Fail: Writing %s: %d", device, r.error);
      break;
    case ResetStep::done:
      // done yields an empty string, but only when there is room for the terminator.
      if (!out.empty()) out[0] = '\0';
      break;
  }
}
