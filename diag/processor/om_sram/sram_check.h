// The SRAM test's steps: the file system it fills, the fill with the
// 500-byte pattern block, the read-back and the texts of their results.
#pragma once

#include <array>
#include <cstdint>
#include <span>

inline constexpr std::uint32_t SRAM_BLOCK = 500;

// Byte i of the block is i modulo 256, so file byte n holds (n mod 500) mod 256.
constexpr std::array<std::uint8_t, SRAM_BLOCK> sram_pattern_make() {
  std::array<std::uint8_t, SRAM_BLOCK> p{};
  for (std::uint32_t i = 0; i < SRAM_BLOCK; ++i) p[i] = static_cast<std::uint8_t>(i % 256);
  return p;
}
inline constexpr std::array<std::uint8_t, SRAM_BLOCK> sram_pattern = sram_pattern_make();

// The file system under test, figures in 64 bits (a controller's long would
// wrap on a file system of 2 GiB or more).
struct SramFs {
  int error;          // 0, or the error number of the last query that failed
  const char* dir;    // the file system found (its mount point)
  const char* file;   // the test file on it
  std::int64_t total; // blocks x block size
  std::int64_t free;  // free blocks x block size
  std::int64_t limit; // free - block size: the fill stays below it
};

// Queries `primary` (test file primary_file), else `fallback` (fallback_file).
SramFs sram_find_fs(const char* primary, const char* primary_file, const char* fallback,
                    const char* fallback_file);

// Writes pattern blocks while the next one would still end below the limit:
// the file ends as the largest multiple of 500 strictly below it. Returns 0,
// or the error number of the write that failed (the fill stops there).
// written: the bytes counted as written.
int sram_fill(int fd, std::int64_t limit, std::int64_t* written);

enum class SramVerdict : std::uint8_t {
  done,         // end of file or the limit reached, every byte read matched
  read_failed,  // a read reported an error
  mismatch,     // a byte read back differs from the pattern
};

struct SramCheck {
  SramVerdict verdict;
  std::int64_t verified;  // bytes matched; for a mismatch, the bad byte's file offset
  int error;              // read_failed: the error number
  int value;              // mismatch: the byte read (0-255)
  int index;              // mismatch: its index within the 500-byte block read
};

// Reads the file back in 500-byte blocks up to end of file or the limit.
SramCheck sram_verify(int fd, std::int64_t limit);

enum class SramOutcome : std::uint8_t {
  pass,          // bytes were written, and every one was read back intact
  write_failed,  // a write failed (its text was shown at the time)
  check_failed,  // the read-back failed or differed (likewise)
  no_room,       // nothing could be written below the limit: nothing tested
  short_read,    // the read-back ended before every byte written was seen
};

// The test's verdict from the fill and the read-back.
SramOutcome sram_outcome(int write_error, std::int64_t written, const SramCheck& check);

// "Fail: No room on %s: %lld bytes free" (no_room) or "Fail: Verified %lld of
// %lld bytes" (short_read); empty for the others.
void sram_outcome_text(SramOutcome outcome, const SramFs& fs, std::int64_t written, const SramCheck& check,
                       std::span<char> out);

// "Fail: error reading file: %d %d" or "Fail: validation file: %d %d %d";
// empty for done.
void sram_check_text(const SramCheck& check, std::span<char> out);
