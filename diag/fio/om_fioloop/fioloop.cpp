/*
 * Holds the frame shape of each known module type and the parts of the loopback test that do not
 * touch the link. One part fixes up and compares a row's input bytes; the others format the output
 * and input labels, the failure texts and the SPI port entry's name. main looks up the shape by
 * the type byte the module reports. For each map row it then passes the reply's data bytes to
 * fioloop_check and each mismatch found to fioloop_failure_text.
 */
#include "fioloop.h"

#include <cstdio>
#include <cstring>

namespace {

// The rows of fio_map_t38 for output bytes 0 to 13: the loopback cable has
// none for bytes 14 and 15.
constexpr std::uint8_t kT38Rows = 101;

// Fields in order: type, output frame length, input reply length, input bytes compared, fix-ups,
// map rows used, map and label. Type 2, for example, sends 29-byte frames and compares 15 input
// bytes.
const FioFrameShape kShapes[] = {
    {FIO_TYPE_2070_2A, 19, 22, 8, FIO_FIX_SPI, 64, fio_map_direct.data(), "2070-2A"},
    {FIO_TYPE_2070_8, 29, 22, 15, FIO_FIX_SPI, 102, fio_map_2070_8.data(), "2070-8 FIO"},
    {FIO_TYPE_T38, 35, 24, 14, FIO_FIX_SPI, kT38Rows, fio_map_t38.data(), "FIO-T38ATC"},
    {FIO_TYPE_T38D, 35, 24, 14, FIO_FIX_SPI | FIO_FIX_BIT4_0_2, 112, fio_map_t38d.data(), "ATCFIO-T38D"},
    {FIO_TYPE_T37, 35, 24, 14, FIO_FIX_BYTE8_ZERO, 64, fio_map_direct.data(), "FIO-T37ATC"},
};

}  // namespace

const FioFrameShape* fioloop_shape(std::uint8_t type) {
  // A linear search returns the first matching entry; an unknown type gives null, which main
  // reports as an unrecognized module type.
  for (const FioFrameShape& s : kShapes)
    if (s.type == type) return &s;
  return nullptr;
}

std::size_t fioloop_check(const FioFrameShape& shape, std::uint32_t spi, const FioLoopMapRow& row,
                          std::uint8_t* inputs, std::span<LoopMismatch> out) {
  // The fix-ups rewrite inputs in place before any comparison, so each value reported is the
  // corrected byte.
  fio_fix_inputs(shape.fixups, spi, inputs);
  std::size_t n = 0;
  for (std::uint8_t i = 0; i < shape.inputs_compared; ++i) {
    const FioInputCheck c = fio_check_input_byte(row, i, inputs[i]);
    // Once out is full, later mismatches are dropped while the loop runs on, so n never exceeds
    // out.size().
    if (c.kind == FioInputFault::none || n >= out.size()) continue;
    const LoopFailure kind = c.kind == FioInputFault::first_input    ? LoopFailure::first_input
                             : c.kind == FioInputFault::second_input ? LoopFailure::second_input
                                                                     : LoopFailure::unexpected;
    out[n++] = LoopMismatch{kind, c.byte, c.value};
  }
  return n;
}

void fioloop_io_text(std::uint8_t byte, std::uint8_t bit, std::span<char> out) {
  // The byte is shown from 1, so byte 12 and bit 8 give "13-8  ".
  snprintf(out.data(), out.size(), "%2d-%d  ", byte + 1, bit);
}

void fioloop_failure_text(const LoopMismatch& m, std::size_t row, std::uint8_t terminal,
                          std::span<char> out) {
  const int i = m.byte, v = m.value, r = static_cast<int>(row);
  switch (m.kind) {
    case LoopFailure::first_input:
      // Of the panel texts, only the second-input and unexpected ones carry the row number.
      snprintf(out.data(), out.size(),
               terminal ? "In 1 Mismatch: byte %d/0x%x " : "Input 1 Mismatch: byte %d/0x%x ", i, v);
      break;
    case LoopFailure::second_input:
      if (terminal)
        snprintf(out.data(), out.size(), "In 2 Mismatch: byte %d/0x%x ", i, v);
      else
        snprintf(out.data(), out.size(), "Input 2 Mismatch: byte %d/0x%x %d ", i, v, r);
      break;
    case LoopFailure::unexpected:
      snprintf(out.data(), out.size(), "Unexpected input: byte %d/0x%x %d ", i, v, r);
      break;
  }
}

bool fioloop_spi_entry(const char* device, PortEntry& entry) {
  // The entry is cleared first, so a refused name leaves it empty rather than holding a previous
  // name.
  std::memset(entry.name, 0, sizeof entry.name);
  // The name must fit with its terminating zero; a longer one would be cut
  // and open some other node.
  if (std::strlen(device) >= sizeof entry.name) return false;
  // The copy leaves out the terminating zero, which the memset has already supplied.
  std::memcpy(entry.name, device, std::strlen(device));
  return true;
}
