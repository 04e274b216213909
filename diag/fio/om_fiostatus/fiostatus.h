// om_fiostatus's screen lines and watchdog steps.
#pragma once

#include <cstdint>
#include <span>

#include "om/keys.h"

inline constexpr std::uint8_t kWatchdogStart = 100;
inline constexpr std::uint8_t kWatchdogHigh = 100;
inline constexpr std::uint8_t kWatchdogLow = 10;

// The watchdog value after an arrow key (held at the limits); false for any
// other key, which ends the test.
bool fiostatus_step(KeyCode key, std::uint8_t& value);

// "%c %c %c %c %c %c %c %c": the letters P E K R T M L W, bit 7 first, a
// blank for a clear bit.
void fiostatus_flags_text(std::uint8_t flags, std::span<char> out);
// "Watchdog Set:  YES  Value: %3d" (or "NO ").
void fiostatus_watchdog_text(bool set, std::uint8_t value, std::span<char> out);
