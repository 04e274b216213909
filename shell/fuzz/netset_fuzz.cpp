// The network settings' texts: the hosts file rewritten with the logging
// host's line, the logging host read from its hosts line and a value read
// from its line of the interfaces file (each line as cfg_get_line hands it
// over: its first 30 characters), and an edited value cut after its first
// word.
//
// Input: the value, a line break, then the hosts file; its first line is
// also the line the two readers get.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "netset.h"

const char* opt_string = "SctT:";
char prog_name[32] = "ombrisca";

namespace {

// A field exactly as long as the callers' (kEditText), so a write past it is seen.
std::unique_ptr<char[]> edit_field() { return std::make_unique<char[]>(kEditText); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> parts = fuzzsupport::split(fuzzsupport::as_text(data, size), '\n', 2);
  const std::string& value = parts[0];
  const std::string hosts = parts.size() > 1 ? parts[1] : std::string();
  hosts_with_logging_host(hosts, value);

  std::vector<char> word(value.begin(), value.end());
  word.push_back('\0');
  cut_first_word(word.data());

  // cfg_get_line's line: 32 bytes, at most 30 characters, zeros after.
  std::array<char, 32> line{};
  const std::string first_line = hosts.substr(0, hosts.find('\n'));
  std::copy_n(first_line.begin(), std::min<std::size_t>(first_line.size(), 30), line.begin());
  for (const char* key : {"address", "netmask", "gateway"}) {
    auto field = edit_field();
    intf_value_of_line(line.data(), key, field.get());
  }
  std::array<char, 32> hosts_line = line;
  auto field = edit_field();
  logging_host_of_line(hosts_line.data(), field.get());
  return 0;
}
