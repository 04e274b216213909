// om_load's bookkeeping: the elapsed time words and when a worker stops.
#pragma once

#include <cstdint>

#include "om/datamod.h"

struct LoadTime {
  std::uint32_t hours;
  std::uint32_t minutes;
};
// Whole seconds since the start as the load block keeps them.
LoadTime load_time_words(std::uint64_t elapsed_s);

// A worker goes on while fewer than 8 hours have passed and no stop is asked.
inline constexpr std::uint32_t LOAD_HOURS_LIMIT = 8;
bool load_go_on(const DataModule& dm);

// Puts /dev/null on standard input: a background worker must never take the
// operator's keys from the terminal it inherited.
void load_detach_input();
