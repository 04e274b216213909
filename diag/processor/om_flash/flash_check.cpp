/*
 * Writes and checks the flash test file. flash_write fills one 256-byte buffer with 0 to 255 and
 * writes it 512 times. flash_verify reads the file back block by block and stops at the first
 * short read or differing byte. The two text functions name each verdict, one for the panel and
 * one for the log.
 */
#include "flash_check.h"

#include "om/os.h"

FlashVerdict flash_verify(int fd, std::span<char, FLASH_BLOCK> buf) {
  for (std::uint32_t block = 0; block < FLASH_BLOCKS; ++block) {
    std::uint32_t count = FLASH_BLOCK;
    // A failed read and one that returns fewer than 256 bytes count alike as shorter. A file of
    // 200 blocks gets that verdict when it reads block 200.
    if (os_read(fd, buf.data(), &count) != 0 || count != FLASH_BLOCK) return FlashVerdict::shorter;
    for (std::uint32_t i = 0; i < FLASH_BLOCK; ++i)
      if (static_cast<std::uint8_t>(buf[i]) != i) return FlashVerdict::error;
  }
  return FlashVerdict::match;
}

int flash_write(int fd, std::span<char, FLASH_BLOCK> buf) {
  for (std::uint32_t i = 0; i < FLASH_BLOCK; ++i) buf[i] = static_cast<char>(i);
  for (std::uint32_t block = 0; block < FLASH_BLOCKS; ++block)
    if (int error = os_write(fd, buf.data(), FLASH_BLOCK); error != 0) return error;
  return 0;
}

const char* flash_verdict_word(FlashVerdict v) {
  switch (v) {
    case FlashVerdict::match: return "MATCH";
    case FlashVerdict::error: return "ERROR";
    case FlashVerdict::shorter: return "SHORT";
  }
  return "";
}

const char* flash_verdict_line(FlashVerdict v) {
  switch (v) {
    case FlashVerdict::match: return "Pass: Flash Test File MATCH";
    case FlashVerdict::error: return "Fail: Flash Test File ERROR";
    case FlashVerdict::shorter: return "Fail: Flash Test File SHORT";
  }
  return "";
}
