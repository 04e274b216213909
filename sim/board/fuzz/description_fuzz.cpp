// Board description lines, each applied to the default board as --set and
// a --board file apply them.
//
// Input: lines of a description. Two kinds of input are left alone: a
// "path:" content reads a file of the machine the board runs on, which is
// no target's to read; and an input over 256 bytes, since each content may
// ask for 64 MiB and a description is a few short lines.
#include <cstdint>
#include <string>
#include <string_view>

#include "board.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzzsupport::as_text(data, size);
  if (size > 256 || input.find("path:") != std::string_view::npos) return 0;
  board::Description d = board::default_description();
  for (const std::string& line : fuzzsupport::split(input, '\n')) {
    std::string error;
    if (!board::apply_line(d, line, error)) break;
  }
  return 0;
}
