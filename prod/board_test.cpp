// om_prod on the production station: the whole list in one pass, and each
// family's failure paths with the station changed at run time.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "board_fixture.h"

using namespace boardclient;

namespace {

class ProdBoard : public BoardTest {
 protected:
  // Runs om_prod in terminal mode to its end; its standard output.
  std::string run(std::vector<std::string> args) {
    args.insert(args.begin(), "./om_prod");
    const ProgramRun r = program_run(args, 300000);
    EXPECT_TRUE(r.status.exited);
    EXPECT_EQ(r.status.code, 0);
    return r.output;
  }
  void control(const std::string& line) {
    std::string reply;
    ASSERT_TRUE(board_request(board, line, reply)) << line << ": " << board.error;
  }
};

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The runner gives the module 5 ms per attempt, five attempts per exchange.
// On a loaded machine the board can answer later than that five times over,
// and the exchange fails with a time-out that the station did not cause; such
// a run says nothing of the runner. `once` sets the station up and runs; it
// runs again (five times at most) while its output holds more field-I/O
// time-outs than the station's own faults cause (`caused`).
std::string run_on_time(const std::function<std::string()>& once, std::size_t caused = 0) {
  std::string out;
  for (int run = 0; run < 5; ++run) {
    out = once();
    if (count_of(out, "Fail: Receiver timeout\n") <= caused) break;
  }
  return out;
}

// Runs om_prod in loop mode until `blocks` results blocks came, then '*'.
std::string run_blocks(std::vector<std::string> args, std::size_t blocks) {
  args.insert(args.begin(), "./om_prod");
  args.push_back("-i");
  Program p;
  EXPECT_TRUE(program_start(p, args, Console::terminal));
  for (int waited = 0; count_of(p.output, "<DONE>") < blocks && waited < 60000; waited += 100)
    program_wait_output(p, "<DONE>\n<DONE>", 100);
  EXPECT_GE(count_of(p.output, "<DONE>"), blocks) << p.output;
  EXPECT_TRUE(program_send(p, "*"));
  program_wait(p);
  return p.output;
}

// The block of one test in machine output: from its START line to <DONE>.
std::string block_of(const std::string& out, int number) {
  const std::string start = "START: Test No. " + std::to_string(number) + ":";
  const std::size_t at = out.find(start);
  if (at == std::string::npos) return "";
  const std::size_t from = out.rfind("NRESULTS=", at);
  const std::size_t done = out.find("<DONE>", at);
  return out.substr(from, done + 7 - from);
}

TEST_F(ProdBoard, AllTwentyRunInOnePassAndOnlySp5sLoopFails) {
  const std::string out = run_on_time([&] { return run({"-a"}); });
  EXPECT_EQ(count_of(out, "<START>"), 20u) << out;
  EXPECT_EQ(count_of(out, "<DONE>"), 20u);
  EXPECT_EQ(count_of(out, "END:PASS"), 19u) << out;
  EXPECT_NE(out.find("END:FAIL SP5SLOOP Test Unsuccessful"), std::string::npos) << out;
  EXPECT_NE(out.find("Module ID: 2070-8 FIO"), std::string::npos);
  EXPECT_NE(out.find("Pass: Port Loopback Test Complete: /dev/sp3s -> /dev/sp5s"), std::string::npos);
  EXPECT_NE(out.find("Pass: matches test pattern"), std::string::npos);
  EXPECT_NE(out.find("END:PASS SP3S/5S Test Successful"), std::string::npos);
}

TEST_F(ProdBoard, SramAloneGivesOneBlockAndLeavesNoFile) {
  const std::string out = run({"-T", "3"});
  EXPECT_EQ(out.rfind("<START>\nNRESULTS=6\nSTART: Test No. 3: SRAM\nTotal SRAM: ", 0), 0u) << out;
  EXPECT_NE(out.find("END:PASS SRAM Test Successful\n<DONE>\n"), std::string::npos) << out;
  EXPECT_EQ(count_of(out, "<START>"), 1u);
  EXPECT_NE(access("/r0/sram.tst", F_OK), 0);
}

TEST_F(ProdBoard, SramOnAFullFileSystemTestsNothingAndFails) {
  // Fill /r0 to its last block.
  const int fd = open("/r0/filler", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  std::vector<char> chunk(4096, 'x');
  while (write(fd, chunk.data(), chunk.size()) > 0) {
  }
  while (write(fd, chunk.data(), 1) > 0) {
  }
  close(fd);
  const std::string out = run({"-T", "3"});
  unlink("/r0/filler");
  EXPECT_NE(out.find("Free SRAM:  0\n0 bytes written to SRAM file\n0 bytes verified from SRAM file\n"
                     "Fail: No room on /r0: 0 bytes free\nEND:FAIL SRAM Test Unsuccessful\n"),
            std::string::npos)
      << out;
  EXPECT_NE(access("/r0/sram.tst", F_OK), 0);
}

TEST_F(ProdBoard, DramBelowItsReserveTakesNoBlockAndFails) {
  ASSERT_TRUE(board_memory(board, "64m 3m")) << board.error;
  const std::string out = run({"-T", "2"});
  EXPECT_EQ(out,
            "<START>\nNRESULTS=5\nSTART: Test No. 2: DRAM\nTotal DRAM: 67108864\n"
            "Free DRAM:  3145728\nFail: No room in DRAM: 3145728 bytes free\n"
            "END:FAIL DRAM Test Unsuccessful\n<DONE>\n");
}

TEST_F(ProdBoard, DatakeyVerdicts) {
  std::string pattern;
  ASSERT_TRUE(board_file_read(board, "datakey", pattern)) << board.error;
  pattern.resize(128);
  struct Case {
    const char* what;
    std::string present;  // contents of datakeypresent
    std::string key;
    const char* text;
  };
  const Case cases[] = {
      {"the pattern", "\x01", pattern, "Pass: matches test pattern"},
      {"no key", std::string(1, '\0'), pattern, "Fail: Key not inserted"},
      {"empty presence node", "", pattern, "Fail: Key not inserted"},
      {"blank key", "\x01", std::string(8192, '\xff'), "Fail: does not match test pattern"},
      {"100 bytes of the pattern", "\x01", pattern.substr(0, 100), "Fail: does not match test pattern"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(board_file_write(board, "datakeypresent", c.present)) << board.error;
    ASSERT_TRUE(board_file_write(board, "datakey", c.key)) << board.error;
    const std::string out = run({"-T", "18"});
    EXPECT_NE(out.find(std::string(c.text) + "\n"), std::string::npos) << c.what << "\n" << out;
  }
}

TEST_F(ProdBoard, FlashFailsOnceWhenTheContentsChange) {
  ASSERT_TRUE(board_file_sequence(board, "u-boot", {"A", "A", "B", "B"})) << board.error;
  const std::string out = run_blocks({"-T", "20"}, 4);
  std::vector<std::string> ends;
  for (std::size_t at = out.find("END:"); at != std::string::npos && ends.size() < 4; at = out.find("END:", at + 1))
    ends.push_back(out.substr(at, 8));
  EXPECT_EQ(ends, (std::vector<std::string>{"END:PASS", "END:PASS", "END:FAIL", "END:PASS"})) << out;
}

TEST_F(ProdBoard, SinglePortFailures) {
  // sp3's golden block.
  EXPECT_EQ(block_of(run({"-T", "6"}), 6),
            "NRESULTS=4\nSTART: Test No. 6: SP3LOOP\n256 bytes received\n"
            "Pass: Port Loopback Test Complete: /dev/sp3\nEND:PASS SP3LOOP Test Successful\n<DONE>\n");

  // Unplugged: the time-out, and the mark on standard error (a pipe here).
  ASSERT_TRUE(board_attach(board, "sp1", "none"));
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const int saved_err = dup(2);
  dup2(pipe_fds[1], 2);
  const std::string unplugged = run({"-T", "4"});
  dup2(saved_err, 2);
  close(saved_err);
  close(pipe_fds[1]);
  char err[256] = {};
  const ssize_t n = read(pipe_fds[0], err, sizeof err - 1);
  close(pipe_fds[0]);
  EXPECT_NE(unplugged.find("Fail: Receiver timeout on /dev/sp1\nEND:FAIL SP1LOOP"), std::string::npos)
      << unplugged;
  EXPECT_EQ(std::string(err, n > 0 ? static_cast<std::size_t>(n) : 0), "/dev/sp1<spl07> ");

  // A far end that answers one byte short.
  ASSERT_TRUE(board_attach(board, "sp3", "peer"));
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_prod", "-T", "6"}, Console::terminal));
  const std::string frame = board_peer_read(board, "sp3", 256, 30000);
  ASSERT_EQ(frame.size(), 256u);
  ASSERT_TRUE(board_peer_write(board, "sp3", frame.substr(0, 255)));
  program_wait(p);
  EXPECT_NE(p.output.find("255 bytes received\nFail: Messages Differ\n"), std::string::npos) << p.output;
}

TEST_F(ProdBoard, RtsTogglesOnlyOnPortsWithModemLines) {
  run({"-T", "4"});
  run({"-T", "6"});
  // "modem NODE set 0xBBB": the driven lines after each request; RTS is 0x004.
  std::vector<std::string> sp1, sp3;
  for (const std::string& line : board_requests(board)) {
    if (line.rfind("modem /dev/sp1 ", 0) == 0)
      sp1.push_back((std::stoul(line.substr(line.rfind(' ') + 1), nullptr, 16) & 0x004) != 0 ? "on" : "off");
    if (line.rfind("modem /dev/sp3 ", 0) == 0) sp3.push_back(line);
  }
  EXPECT_EQ(sp1, (std::vector<std::string>{"off", "on", "off"}));
  EXPECT_TRUE(sp3.empty());
}

TEST_F(ProdBoard, AHungModemLineFailsSp1LoopAtTheGuard) {
  const std::string failed =
      "NRESULTS=3\nSTART: Test No. 4: SP1LOOP\nFail: Port data on /dev/sp1\n"
      "END:FAIL SP1LOOP Test Unsuccessful\n<DONE>\n";
  // Answered after the first tick: the test fails and the run goes on (the
  // stall holds back one request only, so the next pass passes).
  control("stall sp1 700");
  const std::string late = run_blocks({"-T", "4"}, 2);
  EXPECT_EQ(late.find("<START>\n" + failed + "<START>\nNRESULTS=4\n"), 0u) << late;
  EXPECT_NE(late.find("END:PASS SP1LOOP Test Successful"), std::string::npos) << late;

  // Never answered while the run could wait: the second tick reports the
  // test and ends the run, long before the line would answer.
  control("stall sp1 60000");
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_prod", "-i", "-T", "4"}, Console::terminal));
  const ExitStatus s = program_wait(p, 40000);
  EXPECT_FALSE(s.timed_out) << p.output;
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(p.output, "<START>\n" + failed);
  EXPECT_TRUE(board_wait_syslog(board, "om_prod 0 : Fail: Port data on /dev/sp1")) << board.error;
}

TEST_F(ProdBoard, PairNeedsTheCableBothWays) {
  EXPECT_NE(run({"-T", "19"}).find("END:PASS SP3S/5S Test Successful"), std::string::npos);
  ASSERT_TRUE(board_attach(board, "sp3s", "loopback"));
  const std::string out = run({"-T", "19"});
  EXPECT_NE(out.find("Fail: Receiver timeout on /dev/sp5s\nEND:FAIL SP3SLOOP2 Test Unsuccessful"),
            std::string::npos)
      << out;
}

TEST_F(ProdBoard, FailedModeRequestLeavesThePortWithoutFrames) {
  // A port the driver refused a mode carries nothing: the plug brings
  // nothing back, and the table shows a test that never passed.
  control("mode-fail sp1s 5");
  const std::string out = run({"-h", "-T", "10"});
  EXPECT_NE(out.find("SP1SLOOP    1     0     1     0.00    Notice: Verify testing requirement"),
            std::string::npos)
      << out;
  bool logged = false;
  for (const std::string& line : board_requests(board))
    if (line == "ioctl /dev/sp1s 0x40047300 01 09 00 00 failed 5") logged = true;
  EXPECT_TRUE(logged);
}

TEST_F(ProdBoard, FioModulesAndFaults) {
  // Types 1 and 2 with their harness.
  for (const char* type : {"1 serial", "2 serial"}) {
    control(std::string("fio ") + type);
    control("fio harness auto");
    const std::string out = run_on_time([&] { return run({"-T", "15"}); });
    EXPECT_NE(out.find("END:PASS IOLOOP"), std::string::npos) << type << "\n" << out;
  }
  // Harness faults on the first output driven (0.1, back on inputs 0.1 and 13.1).
  struct Wire {
    const char* fault;
    const char* text;
  };
  for (const Wire& w : {Wire{"stuck-off 0.1", "Input 1 Mismatch: byte 0/0"},
                        Wire{"stuck-on 3.1", "Unexpected input: byte 3/1"}}) {
    control("fio wire none");
    control(std::string("fio wire ") + w.fault);
    const std::string out = run_on_time([&] { return run({"-T", "15"}); });
    EXPECT_NE(out.find(std::string(w.text) + "\nEND:FAIL IOLOOP"), std::string::npos) << w.fault << "\n" << out;
    EXPECT_TRUE(board_wait_syslog(board, std::string(w.text) + " 0")) << w.fault;
  }
  EXPECT_TRUE(board_wait_syslog(board, "rcv     14 83 b4 ")) << board.error;

  // A module that stays silent: five time-outs, then the type is refused.
  control("fio wire none");
  control("fio fault silent");
  const std::string silent = run({"-T", "15"});
  EXPECT_NE(silent.find("Fail: Receiver timeout\n"), std::string::npos) << silent;
  EXPECT_NE(silent.find("Fail: Unrecognized Module Type: 0\n"), std::string::npos) << silent;
  EXPECT_TRUE(board_wait_syslog(board, "Fail: Unrecognized Module Type: 0")) << board.error;

  // Status flags: P, E and K alone pass; W fails with its letter alone.
  control("fio fault none");
  control("fio-status 20 224 0 0");
  EXPECT_NE(run_on_time([&] { return run({"-T", "16"}); }).find("END:PASS IOSTATUS"), std::string::npos);
  control("fio-status 20 1 0 0");
  const std::string w = run_on_time([&] { return run({"-T", "16"}); });
  EXPECT_NE(w.find("\n              W\nEND:FAIL IOSTATUS"), std::string::npos) << w;

  control("fio 2 serial");
  EXPECT_NE(run_on_time([&] { return run({"-T", "17"}); }).find("END:PASS IOMODES"), std::string::npos);
}

TEST_F(ProdBoard, SpiModuleLoopsAllRowsAndRefusesTheModes) {
  control("fio 219 spi");
  control("fio harness auto");
  control("fio invert auto");
  const std::string out = run({"-S", "-T", "15"});
  EXPECT_NE(out.find("Module ID: T38 ATC"), std::string::npos) << out;
  EXPECT_NE(out.find("END:PASS IOLOOP"), std::string::npos) << out;
  const std::string modes = run({"-S", "-T", "17"});
  EXPECT_NE(modes.find("Fail: Receiver error: 1\nEND:FAIL IOMODES"), std::string::npos) << modes;
  EXPECT_TRUE(board_wait_syslog(board, "om_prod 1 : spifio Fail: Receiver error: 1 51")) << board.error;
}

TEST_F(ProdBoard, AClosedLinkLeavesTheLogAloneAndRetriesAccumulate) {
  // Five silent exchanges: IOLOOP's type query times out and closes the link;
  // later exchanges of that test fail at their write, and the next test
  // counts the five failed attempts.
  const auto logged_now = [&] {
    std::size_t n = 0;
    for (const std::string& line : board_syslog(board))
      if (line.find("Fail: Unrecognized Module Type: 0") != std::string::npos) ++n;
    return n;
  };
  std::size_t logged_before = 0;
  const std::string out = run_on_time(
      [&] {
        control("fio fault silent 0,1,2,3,4");
        logged_before = logged_now();
        return run_blocks({"-T", "15"}, 2);
      },
      1);
  EXPECT_NE(out.find("Fail: Receiver timeout\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Fail: Unrecognized Module Type: 0\n"), std::string::npos) << out;
  // Five failed attempts at least; a reply later than the 5 ms poll on a
  // busy machine counts as one more.
  const std::size_t at = out.find("Pass: FIO I/O Loopback Test - retries = ");
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_GE(std::stoi(out.substr(at + 40)), 5) << out;
  // Logged twice, after the link was closed: the log's own socket survived.
  EXPECT_EQ(logged_now() - logged_before, 2u);
}

TEST_F(ProdBoard, WrongReplyCodesFailWithoutCountingRetries) {
  const std::string out = run_on_time([&] {
    control("fio fault wrong-code 0,1,2,3,4");
    return run_blocks({"-T", "17"}, 2);
  });
  EXPECT_NE(out.find("Fail: Response error: type="), std::string::npos) << out;
  EXPECT_NE(out.find("Pass: FIO Modes Test ["), std::string::npos) << out;
}

TEST_F(ProdBoard, ModesSendTheOutputImagesByModuleType) {
  struct Case {
    const char* type;
    std::size_t images;  // set-outputs requests
  };
  for (const Case& c : {Case{"1 serial", 1}, Case{"2 serial", 30}}) {
    const std::string out = run_on_time([&] {
      control(std::string("fio ") + c.type);  // a fresh frame log for each run
      return run({"-T", "17"});
    });
    EXPECT_NE(out.find("END:PASS IOMODES"), std::string::npos) << c.type << "\n" << out;
    std::string reply;
    std::vector<std::string> log;
    ASSERT_TRUE(board_request(board, "fio-log", reply, &log)) << board.error;
    // A request the module answered too late for the runner's 5 ms poll is
    // sent again, byte for byte: a repeat of the request before is a retry
    // (a loaded machine), not another image.
    std::size_t images = 0, transitions = 0;
    std::string previous;
    for (const std::string& line : log) {
      if (line.rfind("ser> ", 0) != 0) continue;
      if (line == previous) continue;
      previous = line;
      if (line.rfind("ser> 14 83 37 ", 0) == 0) ++images;
      if (line.rfind("ser> 14 83 36 ", 0) == 0) ++transitions;
    }
    EXPECT_EQ(images, c.images) << c.type;
    EXPECT_EQ(transitions, 30u) << c.type;
  }
}

TEST_F(ProdBoard, PanelScreenShowsThePassAndThePercentagesUntilStar) {
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_prod", "-f"}, Console::panel));
  ASSERT_TRUE(board_wait_text(board, 1, "Pass Number 1  (Press * to exit)")) << board_screen_dump(board);
  // The whole production set passed once: FLASH ends the pass.
  ASSERT_TRUE(board_wait_text(board, 8, "FLASH    100.00     FLASH    100.00")) << board_screen_dump(board);
  EXPECT_EQ(board_row(board, 2).substr(0, 35), "DRAM     100.00     SRAM     100.00") << board_screen_dump(board);
  EXPECT_EQ(board_row(board, 7).substr(0, 35), "DATAKEY  100.00     SP3S/5S  100.00") << board_screen_dump(board);
  ASSERT_TRUE(board_press(board, "*"));
  const ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
}

}  // namespace
