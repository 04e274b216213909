// The field-I/O loop and module detection against the board's module, on a
// board with a type-1 module and its loopback harness.
#include <string>
#include <utility>

#include "stress_board_fixture.h"
#include "fio_workers.h"
#include "report.h"

namespace {

struct StressFioBoard : StressBoardTest {
  bool fio(const std::string& line) {
    std::string reply;
    return board_request(board, "fio " + line, reply);
  }
};

// The probe gives a module on the synchronous port 24 ms per try, three
// tries. On a loaded machine the board can answer later than that all three
// times: the probe then counts three failures in record 0 and hears no module
// at all, which says nothing of the wiring family. Such a detection of a
// module on that port is made again (three times at most).
int detect_on_time(bool on_serial) {
  int type = 0;
  for (int run = 0; run < 3; ++run) {
    const std::int32_t failed = word_load(counters[0].error3);
    type = fio_detect_type();
    if (!on_serial || word_load(counters[0].error3) - failed < 3) break;
  }
  return type;
}

TEST_F(StressFioBoard, DetectTypeNamesTheWiringFamily) {
  struct Case {
    const char* module;
    int type;
    bool on_serial;  // the module answers on the synchronous port
  };
  const Case cases[] = {{"1", 1, true},        {"2", 2, true},          {"219 serial", 2, true},
                        {"220", 220, true},    {"221 serial", 1, true}, {"219", 219, false},
                        {"221", 221, false},   {"none", 0, false}};
  for (const Case& c : cases) {
    ASSERT_TRUE(fio(c.module)) << c.module;
    EXPECT_EQ(detect_on_time(c.on_serial), c.type) << c.module;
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
  // Five reads of that row, one of each other row, in whole cycles (a cycle
  // cut short by a late reply on a loaded machine breaks the count).
  const std::int32_t rows = static_cast<std::int32_t>(fio_map_rows(fio_map_direct.data()));
  if (word_load(f.error3) == 0) {
    EXPECT_EQ(word_load(f.read_count) % (rows + 4), 0);
  }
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

namespace {

struct StressResponderBoard : StressFioBoard {};

// The input byte and mask the direct harness brings back for an output.
std::pair<int, std::uint8_t> direct_input(std::uint8_t out_byte, std::uint8_t mask) {
  for (std::size_t k = 0; fio_map_direct[k].out_bit != 0; ++k)
    if (fio_map_direct[k].out_byte == out_byte && fio_bit_mask(fio_map_direct[k].out_bit) == mask)
      return {fio_map_direct[k].in_byte, fio_bit_mask(fio_map_direct[k].in_bit)};
  return {-1, 0};
}

TEST_F(StressResponderBoard, AnswersAddressSixteenAsATypeOneModule) {
  ASSERT_TRUE(board_attach(board, "sp3s", "peer"));
  pid_t pid = start_fio_responder(0, "3");
  ASSERT_GT(pid, 0);
  WorkerCounters& r = counters[1];
  ASSERT_TRUE(wait_for([&] { return word_load(r.port) == 3; }));
  auto [in_byte, in_mask] = direct_input(2, 0x04);
  ASSERT_GE(in_byte, 0);
  std::string inputs(12, '\0');
  inputs[static_cast<std::size_t>(in_byte)] = static_cast<char>(in_mask);
  struct Case {
    const char* what;
    std::string request;
    std::string reply;
  };
  const Case cases[] = {
      {"type", std::string("\x10\x83<", 3), std::string("\x10\x83\xbc\x01", 4)},
      {"status", std::string("\x10\x83" "1\xff", 4), std::string("\x10\x83\xb1", 3) + std::string(7, '\0')},
      // Nothing set yet: no wired input to show, the request's bytes go back.
      {"inputs with all outputs off", std::string("\x10\x83" "4", 3), std::string("\x10\x83\xb4", 3) + std::string(12, '\0')},
      {"outputs", std::string("\x10\x83" "7\x00\x00\x04", 6) + std::string(5, '\0'),
       std::string("\x10\x83\xb7\x00", 4)},
      {"inputs", std::string("\x10\x83" "4", 3), std::string("\x10\x83\xb4", 3) + inputs},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(board_peer_write(board, "sp3s", c.request)) << c.what;
    EXPECT_EQ(board_peer_read(board, "sp3s", c.reply.size()), c.reply) << c.what;
  }
  EXPECT_EQ(word_load(r.error2), 1);
  EXPECT_EQ(word_load(r.verified), 1);
  ASSERT_TRUE(board_peer_write(board, "sp3s", std::string("\x10\x83x", 3)));
  ASSERT_TRUE(wait_for([&] { return word_load(r.error3) == 1; }));
  // Another address: no answer within a while (a quiet stretch, not a timing).
  ASSERT_TRUE(board_peer_write(board, "sp3s", std::string("\x14\x83<", 3)));
  EXPECT_EQ(board_peer_read(board, "sp3s", 1, 300), "");
  EXPECT_EQ(stop_and_wait(1, pid), 2);
}

TEST_F(StressResponderBoard, FioLoopSecondRecordIsServedByAResponderOnTheLine) {
  ASSERT_TRUE(board_attach(board, "sp5s", "device fio, cable sp3s"));
  pid_t responder = start_fio_responder(0, "3");
  pid_t loop = start_fio_loop(0, "5");
  ASSERT_GT(responder, 0);
  ASSERT_GT(loop, 0);
  WorkerCounters& c = counters[3];
  ASSERT_EQ(c.type_letter, 'C');
  ASSERT_TRUE(wait_for([&] { return word_load(c.write_count) >= 10 && word_load(c.read_count) >= 10; }));
  // Served: the responder's replies counted as reads of the second record
  // (a reply late past the 24 ms budget on a loaded machine is error3, not
  // asserted here).
  EXPECT_GE(word_load(c.verified), 1);
  EXPECT_GE(word_load(counters[1].verified), 1) << "the responder matched the loop's outputs";
  EXPECT_EQ(stop_and_wait(2, loop), 2);
  EXPECT_EQ(stop_and_wait(1, responder), 2);
}

TEST_F(StressResponderBoard, SpiFioLoopRunsOnlyForItsTypes) {
  struct Case {
    const char* module;
    bool runs;
  };
  const Case cases[] = {{"219", true}, {"221", true}, {"1 spi", false}};
  for (const Case& c : cases) {
    ASSERT_TRUE(fio(c.module)) << c.module;
    ASSERT_TRUE(fio("invert auto")) << c.module;
    pid_t pid = start_spi_fio_loop(0, "/dev/manufacturer");
    ASSERT_GT(pid, 0) << c.module;
    WorkerCounters& r = counters[worker_index];
    if (c.runs) {
      ASSERT_TRUE(wait_for([&] { return word_load(r.read_count) >= 5; })) << c.module;
      EXPECT_EQ(word_load(r.error3), 0) << c.module;
      EXPECT_EQ(word_load(r.port), 'B') << c.module;
    } else {
      ASSERT_TRUE(wait_for([&] { return word_load(r.pause) == PAUSE_ACK; })) << c.module;
      EXPECT_EQ(word_load(r.read_count), 0) << c.module;
    }
    EXPECT_EQ(stop_and_wait(worker_index, pid), 2) << c.module;
  }
}

}  // namespace
