// The loopback harness of the simulated field-I/O module: the cables that
// take the module's outputs back to its inputs, one set per module type, and
// the wiring faults a test can put on them.
//
// A harness row: output byte (from 0) and bit (1-8), the input byte and bit
// it reaches, and a second input (0, 0: none). Outputs without a row reach
// nothing. The rows are kept in the order the tables list them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fiosim {

struct Wire {
  std::uint8_t out_byte, out_bit, in_byte, in_bit, in2_byte, in2_bit;
};

enum class Harness : std::uint8_t { none, automatic, direct, map_2070_8, t38, t38d };

// An output as byte (from 0) and bit (1-8).
struct OutputBit {
  std::uint8_t byte = 0, bit = 0;
  bool operator==(const OutputBit&) const = default;
};

enum class WireFault : std::uint8_t { stuck_on, stuck_off, cross };
struct WireFaultRow {
  WireFault kind;
  OutputBit a;
  OutputBit b;  // cross only
};

const std::vector<Wire>& harness_direct();
const std::vector<Wire>& harness_2070_8();
const std::vector<Wire>& harness_t38();
const std::vector<Wire>& harness_t38d();

// The rows of a harness on a module of `type` (automatic: 1 and 221 direct,
// 2 the 2070-8 cables, 219 T38, 220 T38D, others none); empty for none.
std::span<const Wire> harness_rows(Harness h, std::uint8_t type);

// "0.1" (byte from 0, bit 1-8) to an output; false when it is not one.
bool parse_output_bit(std::string_view word, OutputBit& out);

// Input bytes the harness presents for these output bytes: for every output
// bit that is set (or stuck on), the inputs of its wire, with crossed wires
// swapped and stuck-off wires cut.
std::array<std::uint8_t, 16> harness_inputs(std::span<const Wire> rows,
                                            std::span<const std::uint8_t> outputs,
                                            std::span<const WireFaultRow> faults);

}  // namespace fiosim
