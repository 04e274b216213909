// om_load's bookkeeping.
#include "load.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>

LoadTime load_time_words(std::uint64_t elapsed_s) {
  return {static_cast<std::uint32_t>(elapsed_s / 3600), static_cast<std::uint32_t>((elapsed_s % 3600) / 60)};
}

bool load_go_on(const DataModule& dm) {
  // The shell and the sp1 worker write these words while we read them.
  const auto hours = std::atomic_ref<const std::uint32_t>(dm.load_hours).load(std::memory_order_relaxed);
  const auto stop = std::atomic_ref<const std::uint32_t>(dm.load_stop).load(std::memory_order_relaxed);
  return hours < LOAD_HOURS_LIMIT && stop != 1;
}

void load_detach_input() {
  int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  if (fd != 0) {
    dup2(fd, 0);
    close(fd);
  }
}
