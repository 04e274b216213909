/*
 * Builds the simulated field-I/O module's loopback harness tables from text lists and computes the
 * inputs that a harness presents for given outputs. split and parse_bit turn "byte.bit" words into
 * numbers, and one builder per list layout turns a list into Wire rows kept in list order. Each
 * table is built once, on its first request, and harness_rows chooses one, by module type when set
 * to automatic. harness_inputs walks the chosen rows and applies the stuck and cross faults. It
 * ORs the inputs of every lit wire into a 16-byte array.
 */
#include "fio_harness.h"

#include <charconv>

namespace fiosim {
namespace {

// Both parts must be decimal numbers that are fully consumed, with the byte 0-31 and the bit 1-8.
// "10.7" gives byte 10, bit 7. "0.9", ".1", "3." and "1.2x" fail, and a failure leaves byte and
// bit unchanged.
bool parse_bit(std::string_view word, std::uint8_t& byte, std::uint8_t& bit) {
  const std::size_t dot = word.find('.');
  if (dot == std::string_view::npos) return false;
  unsigned b = 0, k = 0;
  auto [e1, c1] = std::from_chars(word.data(), word.data() + dot, b);
  auto [e2, c2] = std::from_chars(word.data() + dot + 1, word.data() + word.size(), k);
  if (c1 != std::errc{} || c2 != std::errc{} || e1 != word.data() + dot ||
      e2 != word.data() + word.size() || dot == 0 || b > 31 || k < 1 || k > 8)
    return false;
  byte = static_cast<std::uint8_t>(b);
  bit = static_cast<std::uint8_t>(k);
  return true;
}

// Only spaces separate words. Runs of spaces, leading spaces and trailing spaces produce no empty
// words, and the views point into `text`.
std::vector<std::string_view> split(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    std::size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

// The 2070-8 cables in test order; each output comes back on its own byte
// and bit.
constexpr std::string_view k2070Order =
    "0.1 3.1 0.2 3.2 4.2 5.2 10.7 11.3 1.1 4.1 1.2 2.2 6.2 8.2 11.2 2.1 5.1 6.1 11.1 8.1 7.1 "
    "7.2 2.3 1.3 0.3 0.4 4.4 3.4 6.4 5.3 4.3 3.3 2.4 1.4 5.4 8.4 7.4 9.2 9.3 6.3 8.3 7.3 10.6 "
    "10.4 9.1 9.5 9.6 10.3 10.5 10.1 9.4 10.2 11.4 11.5 3.8 0.8 1.7 0.7 0.6 0.5 2.5 1.5 4.5 3.5 "
    "7.5 8.5 11.6 5.8 1.8 2.7 2.6 1.6 5.5 6.5 4.8 2.8 3.7 3.6 4.6 6.6 8.6 7.6 6.8 8.8 7.8 5.7 "
    "4.7 5.6 6.7 8.7 7.7 11.7 11.8 12.1 12.2 12.3 12.4 12.5 12.6 12.7 12.8 10.8 ";

// The T38 cables by output byte (a line) and bit 1-8 (a word): the input it
// reaches, "+" a second one, "-" no cable.
constexpr std::string_view kT38Grid[16] = {
    "11.6+8.8 0.1 6.6 11.3 7.3 1.3 4.4 -",
    "2.8 3.3 6.5 10.1 4.8 6.4 4.2 -",
    "5.5 0.3 2.2 10.7 4.6 10.6 1.2 -",
    "12.8 0.8 6.7 10.3 2.1 2.3 1.7 -",
    "11.2 0.7 7.8 11.4 13.7 7.2 11.8 -",
    "7.7 3.7 13.2 10.2 4.3 0.6 1.4 -",
    "- 0.5 9.1 10.5 4.1 4.7 13.1 -",
    "- 2.7 5.4 9.7 4.5 7.4 6.3 -",
    "- 12.1 8.1 5.1 8.4 13.8 9.3 8.6",
    "0.2 12.4 6.1 9.8 8.5 13.7 11.1 11.7",
    "6.8 5.7 2.4 5.3 1.5 13.6 9.4 11.5",
    "8.3 7.1 5.6 10.8 3.1 13.5 9.6 12.5",
    "9.5 13.6 8.2 10.4 3.4 13.1 9.8 0.4",
    "1.6 6.2 3.6 13.8 13.5 13.2 9.7 12.3",
    "8.7 2.6 5.2 12.7 2.5 7.5+13.3 1.1 12.2",
    "3.2 5.8 3.8 1.8 3.5 7.6+13.4 9.2 12.6",
};

// The T38D cables: outputs 0.1 to 13.8 each on its own byte and bit, but for
// these (output>input).
constexpr std::string_view kT38dCrossed =
    "0.5>12.8 0.6>8.1 0.7>3.1 0.8>11.6 1.1>9.3 1.5>13.1 1.7>13.7 2.5>13.8 3.1>1.7 3.8>11.2 "
    "4.5>13.6 5.2>0.8 8.1>0.7 8.3>10.5 8.7>3.8 9.3>13.2 9.7>2.5 9.8>0.5 10.2>11.7 10.3>10.2 "
    "10.4>10.3 10.5>10.4 10.6>0.6 10.7>10.6 10.8>1.1 11.1>10.8 11.2>11.1 11.3>13.3 11.4>11.3 "
    "11.5>11.4 11.6>11.5 11.7>5.2 11.8>10.5 12.1>11.5 12.2>11.6 12.3>11.7 12.4>8.7 12.5>13.6 "
    "12.6>13.7 12.7>9.7 12.8>9.8 13.1>11.8 13.2>12.1 13.3>12.2 13.4>12.3 13.5>12.5 13.6>12.6 "
    "13.7>12.7 13.8>10.7 ";

// Output bytes 0-7 each reach the same input byte and bit with no second input: 8 × 8 = 64 rows.
std::vector<Wire> build_direct() {
  std::vector<Wire> rows;
  for (std::uint8_t byte = 0; byte < 8; ++byte)
    for (std::uint8_t bit = 1; bit <= 8; ++bit) rows.push_back({byte, bit, byte, bit, 0, 0});
  return rows;
}

std::vector<Wire> build_2070_8() {
  std::vector<Wire> rows;
  for (std::string_view w : split(k2070Order)) {
    Wire r{};
    parse_bit(w, r.out_byte, r.out_bit);
    r.in_byte = r.out_byte;
    r.in_bit = r.out_bit;
    // Output byte 0 is wired to input byte 13 as well; output byte 1 to 14
    // (bits 1-6) and to 9.7 and 9.8 (bits 7 and 8).
    if (r.out_byte == 0) r.in2_byte = 13, r.in2_bit = r.out_bit;
    if (r.out_byte == 1) r.in2_byte = r.out_bit <= 6 ? 14 : 9, r.in2_bit = r.out_bit;
    rows.push_back(r);
  }
  return rows;
}

std::vector<Wire> build_t38() {
  std::vector<Wire> rows;
  for (std::uint8_t byte = 0; byte < 16; ++byte) {
    std::uint8_t bit = 0;
    for (std::string_view cell : split(kT38Grid[byte])) {
      ++bit;
      if (cell == "-") continue;
      Wire r{byte, bit, 0, 0, 0, 0};
      const std::size_t plus = cell.find('+');
      // Without a '+', substr(0, npos) is the whole cell, and the second input stays 0.0.
      parse_bit(cell.substr(0, plus), r.in_byte, r.in_bit);
      if (plus != std::string_view::npos) parse_bit(cell.substr(plus + 1), r.in2_byte, r.in2_bit);
      rows.push_back(r);
    }
  }
  return rows;
}

// 14 × 8 = 112 straight rows come first, so row ob*8 + ok - 1 holds output ob.ok. Each crossed
// pair then replaces only that row's first input. For example, "0.5>12.8" rewires row 4 to input
// 12.8.
std::vector<Wire> build_t38d() {
  std::vector<Wire> rows;
  for (std::uint8_t byte = 0; byte < 14; ++byte)
    for (std::uint8_t bit = 1; bit <= 8; ++bit) rows.push_back({byte, bit, byte, bit, 0, 0});
  for (std::string_view pair : split(kT38dCrossed)) {
    const std::size_t arrow = pair.find('>');
    std::uint8_t ob = 0, ok = 0, ib = 0, ik = 0;
    parse_bit(pair.substr(0, arrow), ob, ok);
    parse_bit(pair.substr(arrow + 1), ib, ik);
    Wire& r = rows[ob * 8u + ok - 1u];
    r.in_byte = ib;
    r.in_bit = ik;
  }
  return rows;
}

void set_input(std::array<std::uint8_t, 16>& in, std::uint8_t byte, std::uint8_t bit) {
  // Bit 0 or a byte past 15 sets nothing, which is how a second input of 0, 0 means none.
  if (bit >= 1 && bit <= 8 && byte < in.size()) in[byte] |= static_cast<std::uint8_t>(1u << (bit - 1));
}

}  // namespace

const std::vector<Wire>& harness_direct() {
  // A function-local static is built on the first call, and C++ makes that initialization
  // thread-safe. The returned reference stays valid for the life of the program.
  static const std::vector<Wire> rows = build_direct();
  return rows;
}
const std::vector<Wire>& harness_2070_8() {
  static const std::vector<Wire> rows = build_2070_8();
  return rows;
}
const std::vector<Wire>& harness_t38() {
  static const std::vector<Wire> rows = build_t38();
  return rows;
}
const std::vector<Wire>& harness_t38d() {
  static const std::vector<Wire> rows = build_t38d();
  return rows;
}

std::span<const Wire> harness_rows(Harness h, std::uint8_t type) {
  // Only automatic looks at the type. An explicit harness ignores it, so t38d on type 1 still
  // gives 112 rows. Unlisted types resolve to none, which returns an empty span.
  if (h == Harness::automatic) {
    switch (type) {
      case 1:
      case 221: h = Harness::direct; break;
      case 2: h = Harness::map_2070_8; break;
      case 219: h = Harness::t38; break;
      case 220: h = Harness::t38d; break;
      default: h = Harness::none; break;
    }
  }
  switch (h) {
    case Harness::direct: return harness_direct();
    case Harness::map_2070_8: return harness_2070_8();
    case Harness::t38: return harness_t38();
    case Harness::t38d: return harness_t38d();
    default: return {};
  }
}

bool parse_output_bit(std::string_view word, OutputBit& out) {
  return parse_bit(word, out.byte, out.bit);
}

std::array<std::uint8_t, 16> harness_inputs(std::span<const Wire> rows,
                                            std::span<const std::uint8_t> outputs,
                                            std::span<const WireFaultRow> faults) {
  std::array<std::uint8_t, 16> in{};
  auto has = [&](WireFault kind, OutputBit o) {
    for (const WireFaultRow& f : faults)
      if (f.kind == kind && f.a == o) return true;
    return false;
  };
  // For each row, the cross faults are applied in list order: one whose end matches the current
  // driver moves the driver to its other end. With the direct harness, output byte 0 = 0x01 and
  // cross 0.1 0.2, wire 0.2 follows output 0.1 and lights input 0.2, giving 0x02, while wire 0.1
  // follows the unlit 0.2.
  for (const Wire& w : rows) {
    const OutputBit self{w.out_byte, w.out_bit};
    // Whose output drives this wire: its own, or the one crossed with it.
    OutputBit driver = self;
    for (const WireFaultRow& f : faults) {
      if (f.kind != WireFault::cross) continue;
      if (f.a == driver) driver = f.b;
      else if (f.b == driver) driver = f.a;
    }
    // stuck_on lights the wire even when the same wire is also stuck off. stuck_off cuts only the
    // driving output. A driver byte past the end of `outputs` counts as off.
    bool on = has(WireFault::stuck_on, self);
    if (!has(WireFault::stuck_off, self) && driver.byte < outputs.size())
      on = on || (outputs[driver.byte] & (1u << (driver.bit - 1))) != 0;
    if (!on) continue;
    set_input(in, w.in_byte, w.in_bit);
    set_input(in, w.in2_byte, w.in2_bit);
  }
  return in;
}

}  // namespace fiosim
