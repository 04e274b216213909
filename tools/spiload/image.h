// spiload's image: 128 blocks of 2 KiB covering the loader's flash from 0 up
// to 0x40000, filled from an S-record file. Only the blocks the file
// touches are marked used; the rest of a used block stays 0xFF.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>

inline constexpr std::uint32_t kBlockSize = 2048;
inline constexpr int kImageBlocks = 128;
inline constexpr std::uint32_t kImageEnd = kBlockSize * kImageBlocks;  // 0x40000
// The longest line read from a file, without its line end.
inline constexpr std::size_t kSrecLineMax = 1063;

struct ImageBlock {
  std::array<std::uint8_t, kBlockSize> data;
  bool used;
};
using LoaderImage = std::array<ImageBlock, kImageBlocks>;

// Every byte 0xFF, no block used.
void image_clear(LoaderImage& image);

// Results of image_add_record.
inline constexpr int kPlaced = 0;          // placed, or nothing to place
inline constexpr int kOutOfRange = -1;     // start or end above 0x40000
inline constexpr int kRemainderBad = -2;   // the part past a boundary does not fit

// Puts the bytes of one record (addresses start up to end, exclusive) into
// their blocks and marks them used. A range of 0 or of 2400 bytes and more
// places nothing.
int image_add_record(LoaderImage& image, const std::uint8_t* data, std::uint32_t start, std::uint32_t end);

// Reads every line of an S-record file into the image. False when a line
// stops the load; reason then holds the usage stop's text
// ("srec failed w/ -4 0x1800 0x1810", "srec addrs out of range", ...).
bool image_load_file(LoaderImage& image, std::FILE* file, std::span<char> reason);
