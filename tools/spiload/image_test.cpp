// spiload's image: where a record's bytes land, which blocks a file marks
// used, what stops a load, and files written by srec_cat placed byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "image.h"
#include "srec_fixture.h"

namespace {

// Lists used blocks in ascending order, so expected lists must be sorted too.
std::vector<int> used_blocks(const LoaderImage& image) {
  std::vector<int> out;
  for (int b = 0; b < kImageBlocks; ++b)
    if (image[b].used) out.push_back(b);
  return out;
}

std::uint8_t at(const LoaderImage& image, std::uint32_t address) {
  // 0x1803 maps to block 3, offset 3.
  return image[address / kBlockSize].data[address % kBlockSize];
}

TEST(ImageAddRecord, BytesLandInTheirBlocks) {
  struct Case {
    const char* what;
    std::uint32_t start, end;
    int result;
    std::vector<int> used;
  };
  const Case cases[] = {
      {"inside block 3", 0x1800, 0x1810, kPlaced, {3}},
      {"ends at a 2 KiB boundary", 0x17f0, 0x1800, kPlaced, {2}},
      {"crosses a boundary", 0x17f8, 0x1808, kPlaced, {2, 3}},
      {"ends at 0x40000", 0x3fff0, 0x40000, kPlaced, {127}},
      {"ends beyond 0x40000", 0x3fff0, 0x40001, kOutOfRange, {}},
      {"starts beyond 0x40000", 0x40001, 0x40001, kOutOfRange, {}},
      {"no bytes", 0x1800, 0x1800, kPlaced, {}},
  };
  std::uint8_t data[260];
  // Values 1 to 16 in the records used, so no placed byte can be mistaken for an untouched 0xFF.
  for (int i = 0; i < 260; ++i) data[i] = static_cast<std::uint8_t>(i + 1);
  for (const Case& c : cases) {
    LoaderImage image;
    // A local LoaderImage is uninitialised until image_clear fills it.
    image_clear(image);
    EXPECT_EQ(image_add_record(image, data, c.start, c.end), c.result) << c.what;
    EXPECT_EQ(used_blocks(image), c.used) << c.what;
    if (c.result != kPlaced) continue;
    // Every byte of the range is checked.
    for (std::uint32_t a = c.start; a < c.end; ++a) EXPECT_EQ(at(image, a), data[a - c.start]) << c.what;
    // The bytes around the record keep their 0xFF.
    if (c.start > 0) {
      EXPECT_EQ(at(image, c.start - 1), 0xff) << c.what;
    }
    if (c.end < kImageEnd) {
      EXPECT_EQ(at(image, c.end), 0xff) << c.what;
    }
  }
}

bool load_text(LoaderImage& image, const std::string& text, std::string& reason) {
  image_clear(image);
  // fmemopen lets image_load_file read the string as a file. The cast only satisfies its
  // signature; mode "r" does not write.
  std::FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  if (!f) return false;
  // image_load_file writes a reason only on failure, so a good load leaves "".
  char why[128] = "";
  bool ok = image_load_file(image, f, why);
  std::fclose(f);
  reason = why;
  return ok;
}

TEST(ImageLoadFile, WhatStopsALoad) {
  // Header, count and end records load, but image 0x1800 is the only data; the check below expects
  // only block 3 used.
  const std::string good = "S00600004844521B\nS107180001020304D6\nS503000AF2\nS9030000FC\n";
  // 10 record characters plus kSrecLineMax - 10 spaces give exactly kSrecLineMax characters. One
  // more space makes the line too long.
  const std::string padded = "S1030000FC" + std::string(kSrecLineMax - 10, ' ');
  struct Case {
    const char* what;
    std::string text;
    bool ok;
    const char* reason;
  };
  const Case cases[] = {
      {"header, data, count and end", good, true, ""},
      {"no line end at the end", "S107180001020304D6", true, ""},
      {"longest line", padded + "\n", true, ""},
      {"blank line", "S107180001020304D6\n\nS9030000FC\n", false, "srec failed w/ -2 0x0 0x0"},
      {"blank line after S9", good + "\n", false, "srec failed w/ -2 0x0 0x0"},
      {"checksum", "S107180001020304D7\n", false, "srec failed w/ -4 0x1800 0x1804"},
      {"count", "S1020000FD\n", false, "srec failed w/ -3 0x0 0x0"},
      {"line over the longest", padded + " \n", false, "srec failed w/ -2 0x0 0x0"},
      {"beyond 0x40000", "S3070003FFFF1234B1\n", false, "srec addrs out of range"},
  };
  for (const Case& c : cases) {
    LoaderImage image;
    std::string reason;
    EXPECT_EQ(load_text(image, c.text, reason), c.ok) << c.what;
    EXPECT_EQ(reason, c.reason) << c.what;
  }
  LoaderImage image;
  std::string reason;
  ASSERT_TRUE(load_text(image, good, reason));
  EXPECT_EQ(used_blocks(image), std::vector<int>{3});
  // 0x1803 holds the record's fourth data byte, 04.
  EXPECT_EQ(at(image, 0x1803), 4);
}

TEST(ImageLoadFile, SrecCatFilesPlaceTheBinary) {
  if (!srecfixture::srec_cat_available()) GTEST_SKIP() << "srec_cat not found: install the srecord package";
  struct Case {
    const char* what;
    std::uint32_t offset;
    int address_len;
    int block_size;
  };
  const Case cases[] = {
      {"S1 in blocks 3 to 5", 0x1800, 2, 16},
      {"S1, odd offset and length", 0x07f3, 2, 37},
      {"S2 across boundaries", 0x12345, 3, 32},
      {"S2 of 3-byte records", 0x20001, 3, 3},
      {"S3 ending at 0x40000", 0x3ec00, 4, 250},
  };
  // A 5 KiB binary spans at least three blocks at any offset.
  const std::vector<std::uint8_t> binary = srecfixture::test_binary(5 * 1024);
  for (const Case& c : cases) {
    std::string text = srecfixture::srec_cat_text(binary, c.offset, c.address_len, c.block_size);
    ASSERT_FALSE(text.empty()) << c.what;
    LoaderImage image;
    std::string reason;
    ASSERT_TRUE(load_text(image, text, reason)) << c.what << ": " << reason;
    for (std::size_t i = 0; i < binary.size(); ++i)
      ASSERT_EQ(at(image, c.offset + static_cast<std::uint32_t>(i)), binary[i]) << c.what << " byte " << i;
    std::vector<int> expect;
    // Covers the blocks of the first to the last byte. For example, 0x07f3 + 5120 - 1 = 0x1bf2
    // gives blocks 0 to 3.
    for (std::uint32_t b = c.offset / kBlockSize; b <= (c.offset + binary.size() - 1) / kBlockSize; ++b)
      expect.push_back(static_cast<int>(b));
    EXPECT_EQ(used_blocks(image), expect) << c.what;
  }
}

}  // namespace
