// om_cpureset's answer keys and the reset itself.
#pragma once

#include <cstdint>
#include <span>

#include "om/keys.h"

// True for the keys that confirm the reset: YES, 'Y', 'y' and '*'.
bool cpureset_confirmed(KeyCode key);

enum class ResetStep : std::uint8_t { done, opening, writing };
struct ResetResult {
  ResetStep step;
  int error;  // errno of the failed step
};

// Writes the single bytes 0, 1 and 0 to the reset device, pausing pause_ms
// after each; stops at the first failure.
ResetResult cpureset_pulse(const char* device, std::uint32_t pause_ms);
// "Fail: Opening %s: %d" or "Fail: Writing %s: %d"; empty for done.
void cpureset_failure_text(const ResetResult& r, const char* device, std::span<char> out);
