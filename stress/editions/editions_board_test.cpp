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
#include "panel_speed_board.h"
#include "standard.h"

using namespace boardclient;

namespace {

// Processes whose command line holds token (a run's own -I text).
std::vector<pid_t> processes_with(const std::string& token) {
  std::vector<pid_t> found;
  DIR* d = opendir("/proc");
  if (d == nullptr) return found;
  while (dirent* e = readdir(d)) {
    // atoi gives 0 for entries that are not numbers, such as "self", and the check below skips
    // them.
    const pid_t pid = static_cast<pid_t>(atoi(e->d_name));
    if (pid <= 0) continue;
    std::ifstream in(std::string("/proc/") + e->d_name + "/cmdline");
    // cmdline separates the arguments with NUL bytes; find still matches the token, because the
    // token lies inside a single argument.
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
    // The fifth column is the creator pid; the first four fields are read only to step past them.
    words >> key >> id >> perms >> size >> cpid;
    if (atoi(cpid.c_str()) == pid) ++n;
  }
  return n;
}

bool wait_until(const std::function<bool()>& cond, int seconds = 120) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > until) return false;
    // Polls every 5 ms and returns false once the deadline has passed with cond still false.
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
    // Points fd 2 at the pipe's write end, so the program started next inherits it as its standard
    // error; saved keeps the test's own fd 2.
    saved = dup(2);
    dup2(fds[1], 2);
  }
  void started() {
    dup2(saved, 2);
    close(saved);
    // Restores fd 2 and closes the test's copy of the write end, so rest sees end of file once
    // every process holding the pipe has ended.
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
[[maybe_unused]] int records_with(Board& board, const std::string& ident, const std::string& text) {
  int n = 0;
  for (const std::string& r : board_syslog(board))
    if (r.find(ident) != std::string::npos && r.find(text) != std::string::npos) ++n;
  return n;
}

struct StressBoard : BoardTest {
  // A run's own identity, so its processes and records are its own.
  std::string ident() {
    // Example: pid 4242 on its third run gives "T4242x3 "; the trailing space keeps "T4242x1 "
    // from also matching "T4242x12 ".
    return "T" + std::to_string(getpid()) + "x" + std::to_string(++runs) + " ";
  }
  int runs = 0;

  // Starts om_stress with args and the identity; its standard error caught.
  bool start(Program& p, std::vector<std::string> args, const std::string& id, ErrPipe& err) {
    std::vector<std::string> argv = {"./om_stress", "-I" + id};
    argv.insert(argv.end(), args.begin(), args.end());
    err.begin();
    // begin and started bracket only the start, so only the child keeps the pipe as its standard
    // error.
    bool ok = program_start(p, argv, Console::terminal);
    err.started();
    return ok;
  }

  void expect_nothing_left(pid_t parent, const std::string& id) {
    // The process check polls for up to 30 s rather than checking once.
    EXPECT_TRUE(wait_until([&] { return processes_with(id).empty(); }, 30)) << id;
    EXPECT_EQ(segments_of(parent), 0);
    for (const char* file : {"/r0/tst0", "/r0/tst1"}) EXPECT_NE(access(file, F_OK), 0) << file;
  }
};

// Sends sig to p and waits for its end.
ExitStatus stop_with(Program& p, int sig) {
  kill(p.pid, sig);
  return program_wait(p);
}

#ifndef STRESS_CM_ONLY
TEST_F(StressBoard, WithoutArgumentsPrintsTheUsageAndStartsNothing) {
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_stress"}, Console::terminal));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
  char usage[1024];
  // usage_text fills usage and returns its length, so the program's output must be exactly that
  // text.
  EXPECT_EQ(p.output, std::string(usage, usage_text("./om_stress", usage)));  // its text: unit test
  EXPECT_EQ(segments_of(p.pid), 0);
}


TEST_F(StressBoard, CrossoverLoopCountsOneProcessAndSigtermEndsWithTwoReports) {
  Program p;
  ErrPipe err;
  const std::string id = ident();
  ASSERT_TRUE(start(p, {"-E28"}, id, err));
  // The identity shows up in syslog only with the first report, which means the workers are
  // running.
  ASSERT_TRUE(board_wait_syslog(board, id)) << board.error;  // running: the first report
  const ExitStatus s = stop_with(p, SIGTERM);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
  // The crossover claims two records, seen as report ids 0 (sp2) and 5 (sp8) below, yet it is
  // counted as one process.
  EXPECT_EQ(err.rest(), "proc 2 bogus 1\nnumproc 1 indx 1\n");
  EXPECT_EQ(p.output, "\n");  // a loop has no line in the listing
  // At least two reports: the one waited for above and the final one written at the stop.
  EXPECT_GE(records_with(board, id, "<OL>"), 2);
  EXPECT_GE(records_with(board, id, "<LI> 0 sp2 loop wrote"), 2);
  EXPECT_GE(records_with(board, id, "<LI> 5 sp8 loop wrote"), 2);
  expect_nothing_left(p.pid, id);
}

TEST_F(StressBoard, UsageExampleLoopsTwoToEightAndFiveSynchronously) {
  Program p;
  ErrPipe err;
  const std::string id = ident();
  ASSERT_TRUE(start(p, {"-d1", "-l10", "-E28", "-h", "-E55"}, id, err));
  // Waiting for a report's closing record makes sure a whole report is in the log before the stop.
  ASSERT_TRUE(board_wait_syslog(board, id + ": </OL><P>")) << board.error;
  EXPECT_EQ(stop_with(p, SIGTERM).code, 0);
  EXPECT_EQ(err.rest(), "proc 3 bogus 1\nnumproc 2 indx 1\n");
  EXPECT_GE(records_with(board, id, "<LI> 0 sp2 loop"), 1);
  EXPECT_GE(records_with(board, id, "<LI> 5 sp8 loop"), 1);
  EXPECT_GE(records_with(board, id, "<LI> 5 sp5 loop"), 1);
  int sync5 = 0, sync_other = 0;
  // Only the HDLC loop on port 5 may send an ioctl to a synchronous device; the crossover ports 2
  // and 8 must send none.
  for (const std::string& line : board_requests(board)) {
    if (line.rfind("ioctl /dev/sp5s ", 0) == 0) ++sync5;
    if (line.rfind("ioctl /dev/sp2s ", 0) == 0 || line.rfind("ioctl /dev/sp8s ", 0) == 0) ++sync_other;
  }
  EXPECT_GE(sync5, 1);  // the mode block of the HDLC loop
  EXPECT_EQ(sync_other, 0);
  expect_nothing_left(p.pid, id);
}

TEST_F(StressBoard, PortFiveHasOneOwner) {
  struct Case {
    std::vector<std::string> args;
    const char* counts;
  } cases[] = {
      {{"-C5", "-C3"}, "proc 1 bogus 0\n"},
      {{"-C3", "-C5"}, "proc 2 bogus 0\n"},  // 3 takes no ownership
      {{"-P5", "-C5"}, "proc 1 bogus 0\n"},
      {{"-C5", "-P3"}, "proc 1 bogus 0\n"},
      {{"-C1", "-P1", "-P4"}, "proc 3 bogus 0\n"},
      {{"-E55", "-C5"}, "proc 2 bogus 0\n"},  // a loop never asks about the owner
  };
  // Each case runs its own program; only the first 15 characters, the proc and bogus line, are
  // compared.
  for (const Case& c : cases) {
    Program p;
    ErrPipe err;
    const std::string id = ident();
    std::vector<std::string> args = {"-d1", "-l5"};  // the first report after 4 s
    args.insert(args.end(), c.args.begin(), c.args.end());
    ASSERT_TRUE(start(p, args, id, err));
    ASSERT_TRUE(board_wait_syslog(board, id)) << board.error;
    const ExitStatus s = stop_with(p, SIGTERM);
    EXPECT_EQ(s.code, 0);
    EXPECT_EQ(err.rest().substr(0, 15), c.counts) << c.args[0] << " " << c.args[1];
    expect_nothing_left(p.pid, id);
  }
}

TEST_F(StressBoard, StopWhileOptionsStartWorkersLeavesNoWorker) {
  Program p;
  ErrPipe err;
  const std::string id = ident();
  // Thirty -E1 options start thirty loops one after another, and the stop arrives while they are
  // still being started.
  std::vector<std::string> args(30, "-E1");
  ASSERT_TRUE(start(p, args, id, err));
  // Two processes carrying the identity: the parent and at least one worker already forked.
  ASSERT_TRUE(wait_until([&] { return processes_with(id).size() >= 2; }));
  kill(p.pid, SIGTERM);
  kill(p.pid, SIGTERM);  // a second stop changes nothing
  const ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
  // All thirty starts are still counted, even though the stop came in the middle of them.
  EXPECT_EQ(err.rest(), "proc 30 bogus 0\nnumproc 30 indx 1\n");
  expect_nothing_left(p.pid, id);
}

TEST_F(StressBoard, LongIdentityIsCutAndContinuousFlagEndsAtOnce) {
  Program p;
  ErrPipe err;
  const std::string id = ident();
  // Example: an identity of 8 characters gets 292 'A's appended, making 300 characters; this
  // second -I is the one whose text shows in the log.
  const std::string long_id = id + std::string(300 - id.size(), 'A');
  ASSERT_TRUE(start(p, {"-I" + long_id, "-c"}, id, err));
  const ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(p.output, "\n");
  EXPECT_NE(err.rest().find("proc 0 bogus 0\nnumproc 0 indx 1\n"), std::string::npos);
  // Only the first 255 characters reach the log, so the cut text plus one more 'A' must match no
  // record.
  const std::string cut = long_id.substr(0, 255);
  // With no workers, -c ends the run at once after exactly one report.
  EXPECT_EQ(records_with(board, cut, "<OL>"), 1);
  EXPECT_EQ(records_with(board, cut, "</OL><P>"), 1);
  EXPECT_EQ(records_with(board, cut + "A", "<OL>"), 0);
  EXPECT_EQ(segments_of(p.pid), 0);
}

TEST_F(StressBoard, KillingTheLastWorkerEndsTheRun) {
  Program p;
  ErrPipe err;
  const std::string id = ident();
  ASSERT_TRUE(start(p, {"-E1"}, id, err));
  ASSERT_TRUE(board_wait_syslog(board, id + ": <LI> 5 sp1 loop")) << board.error;
  std::vector<pid_t> procs = processes_with(id);
  ASSERT_EQ(procs.size(), 2u);
  // The only two processes are the parent and the single loop worker, and whichever one is not the
  // parent gets killed.
  const pid_t worker = procs[0] == p.pid ? procs[1] : procs[0];
  kill(worker, SIGKILL);
  const ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(records_with(board, id, "</OL><P>"), 2);  // the timed one and the final one
  expect_nothing_left(p.pid, id);
}

TEST_F(StressBoard, ReportsComeEveryPeriodAndUsr1RestartsTheCount) {
  Program p;
  ErrPipe err;
  const std::string id = ident();
  ASSERT_TRUE(start(p, {"-d1", "-l5", "-C4"}, id, err));
  using clock = std::chrono::steady_clock;
  // Counts finished reports; each one ends with a </OL><P> record.
  auto reports = [&] { return records_with(board, id, "</OL><P>"); };
  ASSERT_TRUE(wait_until([&] { return reports() >= 1; }));
  const auto first = clock::now();
  ASSERT_TRUE(wait_until([&] { return reports() >= 2; }));
  const auto second = clock::now();
  // Under -l5, two timed reports in a row are at least 4 s apart.
  EXPECT_GE(second - first, std::chrono::milliseconds(4000));
  kill(p.pid, SIGUSR1);
  ASSERT_TRUE(wait_until([&] { return reports() >= 3; }));
  const auto asked = clock::now();
  // SIGUSR1 brings a report at once, well before the period would have run out.
  EXPECT_LT(asked - second, std::chrono::milliseconds(4000));
  ASSERT_TRUE(wait_until([&] { return reports() >= 4; }));
  // SIGUSR1 also restarts the countdown, so the next timed report comes a full period after the
  // one that was asked for.
  EXPECT_GE(clock::now() - asked, std::chrono::milliseconds(4000));
  EXPECT_EQ(stop_with(p, SIGQUIT).code, 0);
  expect_nothing_left(p.pid, id);
}


#endif

// One report's lines as (report id, the word naming the worker).
struct ReportLine {
  int id;
  std::string kind;
  bool operator==(const ReportLine&) const = default;
};
// gtest calls PrintTo to show ReportLine values in its failure messages.
void PrintTo(const ReportLine& line, std::ostream* out) { *out << line.id << ' ' << line.kind; }

// The reports among records[from..] of the identity's records.
std::vector<std::vector<ReportLine>> reports_of(const std::vector<std::string>& records,
                                                std::size_t from, const std::string& ident) {
  std::vector<std::vector<ReportLine>> out;
  for (std::size_t i = from; i < records.size(); ++i) {
    const std::string& r = records[i];
    if (r.find(ident) == std::string::npos) continue;
    // An <OL> record without </OL> opens a new report; a record that holds </OL> opens nothing.
    if (r.find("<OL>") != std::string::npos && r.find("</OL>") == std::string::npos) {
      out.emplace_back();
      continue;
    }
    const std::size_t li = r.find("<LI> ");
    // <LI> records that come before any opening <OL> are dropped.
    if (li == std::string::npos || out.empty()) continue;
    // "<LI> ID spN KIND ..." for a serial line, "<LI> ID KIND ..." otherwise.
    std::istringstream words(r.substr(li + 5));
    ReportLine line;
    words >> line.id >> line.kind;
    // Example: "<LI> 0 sp2 loop wrote" first reads the kind "sp2", then replaces it with "loop";
    // "<LI> 8 dram" keeps "dram".
    if (line.kind.starts_with("sp")) words >> line.kind;
    out.back().push_back(line);
  }
  return out;
}

struct ProductionBoard : StressBoard {
  // Starts production with a token of its own among its (ignored) operands.
  void start_production(Program& p, const std::string& token) {
    // Records before from belong to earlier runs, and reports_of starts reading after them.
    from = board_syslog(board).size();
    ASSERT_TRUE(program_start(p, {"./production", token}, Console::fallback));
  }
  // The production run's records are picked out by "Prod ".
  std::size_t reports_now() { return reports_of(board_syslog(board), from, "Prod ").size(); }
  std::size_t from = 0;
};

#ifndef STRESS_CM_ONLY
// Records after from that contain text.
[[maybe_unused]] bool logged_since(Board& board, std::size_t from, const std::string& text) {
  const std::vector<std::string> records = board_syslog(board);
  for (std::size_t i = from; i < records.size(); ++i)
    if (records[i].find(text) != std::string::npos) return true;
  return false;
}

TEST_F(ProductionBoard, PlanFollowsTheModuleAndAStopEndsWithOne) {
  using L = std::vector<ReportLine>;
  const L serial_block = {{2, "consume"}, {3, "consume"}, {2, "produce"}, {3, "produce"}, {4, "loop"}};
  auto join = [](std::initializer_list<L> parts) {
    L all;
    for (const L& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  struct Case {
    const char* fio;
    const char* module_line;
    L report;
  } cases[] = {
      {"none", "Found NO SORT of FIO 0",
       join({{{0, "consume"}}, serial_block, {{5, "bbsram"}, {8, "dram"}, {10, "FIOloop"}, {1, "consume"}}})},
      {"1 serial", "Found a 2070-2A FIO",
       join({{{0, "consume"}}, serial_block,
             {{5, "bbsram"}, {6, "Datakey"}, {7, "eeprom"}, {8, "dram"}, {10, "FIOloop"}, {1, "consume"}}})},
      {"2 serial", "Found a 2070-8 FIO",
       join({{{0, "consume"}}, serial_block,
             {{5, "bbsram"}, {6, "Datakey"}, {7, "eeprom"}, {8, "dram"}, {10, "FIOloop"}, {1, "consume"}}})},
      {"220 serial", "Found NO SORT of FIO dc",
       join({serial_block, {{5, "bbsram"}, {6, "Datakey"}, {7, "eeprom"}, {8, "dram"}}})},
      {"219 spi", "Found a T30 Series spiFIO",
       {{3, "loop"}, {2, "consume"}, {4, "consume"}, {4, "produce"}, {2, "produce"}, {1, "loop"},
        {5, "bbsram"}, {7, "eeprom"}, {8, "dram"}, {9, "SpiFIOloop"}}},
      {"221 spi", "Found NO SORT of FIO dd",
       join({serial_block, {{5, "bbsram"}, {6, "Datakey"}, {7, "eeprom"}, {8, "dram"}}})},
  };
  for (const Case& c : cases) {
    std::string reply;
    // The board is told which module to simulate before each start; the request after the loop
    // puts it back to none.
    ASSERT_TRUE(board_request(board, std::string("fio ") + c.fio, reply)) << c.fio << ": " << board.error;
    Program p;
    const std::string token = ident();
    start_production(p, token);
    ASSERT_TRUE(wait_until([&] { return logged_since(board, from, "Prod "); })) << c.fio;
    // The module line shows that the plan was chosen from the module the board reported.
    EXPECT_TRUE(logged_since(board, from, std::string("Prod 000000000000 : ") + c.module_line)) << c.fio;
    // Every worker started: its process is there.
    const std::size_t processes = c.report.size() + 2 - (c.report.back().id == 1 ? 1 : 0);
    ASSERT_TRUE(wait_until([&] { return processes_with(token).size() >= processes; })) << c.fio;
    // SIGUSR1 asks for a report now instead of waiting out the period.
    kill(p.pid, SIGUSR1);
    ASSERT_TRUE(wait_until([&] { return logged_since(board, from, "Prod 000000000000 : </OL><P>"); }));
    const auto reports = reports_of(board_syslog(board), from, "Prod ");
    // Only the first report since from is compared with the expected lines.
    EXPECT_EQ(reports[0], c.report) << c.fio;
    const ExitStatus s = stop_with(p, SIGTERM);
    EXPECT_TRUE(s.exited) << c.fio;
    // This edition exits with status 1 at a stop, where om_stress exits with 0.
    EXPECT_EQ(s.code, 1) << c.fio;
    expect_nothing_left(p.pid, token);
  }
  std::string reply;
  ASSERT_TRUE(board_request(board, "fio none", reply));
}

TEST_F(ProductionBoard, PanelShowsTheKeypadWorkerAndTakesKeysAtThePanelsSpeed) {
  for (const PanelSpeedCase& c : kPanelSpeedCases) {
    Program p;
    std::string token;
    auto stop = [&] {
      if (p.pid <= 0) return;  // never started: no signal to a pid of -1 or 0
      const ExitStatus s = stop_with(p, SIGTERM);
      EXPECT_TRUE(s.exited) << c.speed;
      EXPECT_EQ(s.code, 1) << c.speed;
      expect_nothing_left(p.pid, token);
      // Resetting p makes any later call to stop return at once.
      p = Program{};
    };
    const std::string failed = panel_speed_case(
        board, c,
        [&] {
          token = ident();
          start_production(p, token);
        },
        stop);
    // An empty text from panel_speed_case means every speed case passed.
    EXPECT_EQ(failed, "");
    // Stops the run if panel_speed_case left it going; otherwise the reset inside stop makes this
    // do nothing.
    stop();
  }
}

TEST_F(ProductionBoard, SignalsToAWorkerChangeNothingAndReportsComeEveryTenSeconds) {
  Program p;
  const std::string token = ident();
  const auto started = std::chrono::steady_clock::now();
  start_production(p, token);
  // The parent and the ten workers of the plan without a module.
  ASSERT_TRUE(wait_until([&] { return processes_with(token).size() >= 11; }));
  std::vector<pid_t> procs = processes_with(token);
  // procs holds at least 11 pids, so whichever of the first two is not the parent is a worker.
  const pid_t worker = procs[0] == p.pid ? procs[1] : procs[0];
  // Handled signals sent to a worker must neither end it nor bring on a report.
  kill(worker, SIGUSR1);
  kill(worker, SIGTERM);
  ASSERT_TRUE(wait_until([&] { return reports_now() >= 1; }));
  const auto first = std::chrono::steady_clock::now();
  // The first report waits out the ten-second period; 8500 ms leaves a margin.
  EXPECT_GE(first - started, std::chrono::milliseconds(8500));
  EXPECT_EQ(processes_with(token).size(), procs.size());  // the worker lives on
  ASSERT_TRUE(wait_until([&] { return reports_now() >= 2; }));
  EXPECT_GE(std::chrono::steady_clock::now() - first, std::chrono::milliseconds(9000));
  // SIGQUIT stops the run like SIGTERM does, with status 1.
  EXPECT_EQ(stop_with(p, SIGQUIT).code, 1);
  expect_nothing_left(p.pid, token);
}


#endif

#ifdef STRESS_CM_ONLY
// The contract manufacturer's edition runs on a board whose ports it loops
// all have their plugs: a test program of its own, from this file.
struct ContractBoard : ProductionBoard {
  void start_contract(Program& p, const std::string& token) {
    // Only records logged after this point belong to the contract run.
    from = board_syslog(board).size();
    ASSERT_TRUE(program_start(p, {"./om_stress_cm", token}, Console::terminal));
  }
  // The contract run's records carry "Wistel ".
  std::vector<std::vector<ReportLine>> reports() { return reports_of(board_syslog(board), from, "Wistel "); }
};

const std::vector<ReportLine> kContractReport = {
    {55, "loop"},     {12, "loop"},   {12, "loop"},     {38, "loop"},     {66, "loop"}, {5, "bbsram"},
    {6, "Datakey"}, {7, "EEprom"}, {94, "SPI_SEL3"}, {98, "SPI_SEL4"}, {8, "dram"}};

TEST_F(ContractBoard, RunsAboutNineSecondsAndEndsWithOneReport) {
  Program p;
  const std::string token = ident();
  const auto started = std::chrono::steady_clock::now();
  start_contract(p, token);
  const ExitStatus s = program_wait(p);
  // The run ends by itself after about nine seconds; 8500 ms leaves a margin.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(8500));
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 1);
  const auto r = reports();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0], kContractReport);
  // Every looped port carried frames.
  for (const std::string& rec : board_syslog(board)) {
    if (rec.find("Wistel ") != std::string::npos && rec.find(" loop wrote ") != std::string::npos) {
      // Every loop record must show some frames written, never zero.
      EXPECT_EQ(rec.find(" loop wrote 0 "), std::string::npos) << rec;
    }
  }
  expect_nothing_left(p.pid, token);
}

TEST_F(ContractBoard, Usr1OrAStopEndsTheRunAtOnceWithThatReport) {
  // In this edition, SIGUSR1 ends the run just as a stop does, with its single report.
  for (int sig : {SIGUSR1, SIGTERM}) {
    Program p;
    const std::string token = ident();
    start_contract(p, token);
    // The parent and its four loop processes.
    ASSERT_TRUE(wait_until([&] { return processes_with(token).size() >= 5; }));
    const ExitStatus s = stop_with(p, sig);
    EXPECT_TRUE(s.exited) << sig;
    EXPECT_EQ(s.code, 1) << sig;
    const auto r = reports();
    ASSERT_EQ(r.size(), 1u) << sig;
    EXPECT_EQ(r[0], kContractReport) << sig;
    expect_nothing_left(p.pid, token);
  }
}
#endif

}  // namespace
