// S-record input: one line as srec_parse_line reads it, and the input as a
// whole file loaded into spiload's image.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_support.h"
#include "image.h"
#include "srec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The line as the reader gets it: zero-terminated, cut at any zero byte.
  std::vector<char> line(data, data + size);
  line.push_back('\0');
  // Exactly the room the header promises, so a record that writes past it is seen.
  auto bytes = std::make_unique<std::uint8_t[]>(kSrecMaxData);
  std::uint32_t start = 0, end = 0;
  srec_parse_line(line.data(), bytes.get(), start, end);

  if (size == 0) return 0;
  static LoaderImage image;
  image_clear(image);
  std::vector<std::uint8_t> copy(data, data + size);
  std::FILE* file = fmemopen(copy.data(), copy.size(), "r");
  if (file == nullptr) return 0;
  char reason[64];
  image_load_file(image, file, reason);
  std::fclose(file);
  return 0;
}
