// The stress tester's SPI helpers and its SPI device worker (datakey,
// EEPROM, and the echo check of the manufacturer and reserved devices).
#pragma once

#include <cstdint>

// One field-I/O request over SPI: the command and data, a check byte, one
// transfer; the reply (address, control, reply code, data) found by its
// marker. Commands without a known reply length ('3', '8', '9', ...) and
// requests too long for the 128-byte transfer are refused without a
// transfer. 0 with a reply, else 1.
int fio_spi_transact(const std::uint8_t* req, std::uint16_t req_len, std::uint8_t* reply,
                     std::uint16_t reply_len, int fd);
// The reply length over SPI (reply code through check byte), 0 when refused.
int fio_spi_reply_len(std::uint8_t command);

// Sends the 20 bytes of buf in one transfer, the received 20 into rx; 1 when
// they came back unchanged, else 0.
int spi_echo_transfer(const std::uint8_t* buf, int, int, std::uint8_t* rx, int fd);

// Opens path, waits up to 14 ms for it to be readable and reads n bytes
// (at most 256) from its start: read_count of record rec on n bytes, error2
// on fewer, error1 when it does not open.
void device_read_check(int rec, const char* path, std::uint8_t* unused, int n);

// The SPI device worker (type 'S') for kind 1 (datakey), 2 (EEPROM), 4
// (/dev/reserved echo) or 8 (/dev/manufacturer echo). The record's port
// word holds the kind from the claim on.
int start_spi_device(int pid_in, int kind);
