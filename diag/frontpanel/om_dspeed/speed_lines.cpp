/*
 * Formats each speed line and decides which keys end the run.
 */
#include "speed_lines.h"

#include <cctype>
#include <cstdio>

int speed_next_line(SpeedLines& s, std::span<char> out) {
  // Row 0, or any row past rows-2, restarts at 3, so eight rows cycle through 3, 4, 5, 6.
  if (s.row < 3 || s.row > s.rows - 2) s.row = 3;
  const int length =
      std::snprintf(out.data(), out.size(), "\x1b[%d;%df     %8d  %8d  %8d ", s.row, 5, s.n, s.n, s.n);
  ++s.n;
  ++s.row;
  return length;
}

bool speed_key_stops(std::uint8_t key) { return std::isalnum(key) != 0; }
