// The LED test's decisions and texts, apart from the device and the panel.
#pragma once

#include <cstdint>
#include <span>

#include "om/keys.h"

// What one key (or a time-out) does to the CPU-active LED.
enum class LedStep : std::uint8_t {
  on,   // write 1
  off,  // write 0 (twice: the driver takes the second)
  end,  // leave the loop, LED unchanged
};

struct LedAction {
  LedStep step;
  bool last;  // the loop ends after this pass
};

// A continuous run turns a time-out into the arrow that flips the LED once,
// then ends; otherwise a time-out or any key but the arrows ends the test.
LedAction led_action(KeyCode key, bool continuous, bool led_on);

// "LED Status: ON " / "LED Status: OFF" (panel, padded to one width) or
// without the padding blank (terminal).
const char* led_status_text(bool on, bool terminal);

enum class LedFailure : std::uint8_t { open, read, write };
// The failure line for error number e into out.
void led_failure_text(LedFailure what, int e, std::span<char> out);
