// om_sptest's echo loop: one pass waits up to a second for a byte on the port.
#pragma once

#include <cstdint>
#include <ctime>
#include <span>

// The byte that ends the echo.
inline constexpr unsigned char SPTEST_END = 3;

// "port %s %s\n" with the device name and the time of day as HH:MM:SS.
void sptest_time_line(const char* name, const std::tm& now, std::span<char> out);

// One pass: a byte that arrives within the second is echoed (and `echoed`
// set); a quiet second writes the time line, after "\n" when something was
// echoed since the last one. A port that hung up or failed a read counts as
// quiet once the second is over: a pass never returns early without a byte.
// Returns true when the end byte arrived.
bool sptest_pass(int fd, const char* name, bool& echoed);
