/*
 * Turns os_get_time's seconds and tick word into one time value, works out the line-sync frequency
 * from two timer samples, and builds the status text. The terminal line uses the same status text
 * as the panel.
 */
#include "acpwr.h"

#include <cstdio>

std::uint32_t acpwr_time_value(std::uint32_t seconds, std::uint32_t tick) {
  // The high 16 bits of tick scale the seconds and the low 16 bits are added, so seconds 10 with
  // tick (256 << 16) | 17 gives 10 x 256 + 17 = 2577.
  return seconds * (tick >> 16) + (tick & 0xffffu);
}

double acpwr_frequency(const AcpwrSample& first, const AcpwrSample& latest) {
  const double time = static_cast<double>(latest.time) - static_cast<double>(first.time);
  const double count = static_cast<double>(latest.count) - static_cast<double>(first.count);
  return time / count * 6144.0;
}

const char* acpwr_status_text(bool failed) { return failed ? "A/C FAIL" : "NORMAL  "; }

void acpwr_terminal_text(double frequency, bool failed, std::uint32_t period, std::span<char> out) {
  std::snprintf(out.data(), out.size(), "Linesync Freq: %6.3f  S/O Status: %s  S/O Time %3d  ", frequency,
                acpwr_status_text(failed), static_cast<int>(period));
}
