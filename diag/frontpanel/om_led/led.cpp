/*
 * Holds the LED test's decisions and texts away from the device. led_action picks the write for a
 * key, led_status_text gives the status line, and led_failure_text formats failures into the
 * caller's buffer.
 */
#include "led.h"

#include <cstdio>

LedAction led_action(KeyCode key, bool continuous, bool led_on) {
  if (key == KEY_TIMEOUT) {
    if (!continuous) return {LedStep::end, true};
    // A continuous time-out writes the opposite of the state just read and ends the loop. For
    // example, on becomes off.
    return {led_on ? LedStep::off : LedStep::on, true};
  }
  if (key == KEY_UP) return {LedStep::on, false};
  if (key == KEY_DOWN) return {LedStep::off, false};
  return {LedStep::end, true};
}

const char* led_status_text(bool on, bool terminal) {
  if (on) return terminal ? "LED Status: ON" : "LED Status: ON ";
  return "LED Status: OFF";
}

void led_failure_text(LedFailure what, int e, std::span<char> out) {
  switch (what) {
    case LedFailure::open:
      std::snprintf(out.data(), out.size(), "Fail: Opening /led path: %d", e);
      break;
    case LedFailure::read:
      std::snprintf(out.data(), out.size(), "Fail: Error %d reading led status", e);
      break;
    case LedFailure::write:
      std::snprintf(out.data(), out.size(), "Fail: Error %d writing led status", e);
      break;
  }
}
