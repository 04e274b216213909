// The network-settings record on the datakey and its CRC-16.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr std::size_t DK_RECORD_SIZE = 64;

// 64 bytes at the start of the key. Multi-byte fields are big-endian on the key
// whatever the processor, so every field is kept as bytes; the addresses are in
// network byte order (first octet first).
struct DatakeyRecord {
  std::array<std::uint8_t, 2> crc;         // CRC of bytes 2..63
  std::uint8_t hdr_a;                      // 3
  std::uint8_t hdr_b;                      // 2
  std::array<std::uint8_t, 4> value_a;     // IEEE single, latitude-like constant
  std::array<std::uint8_t, 4> value_b;     // IEEE single, longitude-like constant
  std::array<std::uint8_t, 2> word_a;      // 0xFFFF
  std::array<std::uint8_t, 2> word_b;      // 0xFFFF
  std::array<std::uint8_t, 4> ip_address;  // network byte order
  std::array<std::uint8_t, 4> netmask;
  std::array<std::uint8_t, 4> gateway;
  std::uint8_t end_mark;                   // 0xFF
  std::array<std::uint8_t, 35> reserved;   // zero
};
static_assert(sizeof(DatakeyRecord) == DK_RECORD_SIZE);
static_assert(offsetof(DatakeyRecord, crc) == 0);
static_assert(offsetof(DatakeyRecord, hdr_a) == 2);
static_assert(offsetof(DatakeyRecord, hdr_b) == 3);
static_assert(offsetof(DatakeyRecord, value_a) == 4);
static_assert(offsetof(DatakeyRecord, value_b) == 8);
static_assert(offsetof(DatakeyRecord, word_a) == 12);
static_assert(offsetof(DatakeyRecord, word_b) == 14);
static_assert(offsetof(DatakeyRecord, ip_address) == 16);
static_assert(offsetof(DatakeyRecord, netmask) == 20);
static_assert(offsetof(DatakeyRecord, gateway) == 24);
static_assert(offsetof(DatakeyRecord, end_mark) == 28);
static_assert(offsetof(DatakeyRecord, reserved) == 29);

// The two constants every record carries (nothing reads them back).
inline constexpr float dk_value_a = 37.5f;
inline constexpr float dk_value_b = -122.25f;

// CRC-16/MCRF4XX: reflected polynomial 0x8408, initial 0xFFFF, no final XOR.
std::uint16_t crc16_step(std::uint16_t crc, std::uint8_t byte);
// The CRC of bytes 2..63 of a record.
std::uint16_t dk_crc(std::span<const std::uint8_t, DK_RECORD_SIZE> record);
std::uint16_t dk_crc(const DatakeyRecord& record);

// Builds the record for the three addresses (network byte order), CRC included.
DatakeyRecord dk_record_build(std::uint32_t address, std::uint32_t netmask, std::uint32_t gateway);
// 0 and the three addresses when the record's CRC is good; -1 (outputs
// untouched) otherwise.
int dk_record_check(const DatakeyRecord& record, std::uint32_t* address, std::uint32_t* netmask,
                    std::uint32_t* gateway);

// 0 when a key is inserted, -1 otherwise.
int dk_present();
// 0 with the addresses of a record with a good CRC, else -1 (outputs untouched).
int dk_read(std::uint32_t* address, std::uint32_t* netmask, std::uint32_t* gateway);
// 0 when the whole record was written to the key; -1 when no key is present,
// the device does not open, or the write fails or falls short.
int dk_write(const std::uint32_t* address, const std::uint32_t* netmask,
             const std::uint32_t* gateway);
