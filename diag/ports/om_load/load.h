// om_load's bookkeeping: the elapsed time words and when a worker stops.
#pragma once

#include <cstdint>


struct LoadTime {
  std::uint32_t hours;
  std::uint32_t minutes;
};
// Whole seconds since the start as the load block keeps them.
LoadTime load_time_words(std::uint64_t elapsed_s);
