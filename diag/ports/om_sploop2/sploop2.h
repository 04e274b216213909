// om_sploop2's four transfers between two cabled ports.
#pragma once

#include <cstddef>
#include <cstdint>

#include "om/os.h"
#include "om/ports.h"

// One transfer: its direction, the sleep before the poll and the poll time.
struct Sploop2Transfer {
  bool from_port1;
  OsTime sleep;
  int poll_ms;
};
inline constexpr Sploop2Transfer sploop2_transfers[4] = {
    {true, 0x80000100, 5},   // 1 s
    {false, 0x80000100, 5},
    {true, 0x80000080, 15},  // 0.5 s
    {false, 0x80000080, 5},
};

// A read error's text: the wording, and the closing level with it, differs
// by transfer (0-based); returns the level.
std::uint8_t sploop2_read_error_text(int transfer, const char* receiver, std::uint32_t count, int error,
                                     char* out, std::size_t size);

// Sets a port into the synchronous driver's loopback mode: raw lines at the
// driver's speed code 32, then the mode block.
void sploop2_sync_setup(int fd);
