// Serial workers on a board's ports: peers, plugs and cables.
#include <sys/wait.h>

#include <string>

#include "stress_board_fixture.h"
#include "serial.h"

namespace {

struct StressSerialBoard : StressBoardTest {
};

// counters[1] is the record the first worker claims here. The second frame has '(' as its fifth
// byte, so pattern_paren reports position 5; the record then keeps the offset 4 and the bad byte
// 0x28 in hist[0] and hist[1], and hist_index moves to 1.
TEST_F(StressSerialBoard, ConsumerVerifiesFramesAndRecordsTheFirstBadByte) {
  ASSERT_TRUE(board_attach(board, "sp2", "peer"));
  pid_t pid = start_consume(0, "2", pattern_paren);
  ASSERT_GT(pid, 0);
  WorkerCounters& r = counters[1];
  // Waiting until the port word reads 2 means the worker has opened sp2 before the peer writes
  // anything.
  ASSERT_TRUE(wait_for([&] { return word_load(r.port) == 2; }));
  ASSERT_TRUE(board_peer_write(board, "sp2", std::string(16, ')')));
  ASSERT_TRUE(wait_for([&] { return word_load(r.verified) == 1; }));
  ASSERT_TRUE(board_peer_write(board, "sp2", "))))()))))))))))"));
  ASSERT_TRUE(wait_for([&] { return word_load(r.error2) == 1; }));
  EXPECT_EQ(word_load(r.read_count), 2);
  EXPECT_EQ(word_load(r.verified), 1);
  EXPECT_EQ(r.hist[0], 4);
  EXPECT_EQ(r.hist[1], 0x28);
  EXPECT_EQ(word_load(r.hist_index), 1);
  // stop_and_wait gives 2, the exit status every worker here ends with, and the record's pid word
  // becomes WORKER_REAPED.
  EXPECT_EQ(stop_and_wait(1, pid), 2);
  EXPECT_EQ(word_load(r.pid), WORKER_REAPED);
}

// With "none" nothing answers on sp3: each failed read counts in error1, nothing is read, and
// error3 stays 0 because the port itself opened.
TEST_F(StressSerialBoard, UnwiredConsumerCountsMissesAndReadsNothing) {
  ASSERT_TRUE(board_attach(board, "sp3", "none"));
  pid_t pid = start_consume(0, "3", pattern_paren);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(wait_for([&] { return word_load(counters[1].error1) >= 3; }));
  EXPECT_EQ(word_load(counters[1].read_count), 0);
  EXPECT_EQ(word_load(counters[1].error3), 0);
  EXPECT_EQ(stop_and_wait(1, pid), 2);
}

// Port 9 has no device, so the open fails and the worker exits at once with status 2, counting the
// failure in a field that depends on its kind: error3 for the consumer, error1 for the producer.
TEST_F(StressSerialBoard, MissingPortEndsTheWorkerWithItsCount) {
  struct Case {
    const char* what;
    int (*start)(int, const char*, frame_fn);
    // A pointer to member, so one loop can check a different counter for each kind.
    std::int32_t WorkerCounters::*counter;
  };
  const Case cases[] = {
      {"consumer", start_consume, &WorkerCounters::error3},
      {"producer", start_produce, &WorkerCounters::error1},
  };
  for (const Case& c : cases) {
    pid_t pid = c.start(0, "9", pattern_paren);
    ASSERT_GT(pid, 0) << c.what;
    int status = 0;
    // waitpid reaps the child here, so reap_result is told of it afterwards; until then the
    // record's pid word holds WORKER_DONE.
    ASSERT_EQ(waitpid(pid, &status, 0), pid) << c.what;
    EXPECT_EQ(WEXITSTATUS(status), 2) << c.what;
    EXPECT_EQ(counters[worker_index].*c.counter, 1) << c.what;
    EXPECT_EQ(counters[worker_index].pid, WORKER_DONE) << c.what;
    reap_result(pid, 0);
  }
}

// Port 4 falls under "other", so the report id is 4. start_produce_for_port returns that id, not a
// pid, so the pid comes from forked_workers[0]. 48 bytes are three 16-byte ')' frames, matching
// write_count >= 3.
TEST_F(StressSerialBoard, ProducerSendsParenFramesToThePeer) {
  ASSERT_TRUE(board_attach(board, "sp4", "peer"));
  EXPECT_EQ(start_produce_for_port(1, 0, "4", pattern_paren), 4);
  EXPECT_EQ(counters[1].report_id, 4);
  std::string got = board_peer_read(board, "sp4", 48);
  ASSERT_GE(got.size(), 48u);
  EXPECT_EQ(got.substr(0, 48), std::string(48, ')'));
  ASSERT_TRUE(wait_for([&] { return word_load(counters[1].write_count) >= 3; }));
  EXPECT_EQ(word_load(counters[1].error1), 0);
  EXPECT_EQ(stop_and_wait(1, forked_workers[0].pid), 2);
}

// While port5_owner is nonzero, ports 3 and 5 are refused, and worker_index staying put shows no
// record was claimed. With it cleared, port 5 starts a 'P' record, returns its id 0 and takes
// ownership; port 2 then returns id 3 in the next record.
TEST_F(StressSerialBoard, ProducerPortRulesForThreeAndFive) {
  port5_owner = 7;
  int before = worker_index;
  EXPECT_EQ(start_produce_for_port(0, 55, "3", pattern_paren), 0);
  EXPECT_EQ(start_produce_for_port(0, 55, "5", pattern_paren), 0);
  EXPECT_EQ(worker_index, before);
  port5_owner = 0;
  EXPECT_EQ(start_produce_for_port(0, 55, "5", pattern_paren), 0);
  EXPECT_EQ(port5_owner, 1);
  EXPECT_EQ(counters[1].type_letter, 'P');
  EXPECT_EQ(start_produce_for_port(0, 55, "2", pattern_paren), 3);
  EXPECT_EQ(counters[2].report_id, 3);
}

// x and y are both "1", so one record is claimed. Removing the plug stops frames coming back, and
// those losses count in error3.
TEST_F(StressSerialBoard, LoopOverAPlugCountsFramesUntilThePlugGoes) {
  ASSERT_TRUE(board_attach(board, "sp1", "loopback"));
  // Held before its first frame, as in the crossover case below: a late
  // frame would count in error2 too.
  WorkerCounters& r = counters[1];
  word_store(r.pause, PAUSE_REQUEST);
  pid_t pid = start_loop(0, "1", "1", pattern_random_frames);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(worker_index, 1);
  // PAUSE_ACK means the modem-line check has run, so error2 holds only that check's result.
  ASSERT_TRUE(wait_for([&] { return word_load(r.pause) == PAUSE_ACK; }));
  EXPECT_EQ(word_load(r.error2), 0) << "modem lines follow RTS on a plug";
  word_store(r.pause, PAUSE_RUN);
  ASSERT_TRUE(wait_for([&] { return word_load(r.read_count) >= 20; }));
  EXPECT_EQ(word_load(r.error1), 0);
  EXPECT_EQ(word_load(r.port), 1);

  ASSERT_TRUE(board_attach(board, "sp1", "none"));
  std::int32_t e3 = word_load(r.error3);
  ASSERT_TRUE(wait_for([&] { return word_load(r.error3) >= e3 + 3; }));
  EXPECT_EQ(stop_and_wait(1, pid), 2);
}

// start_loop over two different ports claims two records, a (2 -> 8) and b (8 -> 2).
TEST_F(StressSerialBoard, CrossoverModemCheckPassesOnlyWhereRtsDrivesDcd) {
  struct Case {
    const char* cable;
    std::int32_t modem_errors;  // per direction
  };
  // On a plain cable DCD follows the far DTR, not RTS: one of the two checks
  // fails in each direction.
  const Case cases[] = {{"cable sp8", 1}, {"cable sp8 rts", 0}};
  for (const Case& c : cases) {
    ASSERT_TRUE(board_attach(board, "sp2", c.cable)) << c.cable;
    // error2 also counts frames that fail verification, and on a loaded
    // machine a late frame does. The worker starts paused, so that it makes
    // the modem-line check and then no frame until the counts are read.
    WorkerCounters& a = counters[worker_index + 1];
    WorkerCounters& b = counters[worker_index + 2];
    word_store(b.pause, PAUSE_REQUEST);
    pid_t pid = start_loop(0, "2", "8", pattern_random_frames);
    ASSERT_GT(pid, 0) << c.cable;
    // Both records carry the same pid: one child serves both directions, so pausing b holds the
    // whole loop, and b's write_count of 0 shows no frame went out.
    EXPECT_EQ(word_load(a.pid), pid) << c.cable;
    EXPECT_EQ(word_load(b.pid), pid) << c.cable;
    ASSERT_TRUE(wait_for([&] { return word_load(b.pause) == PAUSE_ACK; })) << c.cable;
    EXPECT_EQ(word_load(a.error2), c.modem_errors) << c.cable;
    EXPECT_EQ(word_load(b.error2), c.modem_errors) << c.cable;
    EXPECT_EQ(word_load(b.write_count), 0) << c.cable;
    word_store(b.pause, PAUSE_RUN);
    ASSERT_TRUE(wait_for([&] { return word_load(a.read_count) >= 10 && word_load(b.read_count) >= 10; }))
        << c.cable;
    EXPECT_EQ(word_load(a.port), 2) << c.cable;
    EXPECT_EQ(word_load(b.port), 8) << c.cable;
    EXPECT_EQ(word_load(a.error1) + word_load(b.error1), 0) << c.cable;
    // Stopping through the last record also leaves the first one reaped, as the check on a shows.
    EXPECT_EQ(stop_and_wait(worker_index, pid), 2) << c.cable;
    EXPECT_EQ(word_load(a.pid), WORKER_REAPED) << c.cable;
  }
}

// Records 1 to 4 follow the order of the starts. The consumer and the echo peers send nothing, so
// only the loop and the producer are checked for progress after resuming.
TEST_F(StressSerialBoard, EveryKindAcknowledgesPauseAndResumes) {
  ASSERT_TRUE(board_attach(board, "sp1", "loopback"));
  ASSERT_TRUE(board_attach(board, "sp2", "peer"));
  ASSERT_TRUE(board_attach(board, "sp3", "peer"));
  ASSERT_TRUE(board_attach(board, "sp4", "peer"));
  struct Case {
    const char* what;
    pid_t pid;
    int record;
  };
  Case cases[] = {
      {"loop", start_loop(0, "1", "1", pattern_paren), 1},
      {"consumer", start_consume(0, "2", pattern_paren), 2},
      {"producer", start_produce(0, "3", pattern_paren), 3},
      {"echo", start_echo(0, "4", nullptr), 4},
  };
  for (const Case& c : cases) {
    ASSERT_GT(c.pid, 0) << c.what;
    WorkerCounters& r = counters[c.record];
    // The pause request is stored only once the worker has reported its port, that is, after it
    // opened it.
    ASSERT_TRUE(wait_for([&] { return word_load(r.port) != 0; })) << c.what;
    word_store(r.pause, PAUSE_REQUEST);
    ASSERT_TRUE(wait_for([&] { return word_load(r.pause) == PAUSE_ACK; })) << c.what;
    word_store(r.pause, PAUSE_RUN);
  }
  // Running again: the loop and the producer count on.
  std::int32_t loop_reads = word_load(counters[1].read_count);
  std::int32_t writes = word_load(counters[3].write_count);
  ASSERT_TRUE(wait_for([&] { return word_load(counters[1].read_count) > loop_reads + 2; }));
  ASSERT_TRUE(wait_for([&] { return word_load(counters[3].write_count) > writes + 2; }));
  for (const Case& c : cases) EXPECT_EQ(stop_and_wait(c.record, c.pid), 2) << c.what;
  // Every started worker has been stopped, so none remain.
  EXPECT_EQ(workers_remaining(), 0);
}

}  // namespace
