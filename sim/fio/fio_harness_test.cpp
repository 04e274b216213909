// The module's loopback harness, its wiring faults and polarity, and the
// commands that configure the module or read filtered inputs and transitions.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "fio_module.h"
#include "om/fio.h"
#include "om/fiotest.h"

namespace {

using namespace fiosim;
using Bytes = std::vector<std::uint8_t>;

// module_serial_feed takes the frame as a string, so bytes are copied into one unchanged.
std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }

Module fitted(const std::vector<std::string>& lines) {
  ModuleConfig c;
  std::string error;
  // Any rejected line fails the test with its error, but the module is still initialized from the
  // lines that were accepted.
  for (const std::string& line : lines) EXPECT_TRUE(module_config_line(c, line, error)) << line << ": " << error;
  Module m;
  module_init(m, c);
  return m;
}

// One serial request; the single reply frame (empty: none).
Bytes ask(Module& m, const Bytes& frame) {
  // Only the first reply frame is returned, so a request that produced more than one shows just
  // the first.
  auto replies = module_serial_feed(m, str(frame));
  if (replies.empty()) return {};
  return Bytes(replies[0].begin(), replies[0].end());
}

// One SPI request as the library sends it; the reply (code .. check) from the
// receive buffer.
Bytes ask_spi(Module& m, Bytes request, std::size_t reply_len) {
  // Mode 2 and 8-bit words are set before each transfer. A zero byte is appended, and
  // xor_sum_append gets the request length without it. Then reply_len + 10 zero bytes are clocked
  // out so the module's answer arrives in the receive buffer. For {'4'} with 20, the request is 2
  // bytes, the transfer 32, and the reply rx[2..22).
  module_spi_set_mode(m, 2);
  module_spi_set_bits(m, 8);
  request.push_back(0);
  xor_sum_append(request.data(), static_cast<std::uint16_t>(request.size() - 1));
  const std::size_t at = request.size();
  request.resize(at + reply_len + 10, 0);
  auto rx = module_spi_transfer(m, request);
  return Bytes(rx.begin() + static_cast<std::ptrdiff_t>(at),
               rx.begin() + static_cast<std::ptrdiff_t>(at + reply_len));
}

// A '7' frame of `len` bytes with a 3-byte header. Only output byte `byte` is nonzero, so every
// other output is driven off.
Bytes set_outputs(std::size_t len, std::size_t byte, std::uint8_t mask) {
  Bytes f(len, 0);
  f[0] = 0x14, f[1] = 0x83, f[2] = '7';
  f[3 + byte] = mask;
  return f;
}

// Skips the 3-byte reply header, 0x14 0x83 and the answer code.
Bytes inputs_of(const Bytes& reply, std::size_t n) {
  return Bytes(reply.begin() + 3, reply.begin() + 3 + static_cast<std::ptrdiff_t>(n));
}

// Each simulated table must match the library's table row for row, in the same order and with the
// same six fields.
TEST(FioHarness, TranscribedMapsEqualTheLibrarysRowByRow) {
  struct Case {
    const char* what;
    const std::vector<Wire>& sim;
    const FioLoopMapRow* lib;
  };
  const Case cases[] = {
      {"direct", harness_direct(), fio_map_direct.data()},
      {"2070-8", harness_2070_8(), fio_map_2070_8.data()},
      {"t38", harness_t38(), fio_map_t38.data()},
      {"t38d", harness_t38d(), fio_map_t38d.data()},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c.sim.size(), fio_map_rows(c.lib)) << c.what;
    for (std::size_t i = 0; i < c.sim.size(); ++i) {
      const Wire& s = c.sim[i];
      const FioLoopMapRow& l = c.lib[i];
      EXPECT_EQ((std::array{s.out_byte, s.out_bit, s.in_byte, s.in_bit, s.in2_byte, s.in2_bit}),
                (std::array{l.out_byte, l.out_bit, l.in_byte, l.in_bit, l.in2_byte, l.in2_bit}))
          << c.what << " row " << i;
    }
  }
}

TEST(FioHarness, AutomaticHarnessByType) {
  struct Case {
    std::uint8_t type;
    std::size_t rows;
  };
  // 64 = 8 × 8, 102 words in the 2070-8 list, 117 = 128 T38 cells minus 11 dashes, 112 = 14 × 8.
  // Type 3 has no harness.
  constexpr Case cases[] = {{1, 64}, {221, 64}, {2, 102}, {219, 117}, {220, 112}, {3, 0}};
  for (const Case& c : cases) EXPECT_EQ(harness_rows(Harness::automatic, c.type).size(), c.rows) << int{c.type};
  EXPECT_TRUE(harness_rows(Harness::none, 2).empty());
  EXPECT_EQ(harness_rows(Harness::t38d, 1).size(), 112u);
}

TEST(FioHarness, OutputsReachTheirInputsWithTheField) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    Bytes field;
    std::size_t frame_len, out_byte;
    std::uint8_t mask;
    Bytes expect;  // input bytes 0.. of the serial reply
  };
  // For example, mask 0x10 on byte 3 lights input 3.5, which is 0x10 in byte 3. Mask 0x80 on
  // 2070-8 byte 1 lights 1.8 and its second input 9.8. Output 9.7 is absent from the 2070-8 list.
  // T38 output 0.1 lights 11.6 (0x20 in byte 11) and 8.8 (0x80 in byte 8). "wire none" drops the
  // stuck-on 4.1 added before it.
  const Case cases[] = {
      {"type 1 direct", {"1 serial", "harness auto"}, {}, 19, 3, 0x10, {0, 0, 0, 0x10, 0, 0, 0, 0}},
      {"field ORed in", {"1 serial", "harness auto"}, {0x80}, 19, 0, 0x01, {0x81, 0, 0, 0, 0, 0, 0, 0}},
      {"2070-8 second input", {"2 serial", "harness auto"}, {}, 29, 1, 0x80,
       {0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0}},
      {"2070-8 9.7 reaches nothing", {"2 serial", "harness auto"}, {}, 29, 9, 0x40,
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"t38 0.1 on 11.6 and 8.8", {"219 serial", "harness auto"}, {}, 35, 0, 0x01,
       {0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0x20, 0, 0, 0}},
      {"no harness", {"1 serial"}, {}, 19, 0, 0x01, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"cross 0.1 0.2", {"1 serial", "harness auto", "wire cross 0.1 0.2"}, {}, 19, 0, 0x01,
       {0x02, 0, 0, 0, 0, 0, 0, 0}},
      {"stuck-off 0.1", {"1 serial", "harness auto", "wire stuck-off 0.1"}, {}, 19, 0, 0x01,
       {0, 0, 0, 0, 0, 0, 0, 0}},
      {"stuck-on 4.1", {"1 serial", "harness auto", "wire stuck-on 4.1"}, {}, 19, 0, 0x01,
       {0x01, 0, 0, 0, 0x01, 0, 0, 0}},
      {"faults cumulative, none clears", {"1 serial", "harness auto", "wire stuck-on 4.1", "wire none"},
       {}, 19, 0, 0x01, {0x01, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    Module m = fitted(c.lines);
    module_set_inputs(m, 0x14, c.field);
    ASSERT_FALSE(ask(m, set_outputs(c.frame_len, c.out_byte, c.mask)).empty()) << c.what;
    Bytes reply = ask(m, {0x14, 0x83, '4'});
    // The reply is the 3-byte header, one byte per input byte, and 4 more bytes.
    ASSERT_EQ(reply.size(), 3 + c.expect.size() + 4) << c.what;
    EXPECT_EQ(inputs_of(reply, c.expect.size()), c.expect) << c.what;
  }
}

TEST(FioHarness, ModulePolarity) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    bool spi;
    std::uint8_t byte0, byte2, byte7, byte11;
  };
  // With no outputs and no field driven, SPI 219 reads 0xC0 in byte 7 and 0x02 in byte 11, and 220
  // reads 0x10 in bytes 0 and 2 on either transport. Serial 219, 221 and "invert none" read zero.
  const Case cases[] = {
      {"SPI 219 at rest", {"219", "invert auto"}, true, 0, 0, 0xC0, 0x02},
      {"SPI 221 untouched", {"221", "invert auto"}, true, 0, 0, 0, 0},
      {"serial 219 untouched", {"219 serial", "invert auto"}, false, 0, 0, 0, 0},
      {"220 on serial", {"220 serial", "invert auto"}, false, 0x10, 0x10, 0, 0},
      {"220 on SPI", {"220 spi", "invert auto"}, true, 0x10, 0x10, 0xC0, 0x02},
      {"none", {"219", "invert none"}, true, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Module m = fitted(c.lines);
    Bytes in = c.spi ? ask_spi(m, {'4'}, 20) : ask(m, {0x14, 0x83, '4'});
    ASSERT_GE(in.size(), 15u) << c.what;
    // The SPI reply starts with the code byte, so inputs begin at 1. The serial reply has a 3-byte
    // header.
    const std::size_t at = c.spi ? 1 : 3;
    EXPECT_EQ(in[at + 0], c.byte0) << c.what;
    EXPECT_EQ(in[at + 2], c.byte2) << c.what;
    EXPECT_EQ(in[at + 7], c.byte7) << c.what;
    EXPECT_EQ(in[at + 11], c.byte11) << c.what;
  }
  // Field input 7.8 on an SPI 219 reads as 0x40 in byte 7, and byte 11 keeps
  // its bit: the library's fix-up sees exactly what the field presents.
  Module m = fitted({"219", "invert auto"});
  module_set_inputs(m, 0x14, Bytes{0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0});
  Bytes in = ask_spi(m, {'4'}, 20);
  EXPECT_EQ(in[1 + 7], 0x40);
  EXPECT_EQ(in[1 + 11], 0x02);
  // The library's SPI fix-up is run on the raw bytes. It must map 0x40 in byte 7 back to the
  // field's 0x80 and clear the 0x02 in byte 11.
  std::array<std::uint8_t, 16> fixed{};
  std::copy(in.begin() + 1, in.begin() + 15, fixed.begin());
  fio_fix_inputs(FIO_FIX_SPI, 1, fixed.data());
  EXPECT_EQ(fixed[7], 0x80);
  EXPECT_EQ(fixed[11], 0x00);
}

TEST(FioModuleCommands, ConfigurationFilteredAndWatchdog) {
  Module m = fitted({"2 serial", "watchdog 10 100"});
  // Each acknowledgement carries the command with the top bit set: '3' = 0x33 becomes 0xB3, '8'
  // becomes 0xB8, '9' becomes 0xB9 and ':' becomes 0xBA. The '3' bytes after the command are kept
  // in unit 0's config_inputs.
  EXPECT_EQ(ask(m, {0x14, 0x83, '3', 2, 3, 1, 1, 4, 1, 1}), (Bytes{0x14, 0x83, 0xB3, 0}));
  EXPECT_EQ(m.units[0].config_inputs, (Bytes{2, 3, 1, 1, 4, 1, 1}));
  EXPECT_EQ(ask(m, {0x14, 0x83, '8', 2, 0x83, 1, 0x84, 2}), (Bytes{0x14, 0x83, 0xB8, 0}));
  EXPECT_EQ(ask(m, {0x14, 0x83, '9', 0}), (Bytes{0x14, 0x83, 0xB9, 0}));
  struct Watch {
    std::uint8_t value, answer;
  };
  // With "watchdog 10 100", 10 and 100 are answered 1 and 9 and 101 are answered 0, so both limits
  // are inclusive.
  for (Watch w : {Watch{9, 0}, Watch{10, 1}, Watch{100, 1}, Watch{101, 0}})
    EXPECT_EQ(ask(m, {0x14, 0x83, ':', w.value}), (Bytes{0x14, 0x83, 0xBA, w.answer})) << int{w.value};

  module_set_inputs(m, 0x14, Bytes{0x81});
  Bytes raw = ask(m, {0x14, 0x83, '4'});
  Bytes filtered = ask(m, {0x14, 0x83, '5'});
  ASSERT_EQ(filtered.size(), raw.size());
  EXPECT_EQ(filtered[2], 0xB5);
  EXPECT_EQ(Bytes(filtered.begin() + 3, filtered.end()), Bytes(raw.begin() + 3, raw.end()));
  // module_set_filtered changes only what '5' reports. '4' still shows the field's 0x81.
  module_set_filtered(m, 0x14, Bytes{0x01});
  EXPECT_EQ(ask(m, {0x14, 0x83, '5'})[3], 0x01);
  EXPECT_EQ(ask(m, {0x14, 0x83, '4'})[3], 0x81);
}

TEST(FioModuleCommands, TransitionsQueuedReportedOnceAtMostEight) {
  Module m = fitted({"2 serial", "harness auto"});
  // The two bytes after '2', 0x12 0x34, are the values that appear in every transition entry
  // below.
  ASSERT_EQ(ask(m, {0x14, 0x83, '2', 0, 0, 0x12, 0x34}).size(), 4u);
  // Output 0.7 turns on input 0.7 and its second input 13.7.
  ask(m, set_outputs(29, 0, 0x40));
  // Each entry is 3 bytes: byte*8 + bit - 1, with 0x80 set when the input came on, then 0x12 0x34.
  // Input 0.7 gives 0x86 and 13.7 gives 0x80 | 110. The byte after the echoed 5 is the entry
  // count.
  EXPECT_EQ(ask(m, {0x14, 0x83, '6', 5}),
            (Bytes{0x14, 0x83, 0xB6, 5, 2, 0x86, 0x12, 0x34, 0x80 | (13 * 8 + 6), 0x12, 0x34}));
  // A transition is reported once, so asking again right away returns a count of 0.
  EXPECT_EQ(ask(m, {0x14, 0x83, '6', 6}), (Bytes{0x14, 0x83, 0xB6, 6, 0}));
  ask(m, set_outputs(29, 0, 0));
  Bytes off = ask(m, {0x14, 0x83, '6', 7});
  ASSERT_EQ(off.size(), 5u + 6);
  // Turning output 0.7 off reports the same two inputs without the 0x80 bit: 6 and 110.
  EXPECT_EQ(off[5], 6);
  EXPECT_EQ(off[8], 13 * 8 + 6);

  // Ten entries: eight now, two in the next reply.
  Bytes entries;
  // Ten entries of the form {i, 0, i}: the first reply takes eight (8 × 3 = 24 bytes) and the next
  // the two that remain, 8 and 9.
  for (std::uint8_t i = 0; i < 10; ++i) entries.insert(entries.end(), {i, 0, i});
  module_add_transitions(m, 0x14, entries);
  Bytes first = ask(m, {0x14, 0x83, '6', 1});
  ASSERT_EQ(first.size(), 5u + 24);
  EXPECT_EQ(first[4], 8);
  EXPECT_EQ(first[5], 0);
  Bytes second = ask(m, {0x14, 0x83, '6', 2});
  EXPECT_EQ(second, (Bytes{0x14, 0x83, 0xB6, 2, 2, 8, 0, 8, 9, 0, 9}));
}

TEST(FioModuleCommands, SpiTransitionReplyIsThirtyBytes) {
  Module m = fitted({"219"});
  module_add_transitions(m, 0x14, Bytes{0x83, 0x01, 0x02});
  Bytes reply = ask_spi(m, {'6', 4}, 30);
  // Over SPI the '6' reply is padded to 30 bytes. The last byte is 0xFF XORed with bytes 0-28,
  // computed the same way here.
  Bytes expect(30, 0);
  expect[0] = 0xB6, expect[1] = 4, expect[2] = 1, expect[3] = 0x83, expect[4] = 1, expect[5] = 2;
  std::uint8_t check = 0xFF;
  for (std::size_t i = 0; i < 29; ++i) check ^= expect[i];
  expect[29] = check;
  EXPECT_EQ(reply, expect);
}

TEST(FioModuleCommands, ConfigLineErrors) {
  // Each line must fail with error text: an unknown harness name, an unknown invert word, bit 9, a
  // cross with one end, a byte that is not a number, a watchdog with one value, a low limit above
  // the high, and 256.
  const char* bad[] = {"harness 2070", "invert yes", "wire stuck-on 0.9", "wire cross 0.1",
                       "wire stuck-off x", "watchdog 10", "watchdog 100 10", "watchdog 1 256"};
  for (const char* line : bad) {
    ModuleConfig c;
    std::string error;
    EXPECT_FALSE(module_config_line(c, line, error)) << line;
    EXPECT_FALSE(error.empty()) << line;
  }
}

}  // namespace
