// The A/C power test's figures: the time value it samples and the line-sync
// frequency from two samples of the cascaded timer.
#pragma once

#include <cstdint>
#include <span>

struct AcpwrSample {
  std::uint32_t count;  // the timer's count
  std::uint32_t time;   // seconds x ticks per second + current tick
};

// The time value of os_get_time's outputs.
std::uint32_t acpwr_time_value(std::uint32_t seconds, std::uint32_t tick);

// (latest time - first time) / (latest count - first count) x 6144, both
// differences in double from the unsigned values: a counter that stood
// still gives an infinity or a NaN, never a crash.
double acpwr_frequency(const AcpwrSample& first, const AcpwrSample& latest);

// "Linesync Freq: %6.3f  S/O Status: %s  S/O Time %3d  " (no line end).
void acpwr_terminal_text(double frequency, bool failed, std::uint32_t period, std::span<char> out);
// "A/C FAIL" or "NORMAL  ".
const char* acpwr_status_text(bool failed);
