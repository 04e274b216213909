/*
 * Holds the pure helpers om_fiostatus's loop uses. fiostatus_step moves the watchdog one step per
 * arrow key within kWatchdogLow..kWatchdogHigh, and the text helpers build the flag and watchdog
 * lines.
 */
#include "fiostatus.h"

#include <cstdio>

bool fiostatus_step(KeyCode key, std::uint8_t& value) {
  if (key == KEY_UP) {
    if (value < kWatchdogHigh) ++value;
    return true;
  }
  if (key == KEY_DOWN) {
    if (value > kWatchdogLow) --value;
    return true;
  }
  return false;
}

void fiostatus_flags_text(std::uint8_t flags, std::span<char> out) {
  static constexpr char kLetters[] = "PEKRTMLW";
  char l[8];
  // Bit 7 maps to P, so 0xA5 shows P, K, M and W.
  for (int i = 0; i < 8; ++i) l[i] = (flags & (0x80 >> i)) != 0 ? kLetters[i] : ' ';
  snprintf(out.data(), out.size(), "%c %c %c %c %c %c %c %c", l[0], l[1], l[2], l[3], l[4], l[5], l[6], l[7]);
}

void fiostatus_watchdog_text(bool set, std::uint8_t value, std::span<char> out) {
  snprintf(out.data(), out.size(), "Watchdog Set:  %s  Value: %3d", set ? "YES" : "NO ", value);
}
