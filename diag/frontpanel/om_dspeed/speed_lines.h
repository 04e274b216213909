// The display speed test's lines: where each goes and what it says.
#pragma once

#include <cstdint>
#include <span>

struct SpeedLines {
  int rows = 8;  // of the panel
  int row = 0;   // the next line's row before it is forced into 3..rows-2
  int n = 0;     // the next line's number
};

// Formats the next line into out ("\e[ROW;5f", five blanks, n three times in
// 8-character fields two blanks apart, a blank) and advances. Returns its
// length.
int speed_next_line(SpeedLines& s, std::span<char> out);

// Whether a key read during the run stops it: a letter or a digit.
bool speed_key_stops(std::uint8_t key);
