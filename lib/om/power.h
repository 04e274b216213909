// The controller's A/C power state as the power-monitoring node reports it.
#pragma once

#include <cstdint>

inline constexpr const char* power_device = "/dev/powerdown";

// failed: 1 when the A/C power has failed, else 0; period: the short-out
// period. From /dev/powerdown: its first byte is 0 while the power is down,
// the next four bytes (big-endian) are the period, 0 when the node has none.
// Returns 0, or the error number when the node cannot be opened or read
// (EIO when it holds no byte); failed and period are then 0 and mean
// nothing. The one place to change when the source moves.
int power_status(std::uint8_t* failed, std::uint32_t* period);
// The same from another node (tests).
int power_status_from(const char* path, std::uint8_t* failed, std::uint32_t* period);
