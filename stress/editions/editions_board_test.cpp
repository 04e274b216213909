// The three stress tester programs on a simulated controller: their plans,
// reports, signals and exit status, and nothing of theirs left at the end.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board_fixture.h"

using namespace boardclient;

namespace {

// Processes whose command line holds token (a run's own -I text).
std::vector<pid_t> processes_with(const std::string& token) {
  std::vector<pid_t> found;
  DIR* d = opendir("/proc");
  if (d == nullptr) return found;
  while (dirent* e = readdir(d)) {
    const pid_t pid = static_cast<pid_t>(atoi(e->d_name));
    if (pid <= 0) continue;
    std::ifstream in(std::string("/proc/") + e->d_name + "/cmdline");
    std::string cmd((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (cmd.find(token) != std::string::npos) found.push_back(pid);
  }
  closedir(d);
  return found;
}

// System V segments created by pid.
int segments_of(pid_t pid) {
  std::ifstream in("/proc/sysvipc/shm");
  std::string line;
  std::getline(in, line);  // header
  int n = 0;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key, id, perms, size, cpid;
    words >> key >> id >> perms >> size >> cpid;
    if (atoi(cpid.c_str()) == pid) ++n;
  }
  return n;
}

bool wait_until(const std::function<bool()>& cond, int seconds = 120) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Standard error of a program, caught through a pipe.
struct ErrPipe {
  int fds[2] = {-1, -1};
  int saved = -1;
  void begin() {
    ASSERT_EQ(pipe(fds), 0);
    saved = dup(2);
    dup2(fds[1], 2);
  }
  void started() {
    dup2(saved, 2);
    close(saved);
    close(fds[1]);
  }
  std::string rest() {
    std::string all;
    char buf[512];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) all.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    return all;
  }
};

// Syslog records of the run tagged by ident that contain text.
int records_with(Board& board, const std::string& ident, const std::string& text) {
  int n = 0;
  for (const std::string& r : board_syslog(board))
    if (r.find(ident) != std::string::npos && r.find(text) != std::string::npos) ++n;
  return n;
}

struct StressBoard : BoardTest {
  // A run's own identity, so its processes and records are its own.
  std::string ident() {
    return "T" + std::to_string(getpid()) + "x" + std::to_string(++runs) + " ";
  }
  int runs = 0;

  // Starts om_stress with args and the identity; its standard error caught.
  bool start(Program& p, std::vector<std::string> args, const std::string& id, ErrPipe& err) {
    std::vector<std::string> argv = {"./om_stress", "-I" + id};
    argv.insert(argv.end(), args.begin(), args.end());
    err.begin();
    bool ok = program_start(p, argv, Console::terminal);
    err.started();
    return ok;
  }

  void expect_nothing_left(pid_t parent, const std::string& id) {
    EXPECT_TRUE(wait_until([&] { return processes_with(id).empty(); }, 30)) << id;
    EXPECT_EQ(segments_of(parent), 0);
  }
};

TEST_F(StressBoard, WithoutArgumentsPrintsTheUsageAndStartsNothing) {
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_stress"}, Console::terminal));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(p.output,
            "Options...<eihb:d:f:l:E:P:C:I:S:Y:M:FDLK>\n"
            "-L for spifio   -F for fio\n"
            "-h for hdlc -b9600 for 9600 baud\n"
            "-S1 datakey  -S2 eeprom -D dram -K keyboard/display \n"
            "-Exy serial test for port x to y and y to x\n"
            "---------example:\n"
            "set led to 1sec, logging to 10sec\n"
            "crossover for SP2 and SP8, hdlc loopback on SP5s\n"
            "./om_stress -d1 -l10 -E28 -h -E55\n");
  EXPECT_EQ(segments_of(p.pid), 0);
}

}  // namespace
