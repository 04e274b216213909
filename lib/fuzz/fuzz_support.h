// Helpers the fuzz targets share: an input cut into parts, and the ways a
// target hands bytes to code that reads a descriptor (standard input, a
// socket pair) as the programs' own tests do. Nothing here touches the
// machine's files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fuzzsupport {

// The input as text (it may hold zero bytes).
inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input cut at every separator; n parts at most, the last one keeps the
// rest (separators included). An input without a separator is one part.
std::vector<std::string> split(std::string_view input, char separator, std::size_t n = 0);

// Descriptor 0 becomes a pipe that holds bytes and then ends: a reader gets
// them and then end of file, never a wait.
void stdin_from(std::string_view bytes);

// Descriptor 1 goes nowhere (once), so that screens and printed lines of the
// code under test do not flood the fuzzer's output.
void stdout_discard();

// A connected socket pair of the given type (SOCK_STREAM, SOCK_SEQPACKET):
// the far end has sent each of `messages` and shut its sending side, so the
// returned end reads them and then end of file; whatever the code under test
// sends goes to the far end, which is closed with the returned end by
// close_pair. -1 when the pair cannot be made.
struct SocketPair {
  int near = -1;
  int far = -1;
};
SocketPair socket_pair_with(int type, std::span<const std::string> messages);
void close_pair(SocketPair& pair);

// Library calls that arm and clear the interval timer (os_alarm_set,
// os_alarm_delete) also stop libFuzzer's own, which catches a hanging input:
// save before such calls, restore after them to set it going again.
void fuzzer_timer_save();
void fuzzer_timer_restore();

}  // namespace fuzzsupport
