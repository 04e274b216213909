/*
 * Builds, checks, reads and writes a fixed-size record that carries an IPv4 address, netmask and
 * gateway on a key device. dk_record_build fills the header, two big-endian floats, marker bytes
 * and the three addresses. It then stores a CRC-16 taken over bytes 2 onward in the first two
 * bytes, high byte first. dk_record_check recomputes that CRC and copies the addresses out only
 * when it matches. dk_read and dk_write first need dk_present to find a nonzero flag byte in the
 * presence device, then move the whole record with a single read or write on the key device.
 */
#include "om/datakey.h"

#include <bit>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr const char* datakey_present_path = "/dev/datakeypresent";
constexpr const char* datakey_path = "/dev/datakey";
// The key driver's request issued once before every write.
constexpr unsigned long datakey_write_request = 6;

// Each entry is its byte value after eight shift-and-xor steps with 0x8408, so crc16_step can
// handle a whole input byte with one lookup; the table is built at compile time.
constexpr std::array<std::uint16_t, 256> make_crc_table() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned n = 0; n < 256; ++n) {
    std::uint16_t c = static_cast<std::uint16_t>(n);
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? static_cast<std::uint16_t>((c >> 1) ^ 0x8408) : c >> 1;
    table[n] = c;
  }
  return table;
}
constexpr auto crc_table = make_crc_table();

constexpr std::array<std::uint8_t, 4> float_big_endian(float value) {
  std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  return {static_cast<std::uint8_t>(bits >> 24), static_cast<std::uint8_t>(bits >> 16),
          static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits)};
}

// A network-order address keeps its bytes as they lie in memory.
std::array<std::uint8_t, 4> address_bytes(std::uint32_t network_order) {
  std::array<std::uint8_t, 4> bytes{};
  std::memcpy(bytes.data(), &network_order, bytes.size());
  return bytes;
}

// This is the inverse of address_bytes: the four bytes go back into the word unchanged, so a
// network-order address comes back as it went in.
std::uint32_t address_word(const std::array<std::uint8_t, 4>& bytes) {
  std::uint32_t word = 0;
  std::memcpy(&word, bytes.data(), bytes.size());
  return word;
}

// The span covers the record's own storage, so dk_crc's offsets are the offsets of the record's
// bytes as they are written to and read from the device.
std::span<const std::uint8_t, DK_RECORD_SIZE> record_bytes(const DatakeyRecord& record) {
  return std::span<const std::uint8_t, DK_RECORD_SIZE>(
      reinterpret_cast<const std::uint8_t*>(&record), DK_RECORD_SIZE);
}

}  // namespace

// The low byte of the running value is xored with the input byte to pick a table entry, and the
// rest of the value is shifted down by eight bits and xored in.
std::uint16_t crc16_step(std::uint16_t crc, std::uint8_t byte) {
  return static_cast<std::uint16_t>((crc >> 8) ^ crc_table[(crc ^ byte) & 0xff]);
}

std::uint16_t dk_crc(std::span<const std::uint8_t, DK_RECORD_SIZE> record) {
  std::uint16_t crc = 0xffff;
  // Starting at byte 2 leaves out the two bytes that hold the CRC. The CRC can therefore be
  // computed before it is stored, and recomputed over a stored record without clearing them first.
  for (std::size_t k = 2; k < DK_RECORD_SIZE; ++k) crc = crc16_step(crc, record[k]);
  return crc;
}

std::uint16_t dk_crc(const DatakeyRecord& record) { return dk_crc(record_bytes(record)); }

DatakeyRecord dk_record_build(std::uint32_t address, std::uint32_t netmask, std::uint32_t gateway) {
  DatakeyRecord record{};
  record.hdr_a = 3;
  record.hdr_b = 2;
  record.value_a = float_big_endian(dk_value_a);
  record.value_b = float_big_endian(dk_value_b);
  record.word_a = {0xff, 0xff};
  record.word_b = {0xff, 0xff};
  record.ip_address = address_bytes(address);
  record.netmask = address_bytes(netmask);
  record.gateway = address_bytes(gateway);
  record.end_mark = 0xff;
  // Every covered field is set before this point; the CRC bytes are still zero, but they are
  // outside the sum.
  std::uint16_t crc = dk_crc(record);
  record.crc = {static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc)};
  return record;
}

int dk_record_check(const DatakeyRecord& record, std::uint32_t* address, std::uint32_t* netmask,
                    std::uint32_t* gateway) {
  // The stored CRC is read high byte first, matching how dk_record_build writes it.
  std::uint16_t stored = static_cast<std::uint16_t>((record.crc[0] << 8) | record.crc[1]);
  // On a mismatch the three outputs are left as they were.
  if (dk_crc(record) != stored) return -1;
  *address = address_word(record.ip_address);
  *netmask = address_word(record.netmask);
  *gateway = address_word(record.gateway);
  return 0;
}

int dk_present() {
  int fd = open(datakey_present_path, O_RDONLY);
  if (fd < 0) return -1;
  std::uint8_t flag = 0;
  // A failed or empty read leaves the flag at zero, so the key counts as absent.
  if (read(fd, &flag, 1) != 1) flag = 0;
  close(fd);
  return flag != 0 ? 0 : -1;
}

int dk_read(std::uint32_t* address, std::uint32_t* netmask, std::uint32_t* gateway) {
  if (dk_present() != 0) return -1;
  int fd = open(datakey_path, O_RDWR);
  if (fd < 0) return -1;
  DatakeyRecord record{};
  // A short read leaves the rest zero, and the CRC then tells.
  if (read(fd, &record, sizeof record) < 0) record = DatakeyRecord{};
  close(fd);
  return dk_record_check(record, address, netmask, gateway);
}

int dk_write(const std::uint32_t* address, const std::uint32_t* netmask,
             const std::uint32_t* gateway) {
  if (dk_present() != 0) return -1;
  int fd = open(datakey_path, O_RDWR);
  if (fd < 0) return -1;
  DatakeyRecord record = dk_record_build(*address, *netmask, *gateway);
  ioctl(fd, datakey_write_request, 0);  // its answer is not looked at
  ssize_t written = write(fd, &record, sizeof record);
  close(fd);
  // A partial write counts as a failure, the same as a failed one.
  return written == static_cast<ssize_t>(sizeof record) ? 0 : -1;
}
