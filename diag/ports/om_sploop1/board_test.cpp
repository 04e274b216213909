// om_sploop1 on a port with a loopback plug, without one, and with a scripted
// peer that plays a faulty plug.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "board_fixture.h"

using namespace boardclient;

namespace {

using Sploop1Board = BoardTest;

// Index of the first syslog record containing text, or -1.
long syslog_index(Board& b, std::string_view text) {
  const std::vector<std::string> records = board_syslog(b);
  for (std::size_t i = 0; i < records.size(); ++i)
    if (records[i].find(text) != std::string::npos) return static_cast<long>(i);
  return -1;
}

TEST_F(Sploop1Board, PlugPassesOnThePanelAndInTerminalModeWithEcho) {
  ASSERT_TRUE(board_attach(board, "sp1", "loopback")) << board.error;
  {
    Program p;
    ASSERT_TRUE(program_start(p, {"./om_sploop1", "/dev/sp1"}, Console::panel));
    ASSERT_TRUE(board_wait_text(board, 8, "Comparing Messages...")) << board_screen_dump(board);
    EXPECT_EQ(board_row(board, 1).substr(10, 18), "Port Loopback Test");
    // The port's name stands whole beside the modem-line labels.
    EXPECT_EQ(board_row(board, 3).substr(0, 15), "Port: /dev/sp1 ") << board_screen_dump(board);
    // The pass text is longer than a row: it takes the row above too, broken
    // between words, and nothing scrolls. Read while end_test's pause runs.
    // Whole rows: nothing of the progress texts stays beside the verdict.
    ASSERT_TRUE(board_wait_text(board, 8, "/dev/sp1                                ")) << board_screen_dump(board);
    EXPECT_TRUE(board_wait_text(board, 7, "Pass: Port Loopback Test Complete:      ")) << board_screen_dump(board);
    EXPECT_TRUE(program_running(p));
    EXPECT_EQ(board_row(board, 1).substr(10, 18), "Port Loopback Test") << board_screen_dump(board);
    EXPECT_EQ(board_row(board, 3).substr(0, 15), "Port: /dev/sp1 ") << board_screen_dump(board);
    ExitStatus s = program_wait(p);
    EXPECT_EQ(s.code, 0);
  }
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_sploop1", "-t", "-e", "/dev/sp1"}, Console::terminal));
  ExitStatus s = program_wait(p);
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(p.output,
            "Start: Port Loopback Test\nPort: /dev/sp1\nTransmitting.../dev/sp1\nReceiving.../dev/sp1\n"
            "512 bytes received\nComparing Messages...\nRX = TX Message...\n"
            "[om_sploop1] Pass: Port Loopback Test Complete: /dev/sp1\n"
            "Pass: Port Loopback Test Complete: /dev/sp1\n");
  EXPECT_GE(syslog_index(board, "<LI> 12 /dev/sp1 loop wrote 512 read 512 errors 0,0,0"), 0);
}

TEST_F(Sploop1Board, SynchronousPortGetsThePlainModeBlock) {
  ASSERT_TRUE(board_attach(board, "sp3s", "loopback")) << board.error;
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_sploop1", "-t", "-h", "/dev/sp3s"}, Console::terminal));
  program_wait(p);
  EXPECT_NE(p.output.find("Pass: Port Loopback Test Complete: /dev/sp3s\n"), std::string::npos) << p.output;
  const std::vector<std::string> requests = board_requests(board);
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "ioctl /dev/sp3s 0x40047300 00 0a 00 01"), 1);
}

TEST_F(Sploop1Board, NoPlugTimesOutAfterTheReportLine) {
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_sploop1", "-t", "-e", "/dev/sp1"}, Console::terminal));
  ExitStatus s = program_wait(p);
  EXPECT_EQ(s.code, 0);
  EXPECT_NE(p.output.find("Fail: Receiver timeout on /dev/sp1\n"), std::string::npos) << p.output;
  const long report = syslog_index(board, "<LI> 12 /dev/sp1 loop wrote 512 read 0 errors 0,512,0");
  const long fail = syslog_index(board, "Fail: Receiver timeout on /dev/sp1");
  EXPECT_GE(report, 0);
  EXPECT_GT(fail, report);
}

TEST_F(Sploop1Board, FaultyPlugsOnAScriptedPeer) {
  struct Case {
    const char* what;
    std::size_t first;  // bytes handed back at once
    int gap_ms;         // then the rest after this gap (-1: never)
    const char* output;
    const char* logged;
  };
  const Case cases[] = {
      {"last 12 bytes dropped", 500, -1, "500 bytes received\n", "Fail: Messages Differ 500 39,0"},
      // Well inside the 100 ms of silence that ends a read, so that a loaded
      // machine (or qemu) stretching the gap cannot make it a timeout.
      {"two chunks 20 ms apart", 256, 20, "512 bytes received\n", "Pass: Port Loopback Test Complete: /dev/sp1"},
      {"two chunks 150 ms apart", 256, 150, "256 bytes received\n", "Fail: Messages Differ 256"},
  };
  ASSERT_TRUE(board_attach(board, "sp1", "peer")) << board.error;
  for (const Case& c : cases) {
    Program p;
    ASSERT_TRUE(program_start(p, {"./om_sploop1", "-t", "/dev/sp1"}, Console::terminal));
    const std::string block = board_peer_read(board, "sp1", 512, 8000);
    ASSERT_EQ(block.size(), 512u) << c.what;
    ASSERT_TRUE(board_peer_write(board, "sp1", block.substr(0, c.first)));
    if (c.gap_ms >= 0) {
      // The gap between the chunks is the case itself.
      std::this_thread::sleep_for(std::chrono::milliseconds(c.gap_ms));
      ASSERT_TRUE(board_peer_write(board, "sp1", block.substr(c.first)));
    }
    ExitStatus s = program_wait(p);
    EXPECT_EQ(s.code, 0) << c.what;
    EXPECT_NE(p.output.find(c.output), std::string::npos) << c.what << ":\n" << p.output;
    EXPECT_TRUE(board_wait_syslog(board, c.logged, 5000)) << c.what;
    board_peer_read(board, "sp1", 0, 0);
  }
}

// A line end after the verdict would scroll the panel from its last row and
// take the title with it.
TEST_F(Sploop1Board, MessagesDifferOnThePanelScrollNothing) {
  ASSERT_TRUE(board_attach(board, "sp1", "peer")) << board.error;
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_sploop1", "/dev/sp1"}, Console::panel));
  const std::string block = board_peer_read(board, "sp1", 512, 8000);
  ASSERT_EQ(block.size(), 512u);
  ASSERT_TRUE(board_peer_write(board, "sp1", block.substr(0, 500)));
  ASSERT_TRUE(board_wait_text(board, 8, "Fail: Messages Differ                   ")) << board_screen_dump(board);
  EXPECT_TRUE(board_wait_syslog(board, "Fail: Messages Differ 500 39,0", 5000));
  EXPECT_EQ(board_row(board, 1).substr(10, 18), "Port Loopback Test") << board_screen_dump(board);
  EXPECT_EQ(board_row(board, 3).substr(0, 15), "Port: /dev/sp1 ") << board_screen_dump(board);
  ExitStatus s = program_wait(p);
  EXPECT_EQ(s.code, 0);
}

TEST_F(Sploop1Board, AModemLineThatHangsEndsTheTestAtTheGuardsFirstTick) {
  ASSERT_TRUE(board_attach(board, "sp1", "loopback")) << board.error;
  const std::string text = "Fail: Port data                    ";
  ASSERT_EQ(text.size(), 35u);
  // The guard ticks after 0.5 s whether the request would come back a
  // little late or not for a minute: the test ends there, not when the
  // request returns.
  for (const char* stall : {"stall sp1 700", "stall sp1 60000"}) {
    std::string reply;
    ASSERT_TRUE(board_request(board, stall, reply)) << board.error;
    Program p;
    ASSERT_TRUE(program_start(p, {"./om_sploop1", "-t", "/dev/sp1"}, Console::terminal));
    ExitStatus s = program_wait(p, 40000);
    EXPECT_FALSE(s.timed_out) << stall;
    EXPECT_TRUE(s.exited) << stall;
    EXPECT_EQ(s.code, 0) << stall;
    EXPECT_NE(p.output.find(text + "\n"), std::string::npos) << stall << "\n" << p.output;
    EXPECT_EQ(p.output.find("Transmitting"), std::string::npos) << stall << "\n" << p.output;
    EXPECT_TRUE(board_wait_syslog(board, text, 5000)) << stall;
    ASSERT_TRUE(board_request(board, "stall sp1 0", reply)) << board.error;
  }
}

TEST_F(Sploop1Board, AClearedStallLetsTheTestPass) {
  ASSERT_TRUE(board_attach(board, "sp1", "loopback")) << board.error;
  std::string reply;
  ASSERT_TRUE(board_request(board, "stall sp1 700", reply)) << board.error;
  ASSERT_TRUE(board_request(board, "stall sp1 0", reply)) << board.error;
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_sploop1", "-t", "/dev/sp1"}, Console::terminal));
  program_wait(p);
  EXPECT_NE(p.output.find("Pass: Port Loopback Test Complete: /dev/sp1\n"), std::string::npos) << p.output;
  EXPECT_EQ(p.output.find("Port data"), std::string::npos) << p.output;
}

TEST_F(Sploop1Board, WithoutAPortNameTheUsage) {
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_sploop1", "-t"}, Console::terminal));
  ExitStatus s = program_wait(p);
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(p.output, "Start: Port Loopback Test\nFail: Usage \"om_sploop1 [-t] [-H] <port>\"\n");
}

}  // namespace
