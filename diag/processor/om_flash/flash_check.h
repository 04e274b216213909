// The flash test's file: 512 blocks of the bytes 0 to 255, written in one run
// and verified in the next, after a power cycle.
#pragma once

#include <cstdint>
#include <span>

inline constexpr std::uint32_t FLASH_BLOCK = 256;
inline constexpr std::uint32_t FLASH_BLOCKS = 512;
inline constexpr std::uint32_t FLASH_FILE_SIZE = FLASH_BLOCK * FLASH_BLOCKS;  // 0x20000

enum class FlashVerdict : std::uint8_t {
  match,    // every block read in full and in order
  error,    // a byte differs
  shorter,  // a read failed or fell short
};

// Verifies the file block by block through buf (256 bytes).
FlashVerdict flash_verify(int fd, std::span<char, FLASH_BLOCK> buf);

// Fills buf with 0 to 255 and writes it 512 times: 0, or the error number of
// the first write that failed.
int flash_write(int fd, std::span<char, FLASH_BLOCK> buf);

// The verdict as the panel shows it at column 30 of row 6 ("MATCH") and as
// it is printed and logged ("Pass: Flash Test File MATCH").
const char* flash_verdict_word(FlashVerdict v);
const char* flash_verdict_line(FlashVerdict v);
