// The loopback wiring maps, the input fix-ups and transition entries.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <utility>

#include "om/fiotest.h"

namespace {

using Bit = std::pair<int, int>;  // byte, bit

template <std::size_t N>
std::size_t rows_of(const std::array<FioLoopMapRow, N>& map) {
  return fio_map_rows(map.data());
}

// fio_map_rows must report one row fewer than each array holds, and the entry just past the
// counted rows is the end row, whose six fields sum to zero.
TEST(FioMaps, RowCountsAndEndRows) {
  struct Case {
    const char* what;
    const FioLoopMapRow* map;
    std::size_t array_rows;
    std::size_t rows;
  };
  const Case cases[] = {
      {"direct", fio_map_direct.data(), fio_map_direct.size(), 64},
      {"2070-8", fio_map_2070_8.data(), fio_map_2070_8.size(), 102},
      {"t38", fio_map_t38.data(), fio_map_t38.size(), 117},
      {"t38d", fio_map_t38d.data(), fio_map_t38d.size(), 112},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fio_map_rows(c.map), c.rows) << c.what;
    EXPECT_EQ(c.array_rows, c.rows + 1) << c.what;
    const FioLoopMapRow& end = c.map[c.rows];
    EXPECT_EQ(end.out_byte + end.out_bit + end.in_byte + end.in_bit + end.in2_byte + end.in2_bit, 0)
        << c.what;
    // Every row drives one real output once, and every wire lands on a real bit.
    std::set<Bit> outputs;
    for (std::size_t i = 0; i < c.rows; ++i) {
      const FioLoopMapRow& r = c.map[i];
      // Bits are numbered 1 to 8, not 0 to 7. Only the first input's bit is checked here, because
      // second inputs are mostly zero.
      EXPECT_TRUE(r.out_bit >= 1 && r.out_bit <= 8) << c.what << " row " << i;
      EXPECT_TRUE(r.in_bit >= 1 && r.in_bit <= 8) << c.what << " row " << i;
      EXPECT_TRUE(outputs.insert({r.out_byte, r.out_bit}).second) << c.what << " row " << i;
      EXPECT_LT(r.in_byte, 16) << c.what << " row " << i;
    }
  }
}

// The direct map drives byte i/8, bit i%8+1 for row i and wires each output to itself. For
// example, row 13 drives 1.6 and reads 1.6.
TEST(FioMaps, DirectAndT38dOrderAndWires) {
  for (std::size_t i = 0; i < 64; ++i) {
    const FioLoopMapRow& r = fio_map_direct[i];
    EXPECT_EQ(r.out_byte, i / 8);
    EXPECT_EQ(r.out_bit, i % 8 + 1);
    EXPECT_EQ(r.in_byte, r.out_byte);
    EXPECT_EQ(r.in_bit, r.out_bit);
    EXPECT_EQ(r.in2_byte + r.in2_bit, 0);
  }
  // The t38d map keeps the same output order over 112 rows, but 49 of its rows read a different
  // bit than they drive.
  int crossed = 0;
  for (std::size_t i = 0; i < 112; ++i) {
    const FioLoopMapRow& r = fio_map_t38d[i];
    EXPECT_EQ(r.out_byte, i / 8) << i;
    EXPECT_EQ(r.out_bit, i % 8 + 1) << i;
    EXPECT_EQ(r.in2_byte + r.in2_bit, 0) << i;
    if (r.in_byte != r.out_byte || r.in_bit != r.out_bit) ++crossed;
  }
  EXPECT_EQ(crossed, 49);
  struct Wire {
    std::size_t row;
    Bit in;
  };
  // Each sample pairs a row with its expected input. Row 64 drives 8.1 and reads 0.7.
  constexpr Wire samples[] = {{4, {12, 8}}, {0, {0, 1}}, {64, {0, 7}}, {65, {8, 2}}, {111, {10, 7}}, {94, {5, 2}}};
  for (const Wire& w : samples)
    EXPECT_EQ(Bit(fio_map_t38d[w.row].in_byte, fio_map_t38d[w.row].in_bit), w.in) << w.row;
}

// Every 2070-8 row reads its own output bit, and outputs 9.7 and 9.8 never occur.
TEST(FioMaps, Harness2070EightSecondInputsAndMissingOutputs) {
  // Test order begins 0.1, 3.1, 0.2 and ends 12.8, 10.8.
  const Bit head[] = {{0, 1}, {3, 1}, {0, 2}, {3, 2}, {4, 2}};
  for (std::size_t i = 0; i < std::size(head); ++i)
    EXPECT_EQ(Bit(fio_map_2070_8[i].out_byte, fio_map_2070_8[i].out_bit), head[i]) << i;
  EXPECT_EQ(Bit(fio_map_2070_8[100].out_byte, fio_map_2070_8[100].out_bit), Bit(12, 8));
  EXPECT_EQ(Bit(fio_map_2070_8[101].out_byte, fio_map_2070_8[101].out_bit), Bit(10, 8));
  std::set<Bit> seconds;
  for (std::size_t i = 0; i < 102; ++i) {
    const FioLoopMapRow& r = fio_map_2070_8[i];
    EXPECT_EQ(Bit(r.in_byte, r.in_bit), Bit(r.out_byte, r.out_bit)) << i;
    EXPECT_FALSE(r.out_byte == 9 && (r.out_bit == 7 || r.out_bit == 8)) << i;
    // A zero in2_bit marks a row without a second input.
    if (r.in2_bit == 0) continue;
    seconds.insert({r.out_byte, r.out_bit});
    // The second input keeps the output's bit. Byte 0 goes to byte 13; byte 1 goes to byte 14 for
    // bits 1 to 6 and to byte 9 for bits 7 and 8. For example, output 1.7 expects 9.7 and output
    // 0.3 expects 13.3.
    Bit expect = r.out_byte == 0 ? Bit(13, r.out_bit)
                 : r.out_bit <= 6 ? Bit(14, r.out_bit)
                                  : Bit(9, r.out_bit);
    EXPECT_EQ(r.out_byte <= 1, true) << i;
    EXPECT_EQ(Bit(r.in2_byte, r.in2_bit), expect) << i;
  }
  // Sixteen outputs have a second input, all within bytes 0 and 1.
  EXPECT_EQ(seconds.size(), 16u);
}

TEST(FioMaps, T38SecondInputsAndTheFirstHundredAndOneRows) {
  std::set<std::size_t> with_second;
  for (std::size_t i = 0; i < 117; ++i)
    if (fio_map_t38[i].in2_bit != 0) with_second.insert(i);
  // Exactly three t38 rows have a second input, and row 0 is one of them.
  ASSERT_EQ(with_second.size(), 3u);
  EXPECT_EQ(Bit(fio_map_t38[0].in2_byte, fio_map_t38[0].in2_bit), Bit(8, 8));
  EXPECT_EQ(fio_map_t38[100].out_byte, 13);
  EXPECT_EQ(fio_map_t38[101].out_byte, 14);
  // Rows whose output has no wire: 0.8 .. 5.8, 6.1, 6.8, 7.1, 7.8, 8.1.
  for (std::size_t i = 0; i < 117; ++i) {
    const FioLoopMapRow& r = fio_map_t38[i];
    // Any output at bit 8 of bytes 0 to 7, or at bit 1 of bytes 6 to 8, is absent from the map.
    EXPECT_FALSE(r.out_byte <= 7 && r.out_bit == 8) << i;
    EXPECT_FALSE((r.out_byte >= 6 && r.out_byte <= 8) && r.out_bit == 1) << i;
  }
  const FioLoopMapRow& last = fio_map_t38[116];
  EXPECT_EQ(Bit(last.in_byte, last.in_bit), Bit(12, 6));
  EXPECT_EQ(Bit(fio_map_t38[114].in2_byte, fio_map_t38[114].in2_bit), Bit(13, 4));  // 15.6
}

// With FIO_FIX_SPI and spi set, byte 7's 0xC0 bits flip, so 0x41 becomes 0x81. Whether byte 11's
// 0x02 bit flips differs from case to case as listed. With spi 0 the SPI fix-up changes nothing.
TEST(FioFixInputs, PolarityAndIgnoredBytes) {
  struct Case {
    const char* what;
    std::uint8_t fixups;
    std::uint32_t spi;
    std::array<std::uint8_t, 16> in;
    std::array<std::uint8_t, 16> out;
  };
  const Case cases[] = {
      {"SPI byte 7 at rest reads as off, byte 11 bit 0x02 inverted", FIO_FIX_SPI, 1,
       {0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0x00}, {0, 0, 0, 0, 0, 0, 0, 0x00, 0, 0, 0, 0x02}},
      {"SPI byte 7 at 0 reads as 0xC0, byte 11 untouched", FIO_FIX_SPI, 1,
       {0, 0, 0, 0, 0, 0, 0, 0x00, 0, 0, 0, 0x02}, {0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0x02}},
      {"SPI one of the two bits set", FIO_FIX_SPI, 1,
       {0, 0, 0, 0, 0, 0, 0, 0x41, 0, 0, 0, 0x02}, {0, 0, 0, 0, 0, 0, 0, 0x81, 0, 0, 0, 0x00}},
      {"serial: no SPI fix-up", FIO_FIX_SPI, 0,
       {0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0x00}, {0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0x00}},
      {"type 221 noise in byte 8 is dropped, byte 9 kept", FIO_FIX_BYTE8_ZERO, 1,
       {0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x01}, {0, 0, 0, 0, 0, 0, 0, 0xC0, 0x00, 0x01}},
      {"type 220 bit 0x10 of bytes 0 and 2", FIO_FIX_SPI | FIO_FIX_BIT4_0_2, 0,
       {0x10, 0x10, 0x00}, {0x00, 0x10, 0x10}},
  };
  for (const Case& c : cases) {
    // fio_fix_inputs rewrites the bytes in place, so each case works on a copy. Entries past those
    // listed in the case start at zero.
    std::array<std::uint8_t, 16> bytes = c.in;
    fio_fix_inputs(c.fixups, c.spi, bytes.data());
    EXPECT_EQ(bytes, c.out) << c.what;
  }
}

// The expectations fit three-byte entries: 0x83 gives state 1 from its top bit and input 3 from
// the rest, then 0x12 0x34 is the time, read high byte first.
TEST(FioTransitionEntry, StateInputAndTimestamp) {
  const std::uint8_t reply[] = {0x14, 0x83, 0xB6, 0x00, 2, 0x83, 0x12, 0x34, 0x05, 0xFF, 0x00};
  const auto* t = reinterpret_cast<const FioTransition*>(reply + FIO_TRANSITION_FIRST);
  EXPECT_EQ(reply[FIO_TRANSITION_COUNT], 2);
  EXPECT_EQ(fio_transition_state(t[0]), 1);
  EXPECT_EQ(fio_transition_input(t[0]), 3);
  EXPECT_EQ(fio_transition_time(t[0]), 0x1234);
  EXPECT_EQ(fio_transition_state(t[1]), 0);
  EXPECT_EQ(fio_transition_input(t[1]), 5);
  EXPECT_EQ(fio_transition_time(t[1]), 0xFF00);
}

}  // namespace

// Fault kinds are checked in byte order, and the result carries the first byte that breaks the
// rule along with the value it held.
TEST(FioCheckInputs, FirstByteThatBreaksTheRuleWithItsKind) {
  // The row drives 0.1, reads 0.1 and expects a second input at 13.1. Bit n of a byte is mask 1 <<
  // (n - 1), so bit 1 is 0x01.
  const FioLoopMapRow row{0, 1, 0, 1, 13, 1};  // a 2070-8 row with a second input
  struct Case {
    const char* what;
    int byte;                 // -1: all bytes as expected
    std::uint8_t value;
    FioInputFault kind;
  };
  const Case cases[] = {
      {"as wired", -1, 0, FioInputFault::none},
      {"cut wire", 0, 0x00, FioInputFault::first_input},
      {"extra bit on the first input", 0, 0x03, FioInputFault::first_input},
      {"second input missing", 13, 0x00, FioInputFault::second_input},
      {"bit on an unwired byte", 5, 0x10, FioInputFault::unexpected},
  };
  for (const Case& c : cases) {
    std::uint8_t in[15] = {};
    in[0] = 0x01;
    in[13] = 0x01;
    // Each case overwrites one byte of the as-wired input: the first input in byte 0, the second
    // in byte 13, or a byte that no row wires.
    if (c.byte >= 0) in[c.byte] = c.value;
    const FioInputCheck r = fio_check_inputs(row, in, sizeof in);
    EXPECT_EQ(r.kind, c.kind) << c.what;
    if (c.byte >= 0) {
      EXPECT_EQ(r.byte, c.byte) << c.what;
      EXPECT_EQ(r.value, c.value) << c.what;
    }
  }
  // Only the compared bytes count.
  std::uint8_t in[15] = {0x01};
  in[13] = 0x01;
  in[14] = 0xFF;
  // Only 14 bytes are compared here, so the 0xFF in byte 14 is never looked at.
  EXPECT_EQ(fio_check_inputs(row, in, 14).kind, FioInputFault::none);
}
