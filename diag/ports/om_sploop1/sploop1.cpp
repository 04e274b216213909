// om_sploop1's reception and comparison of the looped-back block.
#include "sploop1.h"

#include <poll.h>

#include "om/os.h"

namespace {
// Each poll waits at most 5 ms. An empty poll therefore costs at most 5 ms, and the silence limit
// below is counted in such polls.
constexpr int kPollMs = 5;
constexpr int kSilentPolls = 20;
}  // namespace

LoopCollect loop_collect(int fd, std::span<std::uint8_t> rx, std::size_t size) {
  LoopCollect c;
  // The size is clamped so that reads never run past rx. For example, a size of 600 into a
  // 512-byte buffer collects at most 512.
  if (size > rx.size()) size = rx.size();
  int silent = 0;
  while (c.bytes < size && silent < kSilentPolls) {
    pollfd p{fd, POLLIN | POLLPRI, 0};
    if (poll(&p, 1, kPollMs) > 0 && (p.revents & (POLLIN | POLLPRI)) != 0) {
      // Only the bytes still missing are asked for, so the total never passes size; os_read
      // replaces count with what it took.
      std::uint32_t count = static_cast<std::uint32_t>(size - c.bytes);
      if (int e = os_read(fd, rx.data() + c.bytes, &count); e != 0) {
        c.error = e;
        break;
      }
      // A ready poll whose read yields nothing does not reset silent, so such a port still ends
      // the loop after 20 passes.
      if (count > 0) {
        c.bytes += count;
        silent = 0;
      }
    }
    ++silent;
  }
  return c;
}

// The loop stops at the shortest of size and the two spans, so only the overlap is compared; a
// size of 0 gives -1.
long loop_first_difference(std::span<const std::uint8_t> sent, std::span<const std::uint8_t> got, std::size_t size) {
  for (std::size_t i = 0; i < size && i < sent.size() && i < got.size(); ++i)
    if (sent[i] != got[i]) return static_cast<long>(i);
  return -1;
}
