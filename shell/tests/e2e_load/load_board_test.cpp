// The load test run from the installed shell's load-test menu with the real
// workers: the seven programs started, their counts on the status screen,
// the abort, every running word back to 0 and no worker left on the board.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "board_fixture.h"
#include "om/datamod.h"
#include "shell_e2e.h"

using namespace boardclient;

namespace {

bool wait_until(const std::function<bool()>& condition, int timeout_ms = shelle2e::kWaitMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// The load programs' processes on the board, zombies included: the shell
// must leave none of its background children behind.
constexpr const char* kLoadPrograms[] = {"om_load", "om_loadserver", "om_loadclient"};

std::size_t load_processes() {
  std::size_t n = 0;
  for (const char* name : kLoadPrograms) n += shelle2e::pids_named(name).size();
  return n;
}

std::string load_process_list() {
  std::string out;
  for (const char* name : kLoadPrograms)
    for (pid_t pid : shelle2e::pids_named(name))
      out += std::to_string(pid) + " " + name + ": " +
             shelle2e::read_file("/proc/" + std::to_string(pid) + "/stat") + "\n";
  return out;
}

// The number after `label` in `row`, or -1 when the label is not there.
long number_after(const std::string& row, const std::string& label) {
  const std::size_t at = row.find(label);
  if (at == std::string::npos) return -1;
  const char* digits = row.c_str() + at + label.size();
  if (*digits < '0' || *digits > '9') return -1;
  return std::strtol(digits, nullptr, 10);
}

// The status screen's counts, the port behind each and whether the test
// takes its plug away. The rows differ from the channel order (sp8 before
// sp3s, row 4 empty): a count on the wrong line shows.
struct StatusCount {
  int row;
  const char* label;
  const char* port;
  LoadChannel channel;
  bool unplugged;
};
constexpr StatusCount kStatusCounts[] = {
    {2, "sp1  errs: ", "sp1", LOAD_SP1, false},   {3, "sp2  errs: ", "sp2", LOAD_SP2, true},
    {5, "sp8  errs: ", "sp8", LOAD_SP8, false},   {6, "sp3s errs: ", "sp3s", LOAD_SP3S, true},
    {7, "sp5s errs: ", "sp5s", LOAD_SP5S, false},
};

std::vector<long> status_counts(const std::vector<std::string>& screen) {
  std::vector<long> counts;
  for (const StatusCount& c : kStatusCounts)
    counts.push_back(screen.size() >= 8 ? number_after(screen[static_cast<std::size_t>(c.row - 1)], c.label)
                                        : -1);
  return counts;
}

std::uint32_t word(const std::uint32_t& w) {
  return std::atomic_ref<std::uint32_t>(const_cast<std::uint32_t&>(w)).load();
}

class LoadTestBoard : public BoardTest {
 protected:
  // The failure records the load programs logged, for a failure message.
  std::string failures() {
    std::string out;
    for (const std::string& r : board_syslog(board))
      if (r.find("Fail:") != std::string::npos) out += r + "\n";
    return out;
  }
  void TearDown() override {
    shelle2e::stop_shell(shell);
    BoardTest::TearDown();
  }
  shelle2e::Shell shell;
};

TEST_F(LoadTestBoard, LoadTestStartsTheWorkersCountsOnTheStatusScreenAndAbortEndsThemAll) {
  ASSERT_TRUE(shelle2e::start_shell(board, shell));
  DataModule* dm = nullptr;
  ASSERT_EQ(dm_attach(&dm), 0);
  ASSERT_TRUE(shelle2e::press(shell, "D"));
  ASSERT_TRUE(shelle2e::wait_for(shell, 1, "Load Test"));
  ASSERT_TRUE(shelle2e::wait_for(shell, 4, "Abort"));

  ASSERT_TRUE(shelle2e::press(shell, "1"));
  // Every serial worker passes on its plug and the Ethernet pair exchanges.
  for (const char* port : {"/dev/sp1", "/dev/sp2", "/dev/sp8", "/dev/sp3s", "/dev/sp5s"})
    EXPECT_TRUE(shelle2e::wait_for(shell, shelle2e::kSyslog,
                                   (std::string("Pass: Port Loopback Test Complete: ") + port).c_str()));
  EXPECT_TRUE(shelle2e::wait_for(shell, shelle2e::kSyslog, "Pass: eth1 sent data to eth0, 1000x"));
  EXPECT_EQ(shelle2e::pids_named("om_load").size(), 5u) << load_process_list();
  EXPECT_EQ(shelle2e::pids_named("om_loadserver").size(), 1u) << load_process_list();
  EXPECT_EQ(shelle2e::pids_named("om_loadclient").size(), 1u) << load_process_list();
  for (const std::string vector :
       {"(./om_load)(/dev/sp1)", "(./om_load)(/dev/sp2)", "(./om_load)(/dev/sp8)", "(./om_load)(/dev/sp3s)",
        "(./om_load)(/dev/sp5s)", "(./om_loadserver)((null))", "(./om_loadclient)((null))"})
    EXPECT_NE(shelle2e::read_file(shell.errors_path).find("ForkTest " + vector), std::string::npos) << vector;

  // On a sound station no count moves within the first minute: sp2 and
  // sp3s lose their plugs, and their counts rise by two with every cycle, as
  // a fault does; each on its own line of the status screen.
  for (const StatusCount& c : kStatusCounts) {
    if (c.unplugged) {
      ASSERT_TRUE(board_attach(board, c.port, "none")) << c.port << ": " << board.error;
    }
  }
  std::vector<long> first;
  for (int read = 0; read < 2; ++read) {
    // A key left the status screen for the redrawn menu before the second read.
    ASSERT_TRUE(shelle2e::press(shell, "2"));
    ASSERT_TRUE(shelle2e::wait_for(shell, 1, "Elapsed time (hr:min): 0:"));
    std::vector<long> counts;
    EXPECT_TRUE(wait_until([&] {
      counts = status_counts(board_screen(board));
      for (std::size_t i = 0; i < std::size(kStatusCounts); ++i)
        if (kStatusCounts[i].unplugged && counts[i] <= (read == 0 ? 0 : first[i])) return false;
      return true;
    })) << "read " << read << "\n" << board_screen_dump(board);
    for (std::size_t i = 0; i < std::size(kStatusCounts); ++i) {
      if (!kStatusCounts[i].unplugged) {
        EXPECT_EQ(counts[i], 0) << kStatusCounts[i].label << "\n" << board_screen_dump(board) << failures();
      }
    }
    // The shell starts the pair back to back, and the client's first
    // message may come before the server holds its port: it waits for the
    // server, so neither side counts a failure on a sound station.
    for (const auto& [row, label] : {std::pair{2, "eth0 errs: "}, std::pair{3, "eth1 errs: "}}) {
      EXPECT_EQ(number_after(board_row(board, row), label), 0) << label << "\n"
                                                               << board_screen_dump(board) << failures();
    }
    EXPECT_EQ(board_row(board, 4), std::string(40, ' ')) << board_screen_dump(board);
    if (read == 0) first = counts;
    ASSERT_TRUE(shelle2e::press(shell, "x"));
    ASSERT_TRUE(shelle2e::wait_for(shell, 4, "Abort"));
  }

  // Every worker keeps its running word set while it runs: a second start
  // starts nothing.
  ASSERT_TRUE(shelle2e::press(shell, "1"));
  ASSERT_TRUE(shelle2e::wait_for(shell, 7, "Already running"));
  EXPECT_EQ(load_processes(), 7u) << load_process_list();

  // The next key blanks the line.
  ASSERT_TRUE(shelle2e::press(shell, "3"));
  EXPECT_TRUE(board_wait_gone(board, 7, "Already running", shelle2e::kWaitMs)) << board_screen_dump(board);
  EXPECT_TRUE(wait_until([&] {
    for (const std::uint32_t& w : dm->load_running)
      if (word(w) != 0) return false;
    return true;
  })) << load_process_list();
  EXPECT_TRUE(wait_until([] { return load_processes() == 0; })) << load_process_list();
  // The shell alone: none of the children it forked to start them is left.
  EXPECT_EQ(shelle2e::pids_named("ombrisca").size(), 1u);
  EXPECT_EQ(word(dm->load_stop), 1u);
  for (std::size_t i = 0; i < std::size(kStatusCounts); ++i) {
    const StatusCount& c = kStatusCounts[i];
    if (c.unplugged) {
      EXPECT_GT(word(dm->load_errors[c.channel]), static_cast<std::uint32_t>(first[i])) << c.label;
    } else {
      EXPECT_EQ(word(dm->load_errors[c.channel]), 0u) << c.label;
    }
  }
  EXPECT_EQ(word(dm->load_errors[LOAD_ETH0]), 0u);
  EXPECT_EQ(word(dm->load_errors[LOAD_ETH1]), 0u);
  for (const char* text : {"Fail: recvfrom", "Fail: ack", "Fail: sendto", "Fail: mismatched"})
    EXPECT_EQ(failures().find(text), std::string::npos) << failures();

  // The shell is still at its load-test menu and leaves it for the main menu.
  ASSERT_TRUE(shelle2e::press(shell, "0"));
  EXPECT_TRUE(shelle2e::wait_for(shell, 2, "Processor"));
  dm_detach();
}

}  // namespace
