// spiload: loads an S-record file into the flash of a boot loader behind an
// SPI node, or verifies that the flash holds it.
//   usage: spiload -d spidev -f file -c cputype [-s hz] [-v]
//   -d  spidev node (required)   -f  S-record file   -c  fio, fp or spi
//   -s  clock in Hz (100000)     -v  verify instead of write
// Writes (or verifies) only the 2 KiB blocks the file touches, blocks 1 to
// 127 first with one retry after an align, block 0 (the reset vectors) last
// and once. Exit 0 when all went through, 1 after the failing block's line.
#pragma once

#include <cstdint>

#include "image.h"
#include "loader_link.h"

// The pause after each packet (a twentieth for an SPI loader); erase,
// program and program-vectors wait twice as long before their poll.
inline constexpr std::uint32_t kLoadStepDelayUs = 200000;
inline constexpr std::uint32_t kLoadSpeedHz = 100000;
// The longest -f path taken.
inline constexpr std::size_t kFilePathMax = 256;

// Step codes of loader_write_block and loader_verify_block.
inline constexpr int kSetAddressNak = -1;
inline constexpr int kWriteChunkNak = -2;
inline constexpr int kResetPointerNak = -3;
inline constexpr int kBufferReadNak = -4;
inline constexpr int kBufferMismatch = -5;
inline constexpr int kEraseNak = -6;
inline constexpr int kProgramNak = -7;
inline constexpr int kSecondSetAddressNak = -8;
inline constexpr int kReadChunkNak = -9;
inline constexpr int kReadMismatch = -10;
inline constexpr int kPowerFailing = -17;

// Writes one block and reads it back. Block 0 is read back from the
// loader's page buffer and programmed with the vectors command, unless the
// byte read from powerdown_fd says the power is failing.
int loader_write_block(LoaderLink& link, int block, const ImageBlock& image_block, std::uint32_t speed,
                       int powerdown_fd);
// Reads one block back and compares it with the image.
int loader_verify_block(LoaderLink& link, int block, const ImageBlock& image_block, std::uint32_t speed);
// Sends the 'j' sub-command with the block's address; nothing calls it.
int loader_block_j(LoaderLink& link, int block, std::uint32_t speed);
// The usage stop: "<reason>" and the usage lines on standard output, exit 1.
[[noreturn]] void loader_usage(const char* reason);
