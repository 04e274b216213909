// The datakey test pattern's comparison.
#include "om/dk_pattern.h"

#include <algorithm>

std::size_t dk_pattern_differences(std::span<const std::uint8_t> got) {
  const std::size_t delivered = std::min(got.size(), DK_PATTERN_SIZE);
  // Each byte a short input lacks counts as one difference; bytes past the pattern's length are
  // ignored.
  std::size_t differ = DK_PATTERN_SIZE - delivered;
  for (std::size_t i = 0; i < delivered; ++i)
    if (got[i] != dk_test_pattern[i]) ++differ;
  return differ;
}
