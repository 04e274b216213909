// The load test's message and the serial load channels.
#include "om/loadtest.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <syslog.h>

#include "om/testframe.h"

const char loop_test_message[LOOP_TEST_MESSAGE_LEN + 1] =
    ">The quick\xf7\xfe"
    "brow\xbe"
    "n_fox jumps }over the~|azy dog?\xfe";
static_assert(sizeof(loop_test_message) == LOOP_TEST_MESSAGE_LEN + 1);

void loop_block_fill(std::span<std::uint8_t> block, std::size_t size, std::uint8_t dump_level) {
  size = std::min(size, block.size());
  for (std::size_t i = 0; i < size; ++i)
    block[i] = dump_level > 1 ? std::uint8_t{'Z'} : static_cast<std::uint8_t>(0x20 + i % 95);
}

std::size_t loop_block_size(std::uint32_t requested) { return std::min<std::uint32_t>(requested, 512); }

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

volatile std::sig_atomic_t port_guard_ticks = 0;

namespace {
std::uint32_t guard_alarm = 0;
}  // namespace

void port_guard_arm() { os_alarm_set(&guard_alarm, 0, PORT_GUARD_PERIOD); }

void port_guard_disarm() { os_alarm_delete(guard_alarm); }

int port_guard_report() {
  const int ticks = port_guard_ticks;
  port_guard_ticks = 0;
  for (int i = 0; i < ticks; ++i) {
    std::snprintf(msg_buf.data(), msg_buf.size(), "%-35s", "Fail: Port data");
    syslog(LOG_INFO, "%s", msg_buf.data());
  }
  return ticks;
}

void loop_report_pass(const char* device) {
  syslog(LOG_INFO, "<LI> 12 %s loop wrote 512 read 512 errors 0,0,0", device);
}

void loop_report_fail(const char* device) {
  syslog(LOG_INFO, "<LI> 12 %s loop wrote 512 read 0 errors 0,512,0", device);
}
