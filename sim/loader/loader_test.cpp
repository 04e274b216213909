// The boot-loader model: the write, read-back and block-0 sequences the
// loader tools drive, the status poll, and the faults a test can set.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "loader.h"

using namespace loadersim;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Stores v big-endian in the four bytes from at; e.g. 0x1800 at 10 gives 00 00 18 00 in bytes 10
// to 13, as the logged frame in the first test shows.
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// Byte 0 is 5, byte 1 the code and bytes 2-5 the whole frame length. Frames of 14 bytes or more
// also carry sub in byte 9 and arg in bytes 10-13, and every other byte stays zero; command(4, 22,
// 'd', 0x1800) is the logged 05 04 00000016 000000 64 00001800 followed by zeros.
Bytes command(std::uint8_t code, std::uint32_t length, std::uint8_t sub = 0, std::uint32_t arg = 0) {
  Bytes b(length, 0);
  b[0] = 5;
  b[1] = code;
  put32(b, 2, length);
  if (length >= 14) {
    b[9] = sub;
    put32(b, 10, arg);
  }
  return b;
}

// A 134-byte code-2 frame carrying the 128 data bytes from k * 128 at offset 6. data must hold at
// least (k + 1) * 128 bytes, so a 2048-byte block takes k = 0 to 15.
Bytes chunk(const Bytes& data, std::size_t k) {
  Bytes b = command(2, 134);
  std::copy_n(data.begin() + k * 128, 128, b.begin() + 6);
  return b;
}

// Unlike a command, a poll has no code byte: the length sits in bytes 1-4, right after the 5.
Bytes poll(std::uint32_t length) {
  Bytes b(length, 0);
  b[0] = 5;
  put32(b, 1, length);
  return b;
}

// Every transfer uses the same speed and delay, and the first test expects both after the length
// at the head of each log entry.
Answer send(Model& m, const Bytes& tx) { return loader_transfer(m, tx, 5000000, 1000); }

// A command and its poll; the poll's answer.
Bytes exchange(Model& m, const Bytes& tx, std::uint32_t poll_length) {
  // The command's own answer is dropped and only the poll's is checked, so each exchange adds two
  // log entries.
  send(m, tx);
  return send(m, poll(poll_length)).rx;
}

Bytes block_data(std::uint8_t seed) {
  Bytes d(2048);
  // Byte i is i * 7 + seed, truncated to 8 bits, so each seed gives its own 2048-byte pattern of
  // sixteen 128-byte chunks.
  for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<std::uint8_t>(i * 7 + seed);
  return d;
}

// Only the spec "ab" resolves, to the bytes 0xab 0xcd. Any other spec fills error and fails, which
// the "flash 0 bad" case relies on.
bool content(std::string_view spec, std::string& out, std::string& error) {
  if (spec == "ab") return out = "\xab\xcd", true;
  return error = "bad content", false;
}

TEST(LoaderModel, WritesAndReadsBackABlock) {
  Model m;
  loader_init(m, Config{});
  const Bytes data = block_data(3);
  // Sub-command 'd' with 0x1800 opens the block at that address and sixteen chunks fill it. After
  // 'g' and 'h', a second 'd' at the same address starts the read-back.
  EXPECT_EQ(exchange(m, command(4, 22, 'd', 0x1800), 22)[1], kAck);
  for (std::size_t k = 0; k < 16; ++k) EXPECT_EQ(exchange(m, chunk(data, k), 10)[1], kAck) << k;
  EXPECT_EQ(exchange(m, command(4, 22, 'g'), 22)[1], kAck);
  EXPECT_EQ(exchange(m, command(4, 22, 'h'), 22)[1], kAck);
  EXPECT_EQ(exchange(m, command(4, 22, 'd', 0x1800), 22)[1], kAck);
  for (std::size_t k = 0; k < 16; ++k) {
    // A 10-byte code-3 command asks for a chunk; its 134-byte poll answer has the ACK at byte 1
    // and the 128 data bytes from offset 6.
    Bytes rx = exchange(m, command(3, 10), 134);
    ASSERT_EQ(rx.size(), 134u);
    EXPECT_EQ(rx[1], kAck);
    EXPECT_TRUE(std::equal(rx.begin() + 6, rx.end(), data.begin() + k * 128)) << "chunk " << k;
  }
  EXPECT_EQ(loader_read(m, 0x1800, 2048), data);
  // The bytes just before and after the 0x1800-0x1fff block still read 0xff, so only that block
  // was written.
  EXPECT_EQ(loader_read(m, 0x17ff, 1), Bytes{0xff});
  EXPECT_EQ(loader_read(m, 0x2000, 1), Bytes{0xff});
  // Each transfer is logged with its length, speed and delay first.
  ASSERT_EQ(m.log.size(), 2u * (1 + 16 + 3 + 16));
  // The first entry is the opening 'd' command: its length 22, then the speed and delay, then its
  // bytes in hex.
  EXPECT_EQ(m.log[0], "22 5000000 1000 05040000001600000064000018000000000000000000");
}

TEST(LoaderModel, BlockZeroReadsBackTheBufferThenProgramsVectors) {
  Model m;
  loader_init(m, Config{});
  const Bytes data = block_data(9);
  exchange(m, command(4, 22, 'd', 0), 22);
  for (std::size_t k = 0; k < 16; ++k) exchange(m, chunk(data, k), 10);
  // After 'k' on block 0, the code-3 reads return the chunks just sent.
  exchange(m, command(4, 22, 'k'), 22);
  for (std::size_t k = 0; k < 16; ++k) {
    Bytes rx = exchange(m, command(3, 10), 134);
    EXPECT_TRUE(std::equal(rx.begin() + 6, rx.end(), data.begin() + k * 128)) << "chunk " << k;
  }
  // Nothing reaches flash before 'i'.
  EXPECT_EQ(loader_read(m, 0, 1), Bytes{0xff});
  // 'i' is sent without a poll, yet the block is already in flash when loader_read looks.
  send(m, command(4, 22, 'i'));
  EXPECT_EQ(loader_read(m, 0, 2048), data);
}

TEST(LoaderModel, StatusAndAckPositions) {
  struct Case {
    const char* what;
    int ack_at;
    std::size_t ack_pos;   // where the ACK is (none when beyond the answer)
    std::size_t status_pos;
  };
  // 99 marks no position in a 22-byte answer. The status sits five bytes after the ACK: ACK at 1
  // puts it at 6, and ACK at 16 puts it at 21, the last byte. ACK at 17 would need byte 22, so the
  // status is cut.
  const Case cases[] = {
      {"default", 1, 1, 6},
      {"ack at 16: status in the last byte", 16, 16, 21},
      {"ack at 17: status cut", 17, 17, 99},
      {"ack beyond the answer", 30, 99, 99},
  };
  for (const Case& c : cases) {
    Config config;
    config.status = 200;
    config.ack_at = c.ack_at;
    Model m;
    loader_init(m, config);
    // A 12-byte code-1 frame has no sub or arg bytes, since command sets those only from 14 bytes
    // up.
    Bytes rx = exchange(m, command(1, 12), 22);
    Bytes expect(22, 0);
    if (c.ack_pos < 22) expect[c.ack_pos] = kAck;
    if (c.status_pos < 22) expect[c.status_pos] = 200;
    EXPECT_EQ(rx, expect) << c.what;
    // The status goes with one poll only.
    Bytes again = send(m, poll(22)).rx;
    if (c.status_pos < 22) {
      EXPECT_EQ(again[c.status_pos], 0) << c.what;
    }
  }
}

TEST(LoaderModel, AlignStartsTheProtocolOver) {
  Model m;
  loader_init(m, Config{});
  const Bytes data = block_data(1);
  exchange(m, command(4, 22, 'd', 0x800), 22);
  for (std::size_t k = 0; k < 3; ++k) exchange(m, chunk(data, k), 10);
  // A code-1 command in the middle of a block. After it, a fresh 'd' and all sixteen chunks still
  // leave the full block in flash, so the partial block sent before it does not spoil the new one.
  send(m, command(1, 22));
  exchange(m, command(4, 22, 'd', 0x800), 22);
  for (std::size_t k = 0; k < 16; ++k) exchange(m, chunk(data, k), 10);
  exchange(m, command(4, 22, 'g'), 22);
  exchange(m, command(4, 22, 'h'), 22);
  EXPECT_EQ(loader_read(m, 0x800, 2048), data);
}

TEST(LoaderModel, FaultsOnListedTransfers) {
  struct Case {
    const char* what;
    const char* setting;
    std::uint32_t transfer;  // the poll checked: 2, 4 or 6
    bool failed;
    std::uint8_t at_ack;
  };
  // Transfers count from 1 and each round is a command, then a poll, so the polls are the even
  // transfers. "fault nak" without a list hits every transfer; "fault none" leaves none.
  const Case cases[] = {
      {"nak on the poll listed", "fault nak 4", 4, false, kNak},
      {"nak leaves other polls", "fault nak 4", 2, false, kAck},
      {"zero answer", "fault zero 2,6", 6, false, 0},
      {"failed transfer", "fault fail 2", 2, true, 0},
      {"every transfer", "fault nak", 6, false, kNak},
      {"cleared", "fault none", 2, false, kAck},
  };
  for (const Case& c : cases) {
    Config config;
    std::string error;
    ASSERT_TRUE(config_line(config, c.setting, content, error)) << c.what << ": " << error;
    Model m;
    loader_init(m, config);
    Answer a;
    // t runs 1, 3, 5 up to the target, so transfer 4 takes two rounds and 6 takes three; a keeps
    // the answer of the last poll.
    for (std::uint32_t t = 1; t <= c.transfer; t += 2) {
      send(m, command(1, 12));
      a = send(m, poll(22));
    }
    EXPECT_EQ(a.failed, c.failed) << c.what;
    if (!c.failed) {
      // A failed transfer has no answer to check, so rx is read only when the transfer did not
      // fail.
      EXPECT_EQ(a.rx.at(1), c.at_ack) << c.what;
    }
  }
}

TEST(LoaderModel, CorruptByteReadsInvertedAndSettingsKeepFlash) {
  Config config;
  std::string error;
  ASSERT_TRUE(config_line(config, "flash 0x1805 ab", content, error)) << error;
  Model m;
  loader_init(m, config);
  // "flash 0x1805 ab" puts 0xab at 0x1805 and 0xcd at 0x1806, leaving 0x1804 erased.
  EXPECT_EQ(loader_read(m, 0x1804, 3), (Bytes{0xff, 0xab, 0xcd}));
  ASSERT_TRUE(config_line(config, "corrupt 0x1806", content, error));
  ASSERT_TRUE(config_line(config, "flash 0x0 ab", content, error));
  // The reads below show that loader_update applies the new settings without wiping what flash
  // already holds.
  loader_update(m, config);
  exchange(m, command(4, 22, 'd', 0x1800), 22);
  Bytes rx = exchange(m, command(3, 10), 134);
  // Offset 6 + 5 in the first chunk of the block at 0x1800 is address 0x1805.
  EXPECT_EQ(rx[6 + 5], 0xab);
  EXPECT_EQ(rx[6 + 6], 0x32);                 // 0xcd inverted
  // The corrupt setting changes only what the protocol reads back; flash itself still holds 0xcd.
  EXPECT_EQ(loader_read(m, 0x1806, 1), Bytes{0xcd});
  EXPECT_EQ(loader_read(m, 0, 2), (Bytes{0xab, 0xcd}));  // the added contents
  // A read that runs past 0x3ffff is cut at the end of flash, so only one byte comes back.
  EXPECT_EQ(loader_read(m, 0x3ffff, 5).size(), 1u);
}

TEST(LoaderModel, SettingsThatDoNotParse) {
  // Each line fails for its own reason: a status above 255 or none, a non-numeric value, an
  // address at 0x40000, contents that do not fit or do not resolve, an unknown fault kind, a
  // transfer of 0 or a bad list entry, or a speed of 3.
  for (const char* bad : {"status 256", "status", "ack-at x", "corrupt 0x40000", "flash 0x3ffff ab",
                          "flash 0 bad", "fault loud", "fault nak 0", "fault nak 1,x", "speed 3"}) {
    Config config;
    config.status = 9;
    std::string error;
    EXPECT_FALSE(config_line(config, bad, content, error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
    // A rejected line leaves the config as it was.
    EXPECT_EQ(config.status, 9) << bad;
  }
}

}  // namespace
