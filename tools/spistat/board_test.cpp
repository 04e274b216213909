// spistat on a board with a boot loader behind /dev/manufacturer
// ("loader manufacturer status 3").
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board_fixture.h"

using namespace boardclient;

namespace {

using SpistatBoard = boardclient::BoardTest;

// Puts "./spistat" in front as argv[0], so each caller passes only the switches; the result
// carries the printed text and the exit status.
ProgramRun run_spistat(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"./spistat"};
  argv.insert(argv.end(), args.begin(), args.end());
  return program_run(argv);
}

// The manufacturer node, type spi, and a 5 MHz clock; 5000000 appears as the second field of every
// log line checked below.
const std::vector<std::string> kSpi = {"-d", "/dev/manufacturer", "-c", "spi", "-s", "5000000"};

// A first query that finds an ACK and a status takes exactly two packets and no align: the 12-byte
// request and the 22-byte poll.
TEST_F(SpistatBoard, ReadsTheStatusWithOneRequestAndOnePoll) {
  ProgramRun r = run_spistat(kSpi);
  EXPECT_EQ(r.output, "Device TYPE: SPI Loader Status 3\n");
  EXPECT_TRUE(r.status.exited);
  EXPECT_EQ(r.status.code, 0);
  // The request is the align code with length 12, 8 bytes and 4 extra; the
  // poll 18 + 4 with length 22.
  EXPECT_EQ(board_loader_log(board, "manufacturer"),
            (std::vector<std::string>{"12 5000000 1000 05010000000c000000000000",
                                      "22 5000000 1000 05000000160000000000000000000000000000000000"}));
}

// When the first query yields -1, main aligns and asks again. A retried case therefore logs five
// lines (request, poll, align, request, poll), and one that succeeds at once logs two.
TEST_F(SpistatBoard, StatusValuesAndSilence) {
  struct Case {
    const char* what;
    const char* setting;
    const char* output;
    int code;
    bool aligned;
  };
  // "ack-at 16" against "ack-at 17": with a 22-byte answer the status sits at ACK+5. An ACK at 16
  // puts the status at 21, the last byte. An ACK at 17 puts it at 22, past the end, so the answer
  // is -1.
  const Case cases[] = {
      {"above 127 stays positive", "status 200", "Device TYPE: SPI Loader Status 200\n", 0, false},
      {"no answer", "fault zero", "Device TYPE: SPI Loader Status -1\n", 1, true},
      {"a NAK", "fault nak", "Device TYPE: SPI Loader Status -1\n", 1, true},
      {"ACK too late for the status", "ack-at 17", "Device TYPE: SPI Loader Status -1\n", 1, true},
      {"ACK with the status in the last byte", "ack-at 16", "Device TYPE: SPI Loader Status 3\n", 0, false},
      {"a failing first query, then an answer", "fault zero 2", "Device TYPE: SPI Loader Status 3\n", 0, true},
  };
  // Sends none, then status 3, then the case's own setting, so every case starts from the same
  // loader state.
  for (const Case& c : cases) {
    std::string reply;
    ASSERT_TRUE(board_request(board, "loader manufacturer none", reply)) << board.error;
    ASSERT_TRUE(board_request(board, "loader manufacturer status 3", reply)) << board.error;
    ASSERT_TRUE(board_request(board, std::string("loader manufacturer ") + c.setting, reply)) << board.error;
    ProgramRun r = run_spistat(kSpi);
    EXPECT_EQ(r.output, c.output) << c.what;
    EXPECT_EQ(r.status.code, c.code) << c.what;
    std::vector<std::string> log = board_loader_log(board, "manufacturer");
    bool aligned = false;
    // Only the align carries code 0501 with length 22; the status request has the same code with
    // length 12 (0c), so the length tells the two apart.
    for (const std::string& line : log)
      aligned = aligned || line == "22 5000000 1000 05010000001600000000000000000000000000000000";
    EXPECT_EQ(aligned, c.aligned) << c.what;
    EXPECT_EQ(log.size(), c.aligned ? 5u : 2u) << c.what;
  }
}

// Every stop here exits 1, and none of these runs may touch the manufacturer node; the empty log
// at the end checks that.
TEST_F(SpistatBoard, UsageStopsAndAMissingNode) {
  const std::string usage = "usage: -d spidev -c cputype [-sbaud] \nusage: cputypes... spi, fio, fp\n";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string output;
  };
  // In "no node", the type line comes before the usage because -c is handled during option
  // parsing, before the missing -d is noticed. The "node name too long" path is 121 characters.
  const Case cases[] = {
      {"no node", {"-c", "spi"}, "Device TYPE: SPI Loader <no spi port specified>\n" + usage},
      {"unknown switch", {"-x"}, "<unknown command line switch>\n" + usage},
      {"wrong type", {"-d", "/dev/manufacturer", "-c", "dsp"}, "Device TYPE: INCORRECT \n"},
      {"speed not a number", {"-d", "/dev/manufacturer", "-s", "12k"},
       "<speed must be a whole number of Hz>\n" + usage},
      {"node name too long", {"-d", "/dev/" + std::string(116, 'x')}, "<spi port name too long>\n" + usage},
      {"node missing", {"-d", "/dev/nothing", "-c", "spi"}, "Device TYPE: SPI Loader Status -1\n"},
  };
  for (const Case& c : cases) {
    ProgramRun r = run_spistat(c.args);
    EXPECT_EQ(r.output, c.output) << c.what;
    EXPECT_TRUE(r.status.exited) << c.what;
    EXPECT_EQ(r.status.code, 1) << c.what;
  }
  EXPECT_TRUE(board_loader_log(board, "manufacturer").empty());
}

}  // namespace

namespace {

// A loader on the reserved node is queried there alone. Its two log lines show it answered without
// an align; the manufacturer log stays empty.
TEST_F(SpistatBoard, ALoaderBehindReservedAnswersThere) {
  std::string reply;
  ASSERT_TRUE(board_request(board, "loader reserved status 7", reply)) << board.error;
  ProgramRun r = run_spistat({"-d", "/dev/reserved", "-c", "fio"});
  EXPECT_EQ(r.output, "Device TYPE: FIO Status 7\n");
  EXPECT_EQ(r.status.code, 0);
  EXPECT_EQ(board_loader_log(board, "reserved").size(), 2u);
  EXPECT_TRUE(board_loader_log(board, "manufacturer").empty());
}

}  // namespace
