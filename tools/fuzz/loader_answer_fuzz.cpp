// The boot loader's poll answers as spiload and spistat judge them: the
// acknowledgement rule and the status byte behind it. The input is one
// answer, at most a transfer long.
#include <cstdint>
#include <memory>

#include "loader_link.h"
#include "spistat/spistat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxTransfer) return 0;
  // A copy of exactly the answer's length, so a read past it is seen.
  auto rx = std::make_unique<std::uint8_t[]>(size);
  for (std::size_t i = 0; i < size; ++i) rx[i] = data[i];
  loader_acked(rx.get(), size);
  loader_status_answer(rx.get(), size);
  return 0;
}
