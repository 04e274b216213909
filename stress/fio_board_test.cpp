// The field-I/O loop and module detection against the board's module, on a
// board with a type-1 module and its loopback harness.
#include <string>

#include "board_fixture.h"
#include "fio_workers.h"
#include "report.h"
#include "test_fixture.h"

namespace {

struct StressFioBoard : boardclient::BoardTest {
  void SetUp() override {
    BoardTest::SetUp();
    stress_state_fresh();
    ASSERT_NE(counters, nullptr);
  }
  void TearDown() override {
    stress_state_end();
    BoardTest::TearDown();
  }
  bool fio(const std::string& line) {
    std::string reply;
    return board_request(board, "fio " + line, reply);
  }
};

TEST_F(StressFioBoard, DetectTypeNamesTheWiringFamily) {
  struct Case {
    const char* module;
    int type;
  };
  const Case cases[] = {{"1", 1}, {"2", 2}, {"219 serial", 2}, {"220", 220}, {"221 serial", 1}, {"none", 0}};
  for (const Case& c : cases) {
    ASSERT_TRUE(fio(c.module)) << c.module;
    EXPECT_EQ(fio_detect_type(), c.type) << c.module;
  }
}

TEST_F(StressFioBoard, LoopOnAHarnessCountsCleanCyclesAndTheMissingSecondModule) {
  pid_t pid = start_fio_loop(0, "5");
  ASSERT_GT(pid, 0);
  WorkerCounters& f = counters[1];
  WorkerCounters& c = counters[2];
  EXPECT_EQ(f.type_letter, 'F');
  EXPECT_EQ(c.type_letter, 'C');
  EXPECT_EQ(word_load(c.pid), pid);
  const std::int32_t rows = static_cast<std::int32_t>(fio_map_rows(fio_map_direct.data()));
  ASSERT_TRUE(wait_for([&] { return word_load(f.write_count) >= 2 * rows; }));
  EXPECT_EQ(word_load(f.error2), 0);
  EXPECT_EQ(word_load(f.error1), 0);
  EXPECT_EQ(word_load(f.port), 5);
  EXPECT_GE(word_load(c.error3), 3) << "nobody answers address 16";
  EXPECT_EQ(word_load(c.write_count), 0);
  char line[256];
  std::string text(line, report_line(f, ReportVariant::standard, line));
  EXPECT_EQ(text.find("<LI> 0 FIOloop sp5s wrote "), 0u) << text;
  EXPECT_EQ(stop_and_wait(1, pid), 2);
  EXPECT_EQ(c.pid, WORKER_REAPED);
}

TEST_F(StressFioBoard, StuckOutputCountsAfterFiveReadsWithItsRow) {
  ASSERT_TRUE(fio("wire stuck-off 0.1"));
  int row = 0;
  while (fio_map_direct[static_cast<std::size_t>(row)].out_bit != 0 &&
         !(fio_map_direct[static_cast<std::size_t>(row)].out_byte == 0 &&
           fio_map_direct[static_cast<std::size_t>(row)].out_bit == 1))
    ++row;
  ASSERT_NE(fio_map_direct[static_cast<std::size_t>(row)].out_bit, 0) << "byte 0 bit 1 is wired";
  pid_t pid = start_fio_loop(0, "5");
  ASSERT_GT(pid, 0);
  WorkerCounters& f = counters[1];
  ASSERT_TRUE(wait_for([&] { return word_load(f.error2) >= 1; }));
  word_store(f.pause, PAUSE_REQUEST);
  ASSERT_TRUE(wait_for([&] { return word_load(f.pause) == PAUSE_ACK; }));
  EXPECT_EQ(f.hist[0], row);
  EXPECT_EQ(f.hist[1], 0) << "the input stayed off";
  // Five reads of that row, one of each other row.
  const std::int32_t rows = static_cast<std::int32_t>(fio_map_rows(fio_map_direct.data()));
  EXPECT_EQ(word_load(f.read_count) % (rows + 4), 0);
  EXPECT_EQ(stop_and_wait(1, pid), 2);
}

TEST_F(StressFioBoard, SilentModuleRaisesError3AndWritesResumeAfter) {
  pid_t pid = start_fio_loop(0, "5");
  ASSERT_GT(pid, 0);
  WorkerCounters& f = counters[1];
  ASSERT_TRUE(wait_for([&] { return word_load(f.write_count) >= 5; }));
  ASSERT_TRUE(fio("fault silent"));
  const std::int32_t e3 = word_load(f.error3);
  ASSERT_TRUE(wait_for([&] { return word_load(f.error3) >= e3 + 3; }));
  const std::int32_t writes = word_load(f.write_count);
  ASSERT_TRUE(fio("fault none"));
  ASSERT_TRUE(wait_for([&] { return word_load(f.write_count) >= writes + 5; }));
  EXPECT_EQ(stop_and_wait(1, pid), 2);
}

}  // namespace
