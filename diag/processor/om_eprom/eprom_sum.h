// The boot ROM checksum: two passes over the device, each adding its bytes
// into a 16-bit sum up to and including the first zero byte.
#pragma once

#include <cstdint>
#include <span>

struct EpromPass {
  std::uint16_t sum;    // modulo 65536
  std::int32_t count;   // bytes added
};

enum class EpromStatus : std::uint8_t {
  done,                // both passes made (or the second skipped after an empty first)
  first_open_failed,
  second_open_failed,
  read_failed,         // a read of either pass failed
};

struct EpromResult {
  EpromStatus status;
  int error;           // the error number when status is not done
  EpromPass first;
  EpromPass second;
};

EpromResult eprom_checksum(const char* path);

// The texts of a result: the failure line (status not done), the checksum
// line and the verdict.
void eprom_failure_text(const EpromResult& r, std::span<char> out);
void eprom_checksum_text(const EpromResult& r, std::span<char> out);
void eprom_verdict_text(const EpromResult& r, std::span<char> out);
