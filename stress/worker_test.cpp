// Counter segment, worker life cycle, reaping and the kill list.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "test_fixture.h"

namespace {

// Counts the lines of /proc/sysvipc/shm after its header line, one per listed segment; if the file
// cannot be read, the loop never runs and the result is -1.
int shm_segments() {
  std::ifstream in("/proc/sysvipc/shm");
  std::string line;
  int n = -1;  // the header line
  while (std::getline(in, line)) ++n;
  return n;
}

// A worker of the plainest kind: counts passes until it is told to stop.
int start_counting(int pid_in, int records) {
  int first = 0;
  int pid = worker_begin(pid_in, 'T', records, &first);
  // A non-zero result means this is not the worker process: the forked child's pid, the pid_in
  // handed back when records are only claimed, or -1 when nothing could be claimed. Only the child
  // gets 0 and goes on to count.
  if (pid != 0) return pid;
  // For a one-record worker this is the record just claimed, so the counts land in counters[1]
  // when the table starts empty.
  int record = worker_index;
  while (worker_running(record)) {
    // While a pause is asked for, the pass is skipped and nothing is counted; the pause test
    // allows at most one more count after the acknowledgement.
    if (worker_paused(record, 5)) continue;
    word_add(counters[record].read_count, 1);
    // About one pass per millisecond, so the tests' waits for a few counts end quickly.
    usleep(1000);
  }
  // Leaves WORKER_DONE in the record's pid word; the test then sees the process exit with status
  // 2.
  worker_done(record);
  worker_exit();
}

using StressWorker = StressTest;

TEST_F(StressWorker, SegmentIsGoneOnceDetached) {
  // The fixture's segment is attached and already marked for removal.
  int before = shm_segments();
  ASSERT_GE(before, 1);
  // A second segment with three records; a fresh record has pid 0.
  WorkerCounters* second = counters_attach(3);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second[2].pid, 0);
  EXPECT_EQ(shm_segments(), before + 1);
  counters_detach(second);
  // The segment is already marked for removal, so it leaves the list as soon as it is detached.
  EXPECT_EQ(shm_segments(), before);
  EXPECT_EQ(counters_attach(0), nullptr);
}

TEST_F(StressWorker, NonZeroPidInClaimsRecordsOnly) {
  // A non-zero pid_in only writes records: no fork happens, and the same pid comes back.
  EXPECT_EQ(start_counting(1234, 1), 1234);
  EXPECT_EQ(start_counting(99, 2), 99);
  // The claims took records 1 and 2-3, so the index is left at the last record claimed, 3.
  EXPECT_EQ(worker_index, 3);
  for (int r = 1; r <= 3; ++r) {
    EXPECT_EQ(counters[r].type_letter, 'T') << "record " << r;
    // A claim writes the type letter but leaves the pid word at 0.
    EXPECT_EQ(counters[r].pid, 0) << "record " << r;
  }
  EXPECT_EQ(forked_count, 0);
  EXPECT_EQ(workers_remaining(), 0);
}

TEST_F(StressWorker, StartPastRecord49ClaimsNothing) {
  // The next claim starts at record 49. Two records would need 49 and 50, so that claim is refused
  // whole: first becomes 0, the index stays 48 and record 49 is not written.
  worker_index = 48;
  int first = -5;
  EXPECT_EQ(worker_begin(7, 'T', 2, &first), -1);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(worker_index, 48);
  EXPECT_EQ(counters[49].type_letter, 0);
  // One record still fits, at 49; after it, a further claim would need 50 and is refused.
  EXPECT_EQ(worker_begin(7, 'T', 1, &first), 7);
  EXPECT_EQ(first, 49);
  EXPECT_EQ(worker_begin(7, 'T', 1, &first), -1);
}

TEST_F(StressWorker, PausesStopsAndExitsTwo) {
  int pid = start_counting(0, 1);
  ASSERT_GT(pid, 0);
  WorkerCounters& r = counters[1];
  ASSERT_TRUE(wait_for([&] { return word_load(r.read_count) > 3; }));
  EXPECT_EQ(word_load(r.pid), pid);

  // Pause handshake: the test writes the request and the worker answers by setting the word to
  // PAUSE_ACK.
  word_store(r.pause, PAUSE_REQUEST);
  ASSERT_TRUE(wait_for([&] { return word_load(r.pause) == PAUSE_ACK; }));
  // Once acknowledged, at most the pass under way may still count.
  std::int32_t paused_at = word_load(r.read_count);
  usleep(30000);  // a stretch of several pause sleeps with nothing counted
  EXPECT_LE(word_load(r.read_count), paused_at + 1);
  word_store(r.pause, PAUSE_RUN);
  ASSERT_TRUE(wait_for([&] { return word_load(r.read_count) > paused_at + 3; }));

  // A stop is asked for through the pid word.
  word_store(r.pid, WORKER_STOP);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(word_load(r.pid), WORKER_DONE);
}

TEST_F(StressWorker, TwoRecordWorkerHoldsItsPidInBoth) {
  int pid = start_counting(0, 2);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(word_load(counters[1].pid), pid);
  EXPECT_EQ(word_load(counters[2].pid), pid);
  EXPECT_EQ(worker_index, 2);
  kill(pid, SIGKILL);
  // One process covered both records, so a single reap counts once and marks both.
  EXPECT_EQ(reap_wait(), 1);
  EXPECT_EQ(counters[1].pid, WORKER_REAPED);
  EXPECT_EQ(counters[2].pid, WORKER_REAPED);
  // With no child left, the wait gives -1.
  EXPECT_EQ(reap_wait(), -1);
}

// reap_result is given waitpid's results directly, with pids that were never forked, so each
// branch can be checked without real processes.
TEST_F(StressWorker, ReapCountsEachProcessOnce) {
  // Table workers with made-up pids: 500 owns records 1-2, 600 record 3.
  ASSERT_TRUE(forked_add(500, 1, 2));
  ASSERT_TRUE(forked_add(600, 3, 1));
  for (int r = 1; r <= 3; ++r) counters[r].pid = r == 3 ? 600 : 500;
  struct Case {
    const char* what;
    pid_t waited;
    int err;
    int result;
    int remaining;
  };
  const Case cases[] = {
      {"interrupted wait marks nothing", -1, EINTR, 0, 2},
      {"a pid not forked here", 777, 0, 0, 2},
      {"two-record worker", 500, 0, 1, 1},
      {"the same pid again", 500, 0, 0, 1},
      {"one-record worker", 600, 0, 1, 0},
      {"no child left", -1, ECHILD, -1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reap_result(c.waited, c.err), c.result) << c.what;
    EXPECT_EQ(workers_remaining(), c.remaining) << c.what;
    // In the first two cases nothing may be marked, so record 1 still holds 500.
    if (c.result == 0 && c.remaining == 2) {
      EXPECT_EQ(counters[1].pid, 500) << c.what;
    }
  }
  for (int r = 1; r <= 3; ++r) EXPECT_EQ(counters[r].pid, WORKER_REAPED) << "record " << r;
  // Empties the table of forked pids that this test filled by hand.
  forked_clear();
}

// The kill list comes from the table of forked pids, not from the shared pid words. Overwriting
// those words with a stop value, 0 or 1 changes nothing; pid 0 and -1 are never added.
TEST_F(StressWorker, KillListHoldsOnlyForkedUnreapedPids) {
  ASSERT_TRUE(forked_add(500, 1, 2));
  ASSERT_TRUE(forked_add(600, 3, 1));
  EXPECT_FALSE(forked_add(0, 4, 1));
  EXPECT_FALSE(forked_add(-1, 4, 1));
  // Shared words that a stop request or a stray write left behind.
  counters[1].pid = WORKER_STOP;
  counters[3].pid = 0;
  counters[4].pid = 1;
  pid_t list[kMaxWorkers];
  ASSERT_EQ(kill_list(list), 2);
  EXPECT_EQ(list[0], 500);
  EXPECT_EQ(list[1], 600);
  // Once 500 is reaped, only 600 is left to kill.
  reap_result(500, 0);
  ASSERT_EQ(kill_list(list), 1);
  EXPECT_EQ(list[0], 600);
  forked_clear();
}

TEST_F(StressWorker, KilledWorkerIsMarkedAndOthersGoOn) {
  int first = start_counting(0, 1);
  int second = start_counting(0, 1);
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  ASSERT_TRUE(wait_for([&] { return word_load(counters[1].read_count) > 2; }));
  kill(first, SIGKILL);
  ASSERT_EQ(reap_wait(), 1);
  std::int32_t last = word_load(counters[1].read_count);
  EXPECT_EQ(counters[1].pid, WORKER_REAPED);
  EXPECT_GT(last, 2);  // its counts stay for the report
  std::int32_t other = word_load(counters[2].read_count);
  ASSERT_TRUE(wait_for([&] { return word_load(counters[2].read_count) > other + 3; }));
  // The killed worker's count stays where it stopped while the other goes on.
  EXPECT_EQ(word_load(counters[1].read_count), last);
  EXPECT_EQ(workers_remaining(), 1);
}

TEST_F(StressWorker, HistoryRingWrapsAfterEightPairs) {
  WorkerCounters& r = counters[1];
  // Eight pairs fill slots 0-15, with the value in the even slot. The ninth pair, value 9,
  // overwrites slot 0 and leaves the index at 9 mod 8 = 1, while slot 14 still holds the eighth
  // value, 8.
  for (int i = 0; i < 9; ++i) hist_record(r, i + 1, 0x28);
  EXPECT_EQ(r.hist_index, 1);
  EXPECT_EQ(r.hist[0], 9);
  EXPECT_EQ(r.hist[14], 8);
}

TEST(StressMac, FirstMacAddressLeavesOutputAloneWithoutInterface) {
  std::uint8_t mac[6] = {1, 2, 3, 4, 5, 6};
  // A non-zero result means no interface was found, and the buffer must then keep its old bytes.
  if (first_mac_address(mac) != 0) {
    for (int i = 0; i < 6; ++i) EXPECT_EQ(mac[i], i + 1);
  }
  mac_hex_fill();
  // Six bytes as two hex digits each give 12 characters, whichever way the lookup went.
  EXPECT_EQ(std::string(mac_hex).size(), 12u);
}

}  // namespace
