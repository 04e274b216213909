// Filling spiload's image from an S-record file (see image.h).
#include "image.h"

#include <cstring>

#include "srec.h"

void image_clear(LoaderImage& image) {
  for (ImageBlock& b : image) {
    b.data.fill(0xff);
    b.used = false;
  }
}

int image_add_record(LoaderImage& image, const std::uint8_t* data, std::uint32_t start, std::uint32_t end) {
  if (start > kImageEnd || end > kImageEnd) return kOutOfRange;
  if (end <= start) return kPlaced;
  const std::uint32_t length = end - start;
  if (length >= 2400) return kPlaced;

  const std::uint32_t block = start / kBlockSize;
  const std::uint32_t offset = start % kBlockSize;
  std::uint32_t first = length;
  std::uint32_t remainder = 0;
  if (end / kBlockSize > block) {
    first = kBlockSize - offset;
    remainder = end % kBlockSize;
  }
  if (remainder > 256 || first > kBlockSize - 1) return kRemainderBad;

  std::memcpy(image[block].data.data() + offset, data, first);
  image[block].used = true;
  // An end of exactly 0x40000 leaves no remainder: nothing is formed past
  // the last block.
  if (remainder > 0) {
    std::memcpy(image[block + 1].data.data(), data + first, remainder);
    image[block + 1].used = true;
  }
  return kPlaced;
}

bool image_load_file(LoaderImage& image, std::FILE* file, std::span<char> reason) {
  // Room for the longest line, its line end and the terminating zero.
  char line[kSrecLineMax + 2];
  std::uint8_t data[260];
  while (std::fgets(line, sizeof line, file)) {
    std::size_t n = std::strlen(line);
    bool complete = n > 0 && line[n - 1] == '\n';
    std::size_t text = complete ? n - 1 : n;
    std::uint32_t start = 0, end = 0;
    int result = kSrecBadChar;
    // A longer line is refused whole rather than read again from its middle.
    if (text <= kSrecLineMax && (complete || std::feof(file))) {
      std::memset(data, 0xff, sizeof data);
      result = srec_parse_line(line, data, start, end);
    }
    if (result < 0) {
      std::snprintf(reason.data(), reason.size(), "srec failed w/ %d 0x%x 0x%x", result, unsigned(start),
                    unsigned(end));
      return false;
    }
    int placed = image_add_record(image, data, start, end);
    if (placed == kOutOfRange) {
      std::snprintf(reason.data(), reason.size(), "srec addrs out of range");
      return false;
    }
    if (placed == kRemainderBad) {
      std::snprintf(reason.data(), reason.size(), "Remainder out of bounds");
      return false;
    }
  }
  return true;
}
