// The install medium's entries: each name of a listing drawn as the
// browser's line, and each path recognised as a package by its marks.
//
// Input: names, each ended by a line break (a name on the medium may hold
// any byte but '/' and zero; the line break stands in for the end).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "medium.h"

const char* opt_string = "SctT:";
char prog_name[32] = "ombrisca";

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int number = 0;
  for (const std::string& name : fuzzsupport::split(fuzzsupport::as_text(data, size), '\n')) {
    // The browser's line buffer.
    std::array<char, 64> line{};
    ++number;
    browse_line(number % 7 + 1, name, (number & 1) != 0, line);
    package_kind(std::string(medium_package_dir) + "/" + name);
  }
  return 0;
}
