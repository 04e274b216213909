// spiload on a board with a boot loader behind /dev/manufacturer
// ("loader manufacturer"): what it sends, what lands in flash, and how it
// fails.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "srec_fixture.h"

using namespace boardclient;

namespace {

using Bytes = std::vector<std::uint8_t>;

// One S-record line with its count and checksum.
std::string srec(int type, std::uint32_t address, const Bytes& data) {
  // S1 carries a two-byte address, S2 three, and any other type four. The count byte covers the
  // address, the data and the checksum, so type 1 with 16 data bytes gives 2 + 16 + 1 = 0x13.
  const int address_len = type == 1 ? 2 : type == 2 ? 3 : 4;
  std::string line = "S" + std::to_string(type);
  // The sum starts at the count, so the checksum covers the count, the address and the data bytes.
  unsigned sum = static_cast<unsigned>(address_len + data.size() + 1);
  char hex[16];
  std::snprintf(hex, sizeof hex, "%02X", sum);
  line += hex;
  // The address goes most significant byte first. For example, type 1 at 0x1800 writes "1800".
  for (int i = address_len - 1; i >= 0; --i) {
    unsigned b = (address >> (8 * i)) & 0xff;
    sum += b;
    std::snprintf(hex, sizeof hex, "%02X", b);
    line += hex;
  }
  for (std::uint8_t b : data) {
    sum += b;
    std::snprintf(hex, sizeof hex, "%02X", b);
    line += hex;
  }
  // The checksum is the ones' complement of the sum's low byte. For "S9030000FC", the sum is 3 + 0
  // + 0 = 3, and ~3 & 0xff = 0xFC.
  std::snprintf(hex, sizeof hex, "%02X", ~sum & 0xff);
  return line + hex + "\n";
}

// Byte i is i * 13 + seed, kept to 8 bits, so pattern(16, 1) starts 0x01, 0x0E, 0x1B. Different
// seeds make each test's data differ.
Bytes pattern(std::size_t n, unsigned seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 13 + seed);
  return b;
}

// Cases in one loop reuse one name, so each run replaces the file the last case wrote.
std::string write_file(const std::string& name, const std::string& text) {
  const std::string path = "/tmp/" + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Adds the program name in front, as argv[0], so args hold only the switches.
ProgramRun run_spiload(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"./spiload"};
  argv.insert(argv.end(), args.begin(), args.end());
  return program_run(argv);
}

// The speed 5000000 given here is the second field of every expected log line.
std::vector<std::string> spi(const std::string& file) {
  return {"-d", "/dev/manufacturer", "-c", "spi", "-s", "5000000", "-f", file};
}

// The log line of a control command.
std::string command_line(char sub, std::uint32_t argument) {
  char hex[64];
  // `sub - 0x60` prints as one hex digit after the '6', so the byte equals the character: 'd'
  // gives 4, and the text reads "64". The 14 bytes here plus 8 zero bytes make 22, which matches
  // the leading count.
  std::snprintf(hex, sizeof hex, "22 5000000 1000 0504000000160000006%x%08x", sub - 0x60, argument);
  return std::string(hex) + std::string(16, '0');
}

std::string poll_line(unsigned length) {
  char hex[32];
  // The 5 given bytes plus `length - 5` zero bytes make exactly `length` bytes. For example,
  // poll_line(10) ends "050000000a" followed by ten '0' characters.
  std::snprintf(hex, sizeof hex, "%u 5000000 1000 05%08x", length, length);
  return std::string(hex) + std::string(2 * (length - 5), '0');
}

Bytes flash(Board& board, std::uint32_t address, std::uint32_t length) {
  std::string bytes;
  // EXPECT rather than ASSERT: a failed read logs the board error, and the test still compares
  // whatever came back.
  EXPECT_TRUE(board_loader_read(board, "manufacturer", address, length, bytes)) << board.error;
  return Bytes(bytes.begin(), bytes.end());
}

Bytes erased_block_with(std::uint32_t offset, const Bytes& data) {
  // 0xFF matches the fill that image_clear gives bytes no record touched. `offset + data.size()`
  // must stay within 2048.
  Bytes b(2048, 0xff);
  std::copy(data.begin(), data.end(), b.begin() + offset);
  return b;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class SpiloadBoard : public boardclient::BoardTest {
 protected:
  // A fresh loader with the settings, and the power normal.
  void fresh(const std::vector<std::string>& settings = {}) {
    std::string reply;
    // Both requests run before the settings, so faults and corruptions apply to the new loader
    // only.
    ASSERT_TRUE(board_request(board, "loader manufacturer none", reply)) << board.error;
    ASSERT_TRUE(board_request(board, "loader manufacturer", reply)) << board.error;
    for (const std::string& s : settings)
      ASSERT_TRUE(board_request(board, "loader manufacturer " + s, reply)) << board.error;
    // A 1 byte is the normal state. FailuresAndRetries writes 0 afterwards to make block 0's write
    // stop.
    ASSERT_TRUE(board_file_write(board, "powerdown", std::string(1, '\1'))) << board.error;
  }
};

// 0x1800 / 2048 = 3, so one record fills the start of block 3. The expected output is
// loader_write_block's before and after texts joined, e.g. "Erase " + " ack\n " followed by
// "Program ".
TEST_F(SpiloadBoard, BlockThreeTranscript) {
  fresh();
  const Bytes data = pattern(16, 1);
  const std::string file = write_file("b3.srec", srec(1, 0x1800, data) + "S9030000FC\n");
  ProgramRun r = run_spiload(spi(file));
  EXPECT_EQ(r.status.code, 0) << r.output;
  std::string expect = "Device TYPE: SPI Loader Block 3 to write\nSet add , ACK\n ";
  for (int k = 0; k < 16; ++k) expect += "Write Chunk Ack\n";
  expect += "Erase  ack\n Program , ack\nSet Address , ack\n";
  for (int k = 0; k < 16; ++k) expect += "Read Chunk ,ack\n";
  EXPECT_EQ(r.output, expect);

  std::vector<std::string> log = board_loader_log(board, "manufacturer");
  // The 72 lines are the set-address command and its poll, 16 chunk and poll pairs, the erase,
  // program and second set-address pairs, and 16 read-request and poll pairs.
  ASSERT_EQ(log.size(), 2u + 32 + 2 + 2 + 2 + 32);
  EXPECT_EQ(log[0], command_line('d', 0x1800));
  EXPECT_EQ(log[1], poll_line(22));
  for (int k = 0; k < 16; ++k) {
    // Each chunk line is 134 bytes; only the first 28 characters are fixed, because the rest
    // carries the block's data.
    EXPECT_EQ(log[2 + 2 * k].substr(0, 28), "134 5000000 1000 05020000008") << k;
    EXPECT_EQ(log[3 + 2 * k], poll_line(10)) << k;
  }
  // Only the commands are checked here; their polls at 35, 37 and 39 are not.
  EXPECT_EQ(log[34], command_line('g', 0));
  EXPECT_EQ(log[36], command_line('h', 0));
  EXPECT_EQ(log[38], command_line('d', 0x1800));
  for (int k = 0; k < 16; ++k) {
    // Each 10-byte read request is answered by a 134-byte poll that carries the chunk.
    EXPECT_EQ(log[40 + 2 * k], "10 5000000 1000 05030000000a00000000") << k;
    EXPECT_EQ(log[41 + 2 * k], poll_line(134)) << k;
  }
  EXPECT_EQ(flash(board, 0x1800, 2048), erased_block_with(0, data));
  // Blocks 0 to 2 below the record still read 0xFF.
  EXPECT_EQ(flash(board, 0, 0x1800), Bytes(0x1800, 0xff));
}

TEST_F(SpiloadBoard, BlocksInOrderAndBlockZeroLast) {
  fresh();
  // Block 0 is written first in the file and block 5 before the boundary-crossing record, yet the
  // output must show blocks 1, 2, 5 and then 0. 0x0ff8 + 16 = 0x1008, so 8 bytes fall in block 1
  // and 8 in block 2.
  const Bytes across = pattern(16, 2), zero = pattern(64, 3), five = pattern(8, 4);
  const std::string file = write_file("order.srec", srec(1, 0x0000, zero) + srec(1, 0x2800, five) +
                                                        srec(1, 0x0ff8, across) + "S9030000FC\n");
  ProgramRun r = run_spiload(spi(file));
  EXPECT_EQ(r.status.code, 0) << r.output;
  // Only b0 is asserted; a missing block gives npos, the largest value, which then fails its
  // EXPECT_LT.
  const std::size_t b1 = r.output.find("Block 1 to write"), b2 = r.output.find("Block 2 to write"),
                    b5 = r.output.find("Block 5 to write"), b0 = r.output.find("Block 0 to write");
  ASSERT_NE(b0, std::string::npos) << r.output;
  EXPECT_LT(b1, b2);
  EXPECT_LT(b2, b5);
  EXPECT_LT(b5, b0);
  // Block 0: the buffer is read back after 'k', then 'i' ends the run without a poll.
  std::string tail = r.output.substr(b0);
  EXPECT_TRUE(has(tail, "Reset Pointer , ack\nRead Chunk  ack\n")) << tail;
  // The output ends without any ack text, because nothing polls after the vectors command.
  EXPECT_TRUE(tail.ends_with("Read Chunk  ack\nProgram Vectors ")) << tail;
  std::vector<std::string> log = board_loader_log(board, "manufacturer");
  ASSERT_FALSE(log.empty());
  // The vectors command is the last line and follows the 134-byte poll of the last buffer read,
  // with no poll of its own.
  EXPECT_EQ(log.back(), command_line('i', 0));
  EXPECT_EQ(log[log.size() - 2], poll_line(134));

  // The record across 0x1000 lands in blocks 1 and 2.
  EXPECT_EQ(flash(board, 0, 2048), erased_block_with(0, zero));
  // Block 1 starts at 0x800, so 0x0ff8 is offset 0x7f8, and the record's first 8 bytes end the
  // block.
  EXPECT_EQ(flash(board, 0x0800, 2048), erased_block_with(0x7f8, Bytes(across.begin(), across.begin() + 8)));
  EXPECT_EQ(flash(board, 0x1000, 2048), erased_block_with(0, Bytes(across.begin() + 8, across.end())));
  EXPECT_EQ(flash(board, 0x2800, 2048), erased_block_with(0, five));
}

TEST_F(SpiloadBoard, RecordAcrossABoundaryAndTheEndOfFlash) {
  struct Case {
    const char* what;
    std::string file;
    int code;
    std::vector<std::string> lines;
  };
  const Bytes data = pattern(16, 5);
  // 0x17f8 + 16 splits 8 and 8 over blocks 2 and 3. 0x3fff0 + 16 ends exactly at 0x40000. 0x3fff1
  // + 16 = 0x40001 is out of range. The blank line after S9 fails with -2, and its start and end
  // stay 0.
  const Case cases[] = {
      {"across 0x1800", srec(1, 0x17f8, data), 0, {"Block 2 to write", "Block 3 to write"}},
      {"ending at 0x40000", srec(3, 0x3fff0, data), 0, {"Block 127 to write"}},
      {"ending beyond 0x40000", srec(3, 0x3fff1, data), 1, {"<srec addrs out of range>\n"}},
      {"blank line after S9", srec(1, 0x1800, data) + "S9030000FC\n\n", 1, {"<srec failed w/ -2 0x0 0x0>\n"}},
  };
  for (const Case& c : cases) {
    fresh();
    ProgramRun r = run_spiload(spi(write_file("edge.srec", c.file)));
    EXPECT_EQ(r.status.code, c.code) << c.what << "\n" << r.output;
    for (const std::string& line : c.lines) EXPECT_TRUE(has(r.output, line)) << c.what << "\n" << r.output;
    if (c.code != 0) {
      // A load that fails stops before any transfer, so the loader logged nothing.
      EXPECT_TRUE(board_loader_log(board, "manufacturer").empty()) << c.what;
      continue;
    }
    std::string bytes;
    // Only "across 0x1800" and "ending at 0x40000" succeed, and their first letters differ; the 16
    // bytes are read at each record's start.
    ASSERT_TRUE(board_loader_read(board, "manufacturer", c.what[0] == 'a' ? 0x17f8 : 0x3fff0, 16, bytes));
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), data) << c.what;
  }
}

TEST_F(SpiloadBoard, FailuresAndRetries) {
  struct Case {
    const char* what;
    std::vector<std::string> settings;
    const char* power;     // powerdown byte
    int code;
    std::vector<std::string> lines;
    std::vector<std::string> absent;
  };
  const Bytes data = pattern(32, 6);
  const Case cases[] = {
      {"a NAK, then a good retry", {"fault nak 2"}, "\x01", 0, {"Align tried\nBlock 3 to write\n"}, {"failed"}},
      {"all-zero polls", {"fault zero 2,5"}, "\x01", 1, {"Align tried\n", "Block 3 write failed -1\n"}, {}},
      {"a failed transfer after an acknowledged poll", {"fault fail 4,9"}, "\x01", 1,
       {" WR Fail ", "Align tried\n", "Block 3 write failed -2\n"}, {}},
      {"NAK on erase", {"fault nak 36,73"}, "\x01", 1, {"Block 3 write failed -6\n"}, {}},
      {"a corrupt byte after programming", {"corrupt 0x1805"}, "\x01", 1,
       {"read failed at 5 <flsh=0x", "=ref> of index 0\n", "Block 3 write failed -10\n"}, {}},
      {"power failing: block 0 kept", {}, "\x00", 1, {"Block 0 write failed -17\n"}, {"Program Vectors"}},
  };
  for (const Case& c : cases) {
    fresh(c.settings);
    // The (pointer, count) constructor keeps the 0 byte; a constructor from the pointer alone
    // would stop at the zero and write nothing. This replaces the 1 that fresh wrote.
    ASSERT_TRUE(board_file_write(board, "powerdown", std::string(c.power, 1)));
    // A 0 power byte selects the block 0 case, so that case's record goes to address 0 instead of
    // 0x1800.
    const bool block0 = c.power[0] == 0;
    const std::string file = write_file("fail.srec", srec(1, block0 ? 0 : 0x1800, data));
    ProgramRun r = run_spiload(spi(file));
    EXPECT_EQ(r.status.code, c.code) << c.what << "\n" << r.output;
    for (const std::string& line : c.lines) EXPECT_TRUE(has(r.output, line)) << c.what << "\n" << r.output;
    for (const std::string& line : c.absent) EXPECT_FALSE(has(r.output, line)) << c.what << "\n" << r.output;
    if (block0) {
      // Block 0 gets no retry and no vectors command.
      EXPECT_FALSE(has(r.output, "Align tried")) << c.what;
      // A failing supply stops the write before the vectors command, so the log cannot end with
      // 'i'.
      EXPECT_NE(board_loader_log(board, "manufacturer").back(), command_line('i', 0)) << c.what;
      // The page buffer reaches flash only through the vectors command, so address 0 stays erased.
      EXPECT_EQ(flash(board, 0, 32), Bytes(32, 0xff)) << c.what;
    }
  }
}

TEST_F(SpiloadBoard, VerifyFindsACorruptByte) {
  fresh();
  const Bytes data = pattern(100, 7);
  const std::string file = write_file("v.srec", srec(1, 0x1800, data));
  ASSERT_EQ(run_spiload(spi(file)).status.code, 0);
  // Counting the write's lines lets the check below look only at what verifying sent.
  const std::size_t written = board_loader_log(board, "manufacturer").size();
  std::vector<std::string> args = spi(file);
  args.push_back("-v");
  ProgramRun good = run_spiload(args);
  // Verifying prints only the block line; loader_verify_block passes no before or after texts.
  EXPECT_EQ(good.output, "Device TYPE: SPI Loader Block 3 to verify\n");
  EXPECT_EQ(good.status.code, 0);

  std::string reply;
  ASSERT_TRUE(board_request(board, "loader manufacturer corrupt 0x1805", reply)) << board.error;
  ProgramRun bad = run_spiload(args);
  char line[96];
  // 0x1805 is offset 5 in block 3 and lies in chunk 0. The test expects flash to hold the
  // complement of the written byte.
  std::snprintf(line, sizeof line, "read failed at 5 <flsh=0x%x 0x%x=ref> of index 0\n",
                static_cast<std::uint8_t>(~data[5]), data[5]);
  EXPECT_EQ(bad.output, "Device TYPE: SPI Loader Block 3 to verify\n" + std::string(line) +
                            "Align tried\nBlock 3 to verify\n" + line + "Block 3 read failed -10\n");
  EXPECT_EQ(bad.status.code, 1);
  // Verifying erases and programs nothing.
  std::vector<std::string> log = board_loader_log(board, "manufacturer");
  ASSERT_GT(log.size(), written);
  for (std::size_t i = written; i < log.size(); ++i) {
    const std::string& l = log[i];
    // 'g' is the erase command and 'h' the program command, as in BlockThreeTranscript.
    EXPECT_NE(l, command_line('g', 0));
    EXPECT_NE(l, command_line('h', 0));
  }
}

// No fresh here: most cases stop at usage before any transfer. "node missing" shows one retry and
// then -1.
TEST_F(SpiloadBoard, UsageStopsAndAMissingNode) {
  const std::string usage =
      "usage: -d spidev -f filename -c cputype [-sbaud] [-v] for verify\nusage: cputypes... spi, fio, fp\n";
  const std::string file = write_file("u.srec", srec(1, 0x1800, pattern(8, 8)));
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string output;
  };
  const Case cases[] = {
      {"no -f", {"-d", "/dev/manufacturer"}, "<Open failed on >\n" + usage},
      {"file missing", {"-d", "/dev/manufacturer", "-f", "/tmp/none.srec"}, "<Open failed on /tmp/none.srec>\n" + usage},
      {"no -d", {"-f", file}, "<no spi port specified>\n" + usage},
      {"unknown switch", {"-q"}, "<unknown command line switch>\n" + usage},
      {"file name too long", {"-f", "/tmp/" + std::string(252, 'f')}, "<file name too long>\n" + usage},
      {"speed with a sign", {"-s", "-5"}, "<speed must be a whole number of Hz>\n" + usage},
      {"node missing", {"-d", "/dev/nothing", "-c", "spi", "-f", file},
       "Device TYPE: SPI Loader Block 3 to write\nSet add , ACK\n Align tried\nBlock 3 to write\nSet add , ACK\n "
       "Block 3 write failed -1\n"},
  };
  for (const Case& c : cases) {
    ProgramRun r = run_spiload(c.args);
    EXPECT_EQ(r.output, c.output) << c.what;
    // exited must be true as well as the code being 1.
    EXPECT_TRUE(r.status.exited) << c.what;
    EXPECT_EQ(r.status.code, 1) << c.what;
  }
}

TEST_F(SpiloadBoard, SrecCatFilesLoadAndVerify) {
  // The test skips, rather than fails, when srec_cat is absent.
  if (!srecfixture::srec_cat_available()) GTEST_SKIP() << "srec_cat not found: install the srecord package";
  struct Case {
    const char* what;
    std::uint32_t offset;
    int address_len;
    int block_size;
  };
  const Case cases[] = {
      {"S1 at 0x1800", 0x1800, 2, 32},
      {"S2 at 0x12345", 0x12345, 3, 64},
      {"S3 ending at 0x40000", 0x3ec00, 4, 250},
  };
  const std::vector<std::uint8_t> binary = srecfixture::test_binary(5 * 1024, 11);
  for (const Case& c : cases) {
    fresh();
    const std::string text = srecfixture::srec_cat_text(binary, c.offset, c.address_len, c.block_size);
    ASSERT_FALSE(text.empty()) << c.what;
    const std::string file = write_file("cat.srec", text);
    ProgramRun w = run_spiload(spi(file));
    EXPECT_EQ(w.status.code, 0) << c.what << "\n" << w.output;
    EXPECT_EQ(flash(board, c.offset, static_cast<std::uint32_t>(binary.size())), binary) << c.what;
    std::vector<std::string> args = spi(file);
    args.push_back("-v");
    ProgramRun v = run_spiload(args);
    EXPECT_EQ(v.status.code, 0) << c.what << "\n" << v.output;
    // Verifying the file just written must find no difference.
    EXPECT_FALSE(has(v.output, "failed")) << c.what;
  }
}

}  // namespace
