// om_load workers on plugs and scripted peers, with the data module's load
// block seeded and read by the test from inside the board.
#include <signal.h>

#include <gtest/gtest.h>

#include <string>

#include "../load_board.h"

using namespace boardclient;
using namespace loadboard;

namespace {

using LoadBoard = LoadBoardTest;

// Five workers on loopback plugs must each log a Pass. After the stop word each ends with status
// 0, the first five running words read 0 while the last two keep the seeded 1, and no errors,
// hours or Fail lines appear.
TEST_F(LoadBoard, FiveWorkersPassAndTheStopWordEndsThemAll) {
  const char* ports[] = {"sp1", "sp2", "sp8", "sp3s", "sp5s"};
  std::vector<Program> workers(5);
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(board_attach(board, ports[i], "loopback")) << board.error;
    ASSERT_TRUE(program_start(workers[static_cast<std::size_t>(i)], {"./om_load", "/dev/" + std::string(ports[i])},
                              Console::terminal));
  }
  for (const char* port : ports)
    EXPECT_TRUE(board_wait_syslog(board, "Pass: Port Loopback Test Complete: /dev/" + std::string(port), 30000))
        << port;
  stop_and_wait(workers);
  EXPECT_EQ(dm->load_running, (std::array<std::uint32_t, LOAD_CHANNELS>{0, 0, 0, 0, 0, 1, 1}));
  EXPECT_EQ(dm->load_errors, (std::array<std::uint32_t, LOAD_CHANNELS>{}));
  EXPECT_EQ(dm->load_hours, 0u);
  EXPECT_EQ(count_syslog("Fail:"), 0);
  // Counts the board's recorded requests; exactly one matching ioctl is expected for each of sp3s
  // and sp5s.
  int blocks = 0;
  for (const std::string& line : board_requests(board))
    if (line == "ioctl /dev/sp3s 0x00000000 00 0a 00 01" || line == "ioctl /dev/sp5s 0x00000000 00 0a 00 01")
      ++blocks;
  EXPECT_EQ(blocks, 2);
  for (const Program& p : workers) EXPECT_EQ(p.output, "");
}

// With no plug, each cycle logs a receiver time-out and Messages Differ and adds 2 to sp2's error
// word, which starts again from 0; three time-outs give 6. The other channels keep the seeded 9.
TEST_F(LoadBoard, WithoutAPlugEachCycleCountsTwiceOnItsOwnChannel) {
  dm->load_errors.fill(9);
  std::vector<Program> workers(1);
  ASSERT_TRUE(program_start(workers[0], {"./om_load", "/dev/sp2"}, Console::terminal));
  EXPECT_TRUE(wait_for([&] { return count_syslog("Fail: Messages Differ") >= 2; }));
  // An error word of 4 or more means at least two cycles have failed.
  EXPECT_TRUE(wait_for([&] { return word(dm->load_errors[LOAD_SP2]) >= 4; }));
  stop_and_wait(workers);
  const std::uint32_t cycles = static_cast<std::uint32_t>(count_syslog("Fail: Receiver timeout on /dev/sp2"));
  EXPECT_EQ(dm->load_errors[LOAD_SP2], 2 * cycles);
  EXPECT_EQ(static_cast<std::uint32_t>(count_syslog("Fail: Messages Differ")), cycles);
  EXPECT_EQ(dm->load_errors, (std::array<std::uint32_t, LOAD_CHANNELS>{9, 2 * cycles, 9, 9, 9, 9, 9}));
  EXPECT_EQ(count_syslog("Pass:"), 0);
}

// The peer answers with only the first 49 bytes of the 512-byte frame, and the cycle still passes
// with no errors counted.
TEST_F(LoadBoard, OnlyTheMessageBackStillPasses) {
  ASSERT_TRUE(board_attach(board, "sp1", "peer")) << board.error;
  std::vector<Program> workers(1);
  ASSERT_TRUE(program_start(workers[0], {"./om_load", "-e", "/dev/sp1"}, Console::terminal));
  const std::string frame = board_peer_read(board, "sp1", 512, 10000);
  ASSERT_EQ(frame.size(), 512u);
  EXPECT_EQ(frame.substr(0, 10), ">The quick");
  // After the 49 bytes of text, the remaining 463 of the 512 are zero.
  EXPECT_EQ(frame.substr(49), std::string(463, '\0'));
  ASSERT_TRUE(board_peer_write(board, "sp1", frame.substr(0, 49)));
  EXPECT_TRUE(board_wait_syslog(board, "Pass: Port Loopback Test Complete: /dev/sp1", 10000));
  EXPECT_TRUE(board_wait_syslog(board, "<LI> 12 /dev/sp1 loop wrote 512 read 512 errors 0,0,0", 5000));
  // The cycle under way when the stop comes gets its reply too.
  std::atomic_ref<std::uint32_t>(dm->load_stop).store(1);
  const std::string next = board_peer_read(board, "sp1", 512, 10000);
  // The read can come back empty if the worker sends no further frame; a reply goes back only when
  // a frame arrived.
  if (!next.empty()) {
    ASSERT_TRUE(board_peer_write(board, "sp1", next.substr(0, 49)));
  }
  stop_and_wait(workers);
  EXPECT_EQ(dm->load_errors[LOAD_SP1], 0u);
  EXPECT_EQ(count_syslog("Fail:"), 0);
}

// A stray byte after the first reply may spoil one cycle, adding at most 2 to the error word, and
// the worker must still reach three passes.
TEST_F(LoadBoard, AStrayByteFailsAtMostOneCycle) {
  ASSERT_TRUE(board_attach(board, "sp2", "loopback, peer")) << board.error;
  std::vector<Program> workers(1);
  ASSERT_TRUE(program_start(workers[0], {"./om_load", "/dev/sp2"}, Console::terminal));
  ASSERT_EQ(board_peer_read(board, "sp2", 512, 10000).size(), 512u);
  // A byte the port picks up after the cycle's reply.
  ASSERT_TRUE(board_peer_write(board, "sp2", "X"));
  EXPECT_TRUE(wait_for([&] { return count_syslog("Pass: Port Loopback Test Complete: /dev/sp2") >= 3; }));
  stop_and_wait(workers);
  EXPECT_LE(dm->load_errors[LOAD_SP2], 2u);
}

// A 700 ms stall on sp1 costs exactly one Fail: Port data and one counted error; after that,
// cycles pass again.
TEST_F(LoadBoard, AStalledModemLineCountsOneFailureAndTheWorkerGoesOn) {
  ASSERT_TRUE(board_attach(board, "sp1", "loopback")) << board.error;
  std::string reply;
  ASSERT_TRUE(board_request(board, "stall sp1 700", reply)) << board.error;
  std::vector<Program> workers(1);
  ASSERT_TRUE(program_start(workers[0], {"./om_load", "/dev/sp1"}, Console::terminal));
  EXPECT_TRUE(board_wait_syslog(board, "Fail: Port data                    ", 10000));
  EXPECT_TRUE(board_wait_syslog(board, "Pass: Port Loopback Test Complete: /dev/sp1", 10000));
  stop_and_wait(workers);
  EXPECT_EQ(dm->load_errors[LOAD_SP1], 1u);
  EXPECT_EQ(count_syslog("Fail: Port data"), 1);
}

// With a 60 s stall, failures must keep being counted while the request is held: at least three,
// with the program still running and no Pass. The worker is then ended with SIGKILL and reaped.
TEST_F(LoadBoard, AModemLineThatNeverAnswersCountsEveryTickWhileTheCallHangs) {
  ASSERT_TRUE(board_attach(board, "sp1", "loopback")) << board.error;
  std::string reply;
  ASSERT_TRUE(board_request(board, "stall sp1 60000", reply)) << board.error;
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_load", "/dev/sp1"}, Console::terminal));
  // The request is still held: the failures must show without its return.
  EXPECT_TRUE(wait_for([&] { return count_syslog("Fail: Port data") >= 3; }));
  EXPECT_GE(std::atomic_ref<std::uint32_t>(dm->load_errors[LOAD_SP1]).load(), 3u);
  EXPECT_TRUE(program_running(p));
  EXPECT_EQ(count_syslog("Pass:"), 0);
  kill(p.pid, SIGKILL);
  program_wait(p, 20000);
}

// Hours seeded at 8 let the worker finish one passing cycle and exit with status 0; only sp8's
// running word, index 4, drops to 0.
TEST_F(LoadBoard, EightHoursEndAWorkerThatDoesNotKeepTheTime) {
  dm->load_hours = 8;
  ASSERT_TRUE(board_attach(board, "sp8", "loopback")) << board.error;
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_load", "/dev/sp8"}, Console::terminal));
  ExitStatus s = program_wait(p, 20000);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(dm->load_running, (std::array<std::uint32_t, LOAD_CHANNELS>{1, 1, 1, 1, 0, 1, 1}));
  EXPECT_EQ(count_syslog("Pass: Port Loopback Test Complete: /dev/sp8"), 1);
}

// Without a port the usage goes to the panel, split over rows 7 and 8 by cursor escapes, and
// neither the error words nor the running words change.
TEST_F(LoadBoard, WithoutAPortTheUsageAndNoChannelTouched) {
  dm->load_errors.fill(3);
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_load"}, Console::terminal));
  ExitStatus s = program_wait(p, 20000);
  EXPECT_EQ(s.code, 0);
  // Terminal mode is forced only with a port: the usage goes to the panel's
  // last rows, too long for one.
  EXPECT_NE(p.output.find("\x1b[7;1fFail: Usage \"om_sploop1 [-t] [-H]"), std::string::npos) << p.output;
  EXPECT_NE(p.output.find("\x1b[8;1f<port>\""), std::string::npos) << p.output;
  EXPECT_EQ(dm->load_errors, (std::array<std::uint32_t, LOAD_CHANNELS>{3, 3, 3, 3, 3, 3, 3}));
  EXPECT_EQ(dm->load_running, (std::array<std::uint32_t, LOAD_CHANNELS>{1, 1, 1, 1, 1, 1, 1}));
}

}  // namespace
