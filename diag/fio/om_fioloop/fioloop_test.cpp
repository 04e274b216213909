// om_fioloop's shapes, fix-ups, comparison and texts.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "fioloop.h"

namespace {

using Inputs = std::array<std::uint8_t, 16>;

// Formats the text into a zeroed 256-character buffer and returns it up to the first zero.
std::string text_of(const LoopMismatch& m, std::size_t row, std::uint8_t terminal) {
  std::array<char, 256> buf{};
  fioloop_failure_text(m, row, terminal, buf);
  return buf.data();
}

// Every known type's shape must match its table values, and it must not use more rows than its map
// holds. Types 0, 3, 4, 218 and 222, next to the known ones, have no shape.
TEST(FioloopShapes, KnownTypesOnly) {
  struct Case {
    int type;
    const char* label;
    int outputs_len, inputs_len, compared, rows;
  };
  const Case cases[] = {{1, "2070-2A", 19, 22, 8, 64},       {2, "2070-8 FIO", 29, 22, 15, 102},
                        {219, "FIO-T38ATC", 35, 24, 14, 101}, {220, "ATCFIO-T38D", 35, 24, 14, 112},
                        {221, "FIO-T37ATC", 35, 24, 14, 64}};
  for (const Case& c : cases) {
    const FioFrameShape* s = fioloop_shape(static_cast<std::uint8_t>(c.type));
    ASSERT_NE(s, nullptr) << c.type;
    EXPECT_STREQ(s->label, c.label);
    EXPECT_EQ(s->outputs_len, c.outputs_len) << c.type;
    EXPECT_EQ(s->inputs_len, c.inputs_len) << c.type;
    EXPECT_EQ(s->inputs_compared, c.compared) << c.type;
    EXPECT_EQ(s->map_rows, c.rows) << c.type;
    // A shape may use fewer rows than its map has; type 219 uses 101.
    EXPECT_LE(s->map_rows, fio_map_rows(s->map)) << c.type;
  }
  for (int type : {0, 3, 4, 218, 222}) EXPECT_EQ(fioloop_shape(static_cast<std::uint8_t>(type)), nullptr) << type;
}

TEST(FioloopCheck, FixUpsThenComparison) {
  // Read against their comments, the fields are output byte and bit, input byte and bit, and
  // second input byte and bit. A 0, 0 second input means none, and bit 1 is 0x01, since input byte
  // 0 at 0x01 passes.
  const FioLoopMapRow row00{0, 1, 0, 1, 0, 0};     // output 0.1 on input 0.1
  const FioLoopMapRow row_2nd{0, 1, 0, 1, 13, 1};  // and on 13.1
  struct Case {
    const char* what;
    int type;
    std::uint32_t spi;
    FioLoopMapRow row;
    Inputs in;
    std::vector<std::pair<LoopFailure, int>> expect;  // kind, byte
    std::vector<int> values;
  };
  // On type 219 over SPI, byte 7's 0xC0 compares as 0 and 0 as 0xC0. Byte 11's 0x02 is cleared
  // only when byte 7 came as 0xC0, and a serial link leaves both bytes as they came.
  const Case cases[] = {
      {"SPI 7 at 0xC0 is off, byte 11 bit 0x02 inverted", 219, 1, row00,
       {0x01, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0x02}, {}, {}},
      {"SPI 7 at 0 reads as 0xC0, byte 11 untouched", 219, 1, row00,
       {0x01, 0, 0, 0, 0, 0, 0, 0x00, 0, 0, 0, 0x02},
       {{LoopFailure::unexpected, 7}, {LoopFailure::unexpected, 11}}, {0xC0, 0x02}},
      {"serial: byte 7 as it came", 219, 0, row00, {0x01, 0, 0, 0, 0, 0, 0, 0xC0},
       {{LoopFailure::unexpected, 7}}, {0xC0}},
      {"220: bit 0x10 of bytes 0 and 2", 220, 0, row00, {0x11, 0, 0x10}, {}, {}},
      {"221: noise in byte 8 ignored", 221, 1, row00, {0x01, 0, 0, 0, 0, 0, 0, 0, 0xFF}, {}, {}},
      {"221: noise in byte 9 fails", 221, 1, row00, {0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0x04},
       {{LoopFailure::unexpected, 9}}, {0x04}},
      {"extra bit in the expected byte is a first-input failure", 1, 0, row00, {0x03},
       {{LoopFailure::first_input, 0}}, {0x03}},
      {"missing second input", 2, 0, row_2nd, {0x01},
       {{LoopFailure::second_input, 13}}, {0x00}},
      {"type 1 compares 8 bytes only", 1, 0, row00, {0x01, 0, 0, 0, 0, 0, 0, 0, 0x80}, {}, {}},
  };
  for (const Case& c : cases) {
    Inputs in = c.in;
    // With room for 16 mismatches, no case here can fill out, since no shape compares more than 15
    // bytes.
    std::array<LoopMismatch, 16> out{};
    const std::size_t n = fioloop_check(*fioloop_shape(static_cast<std::uint8_t>(c.type)), c.spi, c.row,
                                        in.data(), out);
    ASSERT_EQ(n, c.expect.size()) << c.what;
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_EQ(out[i].kind, c.expect[i].first) << c.what;
      EXPECT_EQ(out[i].byte, c.expect[i].second) << c.what;
      EXPECT_EQ(out[i].value, c.values[i]) << c.what;
    }
  }
}

TEST(FioloopTexts, PanelAndTerminal) {
  struct Case {
    LoopMismatch m;
    std::size_t row;
    std::uint8_t terminal;
    const char* text;
  };
  const Case cases[] = {
      {{LoopFailure::first_input, 0, 2}, 0, 1, "In 1 Mismatch: byte 0/0x2 "},
      {{LoopFailure::first_input, 0, 2}, 0, 0, "Input 1 Mismatch: byte 0/0x2 "},
      {{LoopFailure::second_input, 13, 0}, 5, 1, "In 2 Mismatch: byte 13/0x0 "},
      {{LoopFailure::second_input, 13, 0}, 5, 0, "Input 2 Mismatch: byte 13/0x0 5 "},
      {{LoopFailure::unexpected, 4, 1}, 0, 1, "Unexpected input: byte 4/0x1 0 "},
      {{LoopFailure::unexpected, 11, 0xc0}, 7, 0, "Unexpected input: byte 11/0xc0 7 "},
  };
  // The row number appears only in the panel's second-input text and in both unexpected texts;
  // every hex value is lower case without padding, for example 0xc0.
  for (const Case& c : cases) EXPECT_EQ(text_of(c.m, c.row, c.terminal), c.text);
  std::array<char, 16> io{};
  fioloop_io_text(0, 1, io);
  // "%2d" pads the counted byte to two columns, so byte 0 gives " 1-1  " and byte 12 gives "13-8
  // ".
  EXPECT_STREQ(io.data(), " 1-1  ");
  fioloop_io_text(12, 8, io);
  EXPECT_STREQ(io.data(), "13-8  ");
}

TEST(FioloopSpiEntry, NameBoundedByTheEntry) {
  PortEntry e{};
  EXPECT_TRUE(fioloop_spi_entry("/dev/manufacturer", e));
  EXPECT_STREQ(e.name, "/dev/manufacturer");
  // The name field holds 32 characters with the terminating zero, so 31 characters fit and 32 are
  // refused.
  const std::string longest(31, 'a'), too_long(32, 'a');
  EXPECT_TRUE(fioloop_spi_entry(longest.c_str(), e));
  EXPECT_EQ(std::string(e.name), longest);
  EXPECT_FALSE(fioloop_spi_entry(too_long.c_str(), e));
  // After a refusal the name is empty, not the 31 characters copied before.
  EXPECT_STREQ(e.name, "");
}

}  // namespace
