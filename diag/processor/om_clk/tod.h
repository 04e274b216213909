// The clock test's TOD sub-menu: the time-of-day device /dev/tod (its time
// source, its input frequency, its tick and on-change signals) and the
// line-frequency check on /dev/linesync. Every operation opens its device
// for itself, shows its own result on the panel (or prints it in terminal
// mode) and never ends the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "om/menu.h"

// The TOD driver's request numbers, the same on every architecture: they
// are the controller's numbers, never built with the host's _IO/_IOW (on a
// PC _IO('T', 2) would be TCSETS). The argument goes by value.
inline constexpr unsigned long TOD_SET_SOURCE = 0x80045401;        // source value; error only
inline constexpr unsigned long TOD_GET_SOURCE = 0x20005402;        // returns the source
inline constexpr unsigned long TOD_GET_FREQUENCY = 0x20005403;     // returns the input frequency
inline constexpr unsigned long TOD_REQUEST_TICK = 0x80045404;      // signal number
inline constexpr unsigned long TOD_CANCEL_TICK = 0x20005405;       // signal number
inline constexpr unsigned long TOD_REQUEST_ONCHANGE = 0x80045406;  // signal number
inline constexpr unsigned long TOD_CANCEL_ONCHANGE = 0x20005407;   // signal number

// Time sources as the driver numbers them.
inline constexpr int TOD_SOURCE_LINESYNC = 0;
inline constexpr int TOD_SOURCE_RTC = 1;
inline constexpr int TOD_SOURCE_CRYSTAL = 2;

extern const MenuHeader tod_main_menu;
extern const MenuHeader tod_source_menu_header;

// One signal request and the header of its entry screen.
struct TodSignalRequest {
  std::uint8_t key;  // its key in the TOD menu
  unsigned long request;
  const MenuHeader* menu;
};
extern const TodSignalRequest tod_signal_requests[4];

void tod_menu();
void tod_show_source();
void tod_set_source(int source);
void tod_source_menu();
void tod_show_input_freq();
void linesync_freq_check();
void tod_signal_entry(unsigned long request);
void tod_signal_ioctl(unsigned long request, int signal);

// "source [linesync]", "source [realtime]", "source [crystal]", else "source [N]".
void tod_source_text(std::span<char> out, int source);
// The line frequency from two counts read five seconds apart (two counts per
// cycle): their difference modulo 2^32 as a signed number, over ten.
double linesync_frequency(std::uint32_t first, std::uint32_t second);
// "Pass: line frequency [F]" within 59.7 to 60.3 Hz (both ends in), else "Fail: ...".
void linesync_result_text(std::span<char> out, double frequency);
// Shifts a fixed-width entry field one character to the left and puts c last.
void entry_shift_in(std::span<char> field, char c);
