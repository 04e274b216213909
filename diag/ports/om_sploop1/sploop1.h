// om_sploop1's reception and comparison of the looped-back block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

struct LoopCollect {
  std::uint32_t bytes = 0;  // collected in all
  int error = 0;            // a failed read's error number, else 0
};

// Collects up to size bytes from fd into rx in polls of 5 ms; ends when all
// came, at a failed read, or after 20 polls without new bytes (19 after the
// last bytes: about 100 ms of silence).
LoopCollect loop_collect(int fd, std::span<std::uint8_t> rx, std::size_t size);

// Index of the first byte where the blocks differ, or -1.
long loop_first_difference(std::span<const std::uint8_t> sent, std::span<const std::uint8_t> got, std::size_t size);
