// The load test's message and the serial load channels.
#include "om/loadtest.h"

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <unistd.h>

// Every byte is nonzero, so strlen gives LOOP_TEST_MESSAGE_LEN; the split literals keep a hex
// escape from swallowing a following letter such as 'b'.
const char loop_test_message[LOOP_TEST_MESSAGE_LEN + 1] =
    ">The quick\xf7\xfe"
    "brow\xbe"
    "n_fox jumps }over the~|azy dog?\xfe";
// The literal must fill the array exactly, terminator included; a byte more or less fails the
// build.
static_assert(sizeof(loop_test_message) == LOOP_TEST_MESSAGE_LEN + 1);

// The size is clamped to the block; below dump level 2 bytes cycle through the 95 printable
// characters 0x20 to 0x7e, so byte 95 is 0x20 again, otherwise every byte is 'Z'.
void loop_block_fill(std::span<std::uint8_t> block, std::size_t size, std::uint8_t dump_level) {
  size = std::min(size, block.size());
  for (std::size_t i = 0; i < size; ++i)
    block[i] = dump_level > 1 ? std::uint8_t{'Z'} : static_cast<std::uint8_t>(0x20 + i % 95);
}

std::size_t loop_block_size(std::uint32_t requested) { return std::min<std::uint32_t>(requested, 512); }

// Every row whose substring occurs in the name adds its channel bit, so one name can select
// several channels.
std::uint32_t load_channel_mask(std::string_view device) {
  std::uint32_t mask = 0;
  for (const LoadChannelRow& row : load_channel_table)
    if (device.find(row.substring) != std::string_view::npos) mask |= 1u << row.channel;
  return mask;
}

namespace {

// The shell reads these words while the worker writes them; a whole-word
// store keeps the reader from seeing half of one.
template <typename Step>
void for_channels(std::array<std::uint32_t, LOAD_CHANNELS>& words, std::string_view device, Step step) {
  const std::uint32_t mask = load_channel_mask(device);
  for (std::size_t channel = 0; channel < LOAD_CHANNELS; ++channel) {
    if ((mask & (1u << channel)) == 0) continue;
    std::atomic_ref<std::uint32_t> word(words[channel]);
    word.store(step(word.load(std::memory_order_relaxed)), std::memory_order_relaxed);
  }
}

}  // namespace

void load_errors_clear(DataModule& dm, std::string_view device) {
  for_channels(dm.load_errors, device, [](std::uint32_t) { return 0u; });
}

void load_errors_add(DataModule& dm, std::string_view device) {
  for_channels(dm.load_errors, device, [](std::uint32_t v) { return v + 1; });
}

void load_running_clear(DataModule& dm, std::string_view device) {
  for_channels(dm.load_running, device, [](std::uint32_t) { return 0u; });
}

void load_detach_input() {
  // dup2 gives fd 0 without the close-on-exec flag, so standard input stays /dev/null across exec;
  // if open fails, standard input is left as it was.
  int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  if (fd != 0) {
    dup2(fd, 0);
    close(fd);
  }
}

bool load_stop_asked(const DataModule& dm) {
  // The shell writes the word while we read it.
  return std::atomic_ref<std::uint32_t>(const_cast<std::uint32_t&>(dm.load_stop)).load(std::memory_order_relaxed) == 1;
}

bool load_go_on(const DataModule& dm) {
  const auto hours = std::atomic_ref<std::uint32_t>(const_cast<std::uint32_t&>(dm.load_hours)).load(std::memory_order_relaxed);
  return hours < LOAD_HOURS_LIMIT && !load_stop_asked(dm);
}
