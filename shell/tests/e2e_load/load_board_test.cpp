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
      out += std::to_string(pid) + " " + name + " " + shelle2e::read_file("/proc/" + std::to_string(pid) + "/stat") + "\n";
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

std::uint32_t word(const std::uint32_t& w) {
  return std::atomic_ref<std::uint32_t>(const_cast<std::uint32_t&>(w)).load();
}

class LoadTestBoard : public BoardTest {
 protected:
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

  // On a sound station no count moves within the first minute: sp2 loses
  // its plug, and its count rises by two with every cycle, as a fault does.
  ASSERT_TRUE(board_attach(board, "sp2", "none")) << board.error;
  ASSERT_TRUE(shelle2e::press(shell, "2"));
  ASSERT_TRUE(shelle2e::wait_for(shell, 1, "Elapsed time (hr:min): 0:"));
  long first = -1;
  ASSERT_TRUE(wait_until([&] {
    first = number_after(board_row(board, 3), "sp2  errs: ");
    return first > 0;
  })) << board_screen_dump(board);
  const std::vector<std::string> status = board_screen(board);
  EXPECT_EQ(number_after(status[1], "sp1  errs: "), 0) << board_screen_dump(board);
  EXPECT_EQ(number_after(status[4], "sp8  errs: "), 0) << board_screen_dump(board);
  EXPECT_EQ(number_after(status[5], "sp3s errs: "), 0) << board_screen_dump(board);
  EXPECT_EQ(number_after(status[6], "sp5s errs: "), 0) << board_screen_dump(board);
  EXPECT_EQ(number_after(status[1], "eth0 errs: "), 0) << board_screen_dump(board);
  // The client may send its first message before the server holds its
  // port; that message's missing acknowledgement counts once.
  EXPECT_GE(number_after(status[2], "eth1 errs: "), 0) << board_screen_dump(board);
  EXPECT_LE(number_after(status[2], "eth1 errs: "), 1) << board_screen_dump(board);
  EXPECT_EQ(status[3], std::string(40, ' ')) << board_screen_dump(board);

  // A key leaves the status screen for the redrawn menu; the second read
  // shows the count risen.
  ASSERT_TRUE(shelle2e::press(shell, "x"));
  ASSERT_TRUE(shelle2e::wait_for(shell, 4, "Abort"));
  ASSERT_TRUE(shelle2e::press(shell, "2"));
  ASSERT_TRUE(shelle2e::wait_for(shell, 1, "Elapsed time (hr:min): 0:"));
  long second = -1;
  EXPECT_TRUE(wait_until([&] {
    second = number_after(board_row(board, 3), "sp2  errs: ");
    return second > first;
  })) << first << "\n" << board_screen_dump(board);
  ASSERT_TRUE(shelle2e::press(shell, "x"));
  ASSERT_TRUE(shelle2e::wait_for(shell, 4, "Abort"));

  ASSERT_TRUE(shelle2e::press(shell, "3"));
  EXPECT_TRUE(wait_until([&] {
    for (const std::uint32_t& w : dm->load_running)
      if (word(w) != 0) return false;
    return true;
  })) << load_process_list();
  EXPECT_TRUE(wait_until([] { return load_processes() == 0; })) << load_process_list();
  EXPECT_EQ(word(dm->load_stop), 1u);
  EXPECT_GE(word(dm->load_errors[LOAD_SP2]), static_cast<std::uint32_t>(second));
  EXPECT_EQ(word(dm->load_errors[LOAD_SP1]), 0u);

  // The shell is still at its load-test menu and leaves it for the main menu.
  ASSERT_TRUE(shelle2e::press(shell, "0"));
  EXPECT_TRUE(shelle2e::wait_for(shell, 2, "Processor"));
  dm_detach();
}

}  // namespace
