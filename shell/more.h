// The More menu (install medium, throughput test, log management, version
// screen, NFS share, line-sync switch) and the version screen.
#pragma once

#include <cstdint>

// The suite's version, as the version screen shows it.
inline constexpr char kSuiteVersion[] = "0.18";

void more_options_menu();

// Draws the version screen on the panel (terminal 0) or prints it. Safe in a
// signal handler: precomposed texts, written with write(2).
void show_about(std::uint8_t terminal);

// Swaps the operating system's line-sync start script between the suite's
// two versions; the change holds from the next start of the system.
void toggle_linesync();
