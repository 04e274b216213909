// spistat: asks the boot loader behind an SPI node for its status byte.
//   usage: spistat -d spidev -c cputype [-s hz]
//   -d  spidev node (required)   -c  fio, fp or spi   -s  clock in Hz
// Prints "Status N" and exits 0, or "Status -1" and 1 when the loader does
// not answer even after an align.
#pragma once

#include <cstdint>

#include "loader_link.h"

// The pause after each packet; a field-I/O processor takes four times as
// long, an SPI loader a quarter.
inline constexpr std::uint32_t kStatStepDelayUs = 100000;
inline constexpr std::uint32_t kStatSpeedHz = 100000;

// The status byte (0-255), or -1 when the poll's answer carries no ACK or
// the status would lie past its end.
int loader_status_query(LoaderLink& link, std::uint32_t speed);
// The status byte in a poll's answer of n bytes: five bytes after the ACK,
// or -1 as above.
int loader_status_answer(const std::uint8_t* rx, std::size_t n);
