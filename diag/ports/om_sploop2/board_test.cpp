// om_sploop2 with scripted peers on both ports: the test plays the cable,
// relaying (or not, or late, or altered) each block from one port to the other.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "board_fixture.h"

using namespace boardclient;

namespace {

// What the cable does with the block of transfer n (0-based): returns the
// bytes to hand on, or nothing to hand on nothing.
using Cable = std::function<std::optional<std::string>(int n, const std::string& block)>;

class Sploop2Board : public BoardTest {
 protected:
  // Both ports get scripted peers, so only what relay hands on travels between them.
  void SetUp() override {
    BoardTest::SetUp();
    ASSERT_TRUE(board_attach(board, "sp1", "peer")) << board.error;
    ASSERT_TRUE(board_attach(board, "sp2", "peer")) << board.error;
  }

  // Relays the four transfers (1->2, 2->1, 1->2, 2->1) as the cable says;
  // returns the blocks as the program sent them.
  std::vector<std::string> relay(const Cable& cable, std::size_t size = 512, const char* p1 = "sp1",
                                 const char* p2 = "sp2") {
    std::vector<std::string> sent;
    for (int n = 0; n < 4; ++n) {
      // Even transfers go from p1 to p2 and odd ones back, in the order the program's transfer
      // table runs them.
      const char* from = n % 2 == 0 ? p1 : p2;
      const char* to = n % 2 == 0 ? p2 : p1;
      std::string block = board_peer_read(board, from, size, 8000);
      if (block.empty()) break;  // the program has ended
      sent.push_back(block);
      // A nothing result stops relaying at once. An empty string hands nothing on but keeps
      // reading, so the receiving port's poll times out and the program ends.
      std::optional<std::string> out = cable(n, block);
      if (!out) break;
      if (!out->empty()) {
        EXPECT_TRUE(board_peer_write(board, to, *out)) << board.error;
      }
    }
    return sent;
  }
};

// Hands every block on unchanged.
const Cable kStraight = [](int, const std::string& b) { return std::optional<std::string>(b); };

TEST_F(Sploop2Board, StraightCablePassesOnThePanelAndExitsZeroEvenOnEscape) {
  Program p;
  // With -c the program waits for a key after the pass; the test presses ESC below and still
  // expects status 0.
  ASSERT_TRUE(program_start(p, {"./om_sploop2", "-c", "/dev/sp1", "/dev/sp2"}, Console::panel));
  std::vector<std::string> sent = relay(kStraight);
  ASSERT_EQ(sent.size(), 4u);
  ASSERT_TRUE(board_wait_text(board, 8, "Pass: Loopback /dev/sp1<->/dev/sp2")) << board_screen_dump(board);
  // The title is printed from column 8, which is index 7 in the row string.
  EXPECT_EQ(board_row(board, 1).substr(7, 23), "Port-Port Loopback Test");
  // The port's name stands whole over the modem-line labels that both opens
  // draw on its row from column 13.
  EXPECT_EQ(board_row(board, 3).substr(0, 15), "Port1:/dev/sp1 ") << board_screen_dump(board);
  EXPECT_EQ(board_row(board, 4).substr(0, 14), "Port2:/dev/sp2");
  ASSERT_TRUE(board_press(board, "ESC"));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
  // The block cycles through 95 printable bytes from 0x20. Index 94 is 0x20 + 94 = '~', and index
  // 95 wraps back to ' '.
  for (const std::string& b : sent) {
    ASSERT_EQ(b.size(), 512u);
    EXPECT_EQ(b[0], ' ');
    EXPECT_EQ(b[94], '~');
    EXPECT_EQ(b[95], ' ');
  }
  EXPECT_TRUE(board_wait_syslog(board, "Pass: Loopback /dev/sp1<->/dev/sp2", 5000));
}

TEST_F(Sploop2Board, CableFaultsNameThePortThatHeardNothing) {
  struct Case {
    const char* what;
    Cable cable;
    const char* text;
  };
  // Each cable fault fails at a different transfer. Relaying nothing times out transfer 0 on sp2,
  // and relaying only the first block times out transfer 1 on sp1. Dropping byte 511 of transfer 2
  // leaves that rx byte at the 0 it was cleared to, while the sent byte is 0x20 + 511 % 95 = 0x44,
  // so memcmp over 512 bytes differs.
  const Case cases[] = {
      {"nothing relayed", [](int, const std::string&) { return std::optional<std::string>(""); },
       "Fail: Receiver timeout on /dev/sp2"},
      {"only port 1 to port 2",
       [](int n, const std::string& b) { return std::optional<std::string>(n == 0 ? b : ""); },
       "Fail: Receiver timeout on /dev/sp1"},
      {"one byte changed",
       [](int n, const std::string& b) {
         std::string c = b;
         if (n == 1) c[200] = 'x';
         return std::optional<std::string>(c);
       },
       "Fail: Messages Differ"},
      {"last byte dropped",
       [](int n, const std::string& b) { return std::optional<std::string>(n == 2 ? b.substr(0, 511) : b); },
       "Fail: Messages Differ"},
      {"every block 0.7 s late: the half-second transfer misses it",
       [](int, const std::string& b) {
         // The cable's delay is the case itself.
         std::this_thread::sleep_for(std::chrono::milliseconds(700));
         return std::optional<std::string>(b);
       },
       "Fail: Receiver timeout on /dev/sp2"},
  };
  // Each case starts a fresh program in terminal mode and checks its output, its syslog record and
  // its exit status.
  for (const Case& c : cases) {
    Program p;
    ASSERT_TRUE(program_start(p, {"./om_sploop2", "-t", "/dev/sp1", "/dev/sp2"}, Console::terminal));
    std::vector<std::string> sent = relay(c.cable);
    ExitStatus s = program_wait(p);
    // Failures exit with 0 too, so only the texts tell the cases apart.
    EXPECT_EQ(s.code, 0) << c.what;
    // The newline makes the text match a whole printed line rather than a prefix.
    EXPECT_NE(p.output.find(std::string(c.text) + "\n"), std::string::npos) << c.what << ":\n" << p.output;
    EXPECT_EQ(p.output.find("Pass:"), std::string::npos) << c.what;
    EXPECT_TRUE(board_wait_syslog(board, c.text, 5000)) << c.what;
    board_peer_read(board, "sp1", 0, 0);  // nothing left over for the next case
    board_peer_read(board, "sp2", 0, 0);
  }
}

TEST_F(Sploop2Board, LateBlocksPassTheOneSecondTransfers) {
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_sploop2", "-t", "/dev/sp1", "/dev/sp2"}, Console::terminal));
  relay([](int, const std::string& b) {
    // The case itself: well past the half-second transfers, and short enough
    // that a loaded machine's relay still beats the one-second ones.
    std::this_thread::sleep_for(std::chrono::milliseconds(650));
    return std::optional<std::string>(b);
  });
  program_wait(p);
  const std::string& out = p.output;
  const std::size_t differ = out.find("RX = TX Message...\n");
  ASSERT_NE(differ, std::string::npos) << out;
  // Two matches are the passes of transfers 0 and 1; the second search starts after the first
  // match.
  EXPECT_NE(out.find("RX = TX Message...\n", differ + 1), std::string::npos) << out;  // transfer 2
  // After the pause, transfer 2's lines lead straight to the timeout, so no third pass is printed.
  EXPECT_NE(out.find("Pause...\nTransmitting.../dev/sp1->/dev/sp2\nReceiving.../dev/sp1->/dev/sp2\n"
                     "Fail: Receiver timeout on /dev/sp2\n"),
            std::string::npos)
      << out;
}

TEST_F(Sploop2Board, BlockSizeIsKeptWithinTheBuffers) {
  struct Case {
    const char* size;
    std::size_t bytes;
  };
  // A size of 100 is kept as given, while 600 is cut to the 512-byte buffers.
  for (const Case& c : {Case{"100", 100}, Case{"600", 512}}) {
    Program p;
    ASSERT_TRUE(program_start(p, {"./om_sploop2", "-t", "-s", c.size, "/dev/sp1", "/dev/sp2"}, Console::terminal));
    std::vector<std::string> sent = relay(kStraight, c.bytes);
    ExitStatus s = program_wait(p);
    EXPECT_EQ(s.code, 0) << c.size;
    EXPECT_NE(p.output.find("Pass: Loopback /dev/sp1<->/dev/sp2"), std::string::npos) << p.output;
    ASSERT_EQ(sent.size(), 4u) << c.size;
    std::string expected;
    // This rebuilds the expected block: byte i is 0x20 + i % 95, so 100 bytes run from ' ' to 0x20
    // + 99 % 95 = '$'.
    for (std::size_t i = 0; i < c.bytes; ++i) expected += static_cast<char>(0x20 + i % 95);
    for (const std::string& b : sent) EXPECT_EQ(b, expected) << c.size;
    // The count printed is what os_read returned for the receiving port, here port 2.
    EXPECT_NE(p.output.find(std::to_string(c.bytes) + " bytes received on /dev/sp2"), std::string::npos);
  }
}

TEST_F(Sploop2Board, SynchronousModeSetsBothPortsWithTheLoopbackBlock) {
  ASSERT_TRUE(board_attach(board, "sp1s", "peer")) << board.error;
  ASSERT_TRUE(board_attach(board, "sp2s", "peer")) << board.error;
  Program p;
  // The -h option follows the operands and still puts both ports into synchronous mode.
  ASSERT_TRUE(program_start(p, {"./om_sploop2", "-t", "/dev/sp1s", "/dev/sp2s", "-h"}, Console::terminal));
  relay(kStraight, 512, "sp1s", "sp2s");
  ExitStatus s = program_wait(p);
  EXPECT_EQ(s.code, 0);
  EXPECT_NE(p.output.find("Pass: Loopback /dev/sp1s<->/dev/sp2s"), std::string::npos) << p.output;
  int blocks = 0;
  // The board's request log is expected to hold the mode block's ioctl once per port, two in all.
  for (const std::string& line : board_requests(board)) {
    if (line == "ioctl /dev/sp1s 0x40047300 01 09 00 00" || line == "ioctl /dev/sp2s 0x40047300 01 09 00 00")
      ++blocks;
  }
  EXPECT_EQ(blocks, 2);
}

TEST_F(Sploop2Board, WrongOperandsOrSpeedGiveTheUsageAndOpenNothing) {
  // The three cases are one operand, three operands, and a speed code of 99, which lies outside
  // 1..17. Each ends at the usage check before any port is opened.
  const std::vector<std::vector<std::string>> cases = {
      {"./om_sploop2", "-t", "/dev/sp1"},
      {"./om_sploop2", "-t", "/dev/sp1", "/dev/sp2", "/dev/sp3"},
      {"./om_sploop2", "-t", "-b", "99", "/dev/sp1", "/dev/sp2"},
  };
  for (const auto& argv : cases) {
    Program p;
    ASSERT_TRUE(program_start(p, argv, Console::terminal));
    ExitStatus s = program_wait(p);
    EXPECT_EQ(s.code, 0) << argv.size();
    EXPECT_EQ(p.output,
              "Fail: Usage \"om_sploop2 [-b baud_const] [-c] [-t] [-s size] <port1> <port2>\"\n")
        << argv.size();
  }
  // No block was written to sp1, since no transfer ever began.
  EXPECT_EQ(board_peer_read(board, "sp1", 0, 0), "");
  // A usage failure is printed but never logged: it calls end_test directly, without the syslog
  // call that fail makes.
  for (const std::string& record : board_syslog(board)) EXPECT_EQ(record.find("Usage"), std::string::npos);
}

}  // namespace
