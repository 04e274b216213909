// om_load's bookkeeping.
#include "load.h"

// 3725 s gives 1 hour and 2 minutes; leftover seconds are dropped.
LoadTime load_time_words(std::uint64_t elapsed_s) {
  return {static_cast<std::uint32_t>(elapsed_s / 3600), static_cast<std::uint32_t>((elapsed_s % 3600) / 60)};
}
