// The editions' texts, plans and frame checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "counters.h"
#include "fixed.h"
#include "plans.h"
#include "standard.h"
#include "test_fixture.h"

namespace {

std::string usage_of(const char* argv0) {
  // usage_text writes into text and returns the length written, which is how much of text the
  // string takes.
  char text[1024];
  return std::string(text, usage_text(argv0, text));
}

TEST(StressUsage, TextIsExactWithTheProgramsOwnName) {
  EXPECT_EQ(usage_of("./om_stress"),
            "Options...<eihb:d:f:l:E:P:C:I:S:Y:M:FDLK>\n"
            "-L for spifio   -F for fio\n"
            "-h for hdlc -b9600 for 9600 baud\n"
            "-S1 datakey  -S2 eeprom -D dram -K keyboard/display \n"
            "-Exy serial test for port x to y and y to x\n"
            "---------example:\n"
            "set led to 1sec, logging to 10sec\n"
            "crossover for SP2 and SP8, hdlc loopback on SP5s\n"
            "./om_stress -d1 -l10 -E28 -h -E55\n");
  // A 12-byte buffer holds 11 characters and the terminating zero, and the returned length is 11.
  char small[12];
  EXPECT_EQ(usage_text("x", small), 11u);
  EXPECT_STREQ(small, "Options...<");
}

TEST(StressUsage, FixedEditionsKeepTheStandardLettersButK) {
  // The fixed editions accept every standard option letter except K, which is the last letter in
  // the standard set.
  EXPECT_EQ(std::string(kFixedEditionOptions) + "K", kStressOptions);
}

TEST(StressUsage, TickAndReportPeriodsAreClamped) {
  struct Case {
    int given, tick, report;
  } cases[] = {{-3, 1, 5}, {0, 1, 5}, {1, 1, 5}, {7, 7, 7}, {60, 60, 60}, {100, 60, 100}, {1000, 60, 600}};
  for (const Case& c : cases) {
    EXPECT_EQ(clamp_tick(c.given), c.tick) << c.given;
    EXPECT_EQ(clamp_report(c.given), c.report) << c.given;
  }
}

TEST(StressModuleLine, NamesEachModuleType) {
  struct Case {
    int type;
    const char* line;
  } cases[] = {{1, "Found a 2070-2A FIO\n"},       {2, "Found a 2070-8 FIO\n"},
               {219, "Found a T30 Series spiFIO\n"}, {0, "Found NO SORT of FIO 0\n"},
               {220, "Found NO SORT of FIO dc\n"},   {221, "Found NO SORT of FIO dd\n"}};
  for (const Case& c : cases) {
    char line[64];
    // module_line returns its length, so the string is built from exactly that many characters.
    EXPECT_EQ(std::string(line, module_line(c.type, line)), c.line) << c.type;
  }
}

// Report ids in the order the records are claimed.
std::vector<int> ids_of(std::span<const PlanStep> plan) {
  std::vector<int> ids;
  for (const PlanStep& s : plan) {
    // set_speed starts no worker and so has no report id.
    if (s.work == Work::set_speed) continue;
    ids.push_back(s.report_id);
    // A step with a second_id, or a loop whose second port starts with a different character than
    // its first, claims a second record.
    if (s.second_id >= 0 || (s.work == Work::loop && s.y != nullptr && s.y[0] != s.arg[0]))
      ids.push_back(s.second_id);
  }
  return ids;
}

TEST(StressPlans, ProductionPlanFollowsTheModule) {
  struct Case {
    int type;
    std::vector<int> ids;  // -1: the keypad worker, which has no report line
  } cases[] = {
      {0, {0, 2, 3, 2, 3, 4, 5, 8, 10, 1, -1}},
      {1, {0, 2, 3, 2, 3, 4, 5, 6, 7, 8, 10, 1, -1}},
      {2, {0, 2, 3, 2, 3, 4, 5, 6, 7, 8, 10, 1, -1}},
      {219, {3, 2, 4, 4, 2, 1, 5, 7, 8, 9, -1}},
      {220, {2, 3, 2, 3, 4, 5, 6, 7, 8, -1}},
      {221, {2, 3, 2, 3, 4, 5, 6, 7, 8, -1}},
  };
  for (const Case& c : cases) {
    PlanStep plan[kPlanSteps];
    const std::size_t n = production_plan(c.type, plan);
    EXPECT_EQ(ids_of(std::span<const PlanStep>(plan, n)), c.ids) << c.type;
  }
  PlanStep plan[kPlanSteps];
  production_plan(219, plan);
  // The plan for module 219 starts by looping port 1 onto itself.
  EXPECT_EQ(plan[0].work, Work::loop);  // port 1 looped on itself
  EXPECT_STREQ(plan[0].arg, "1");
  EXPECT_EQ(plan[5].work, Work::loop_hdlc);
  production_plan(2, plan);
  // The plan for module 2 starts with the FIO responder on port 3.
  EXPECT_EQ(plan[0].work, Work::fio_responder);
  EXPECT_STREQ(plan[0].arg, "3");
}

TEST(StressPlans, ContractPlanAndItsSpeed) {
  const auto plan = contract_plan();
  EXPECT_EQ(ids_of(plan), (std::vector<int>{55, 12, 12, 38, 66, 5, 6, 7, 94, 98, 8}));
  // The synchronous loop comes before the change to 38400 bit/s, every
  // asynchronous loop after it, and every loop sends zeros.
  ASSERT_EQ(plan[1].work, Work::set_speed);
  EXPECT_EQ(plan[1].number, 15);
  EXPECT_EQ(plan[0].work, Work::loop_hdlc);
  for (const PlanStep& s : plan) {
    if (s.work == Work::loop || s.work == Work::loop_hdlc) {
      EXPECT_TRUE(s.zeros) << s.arg;
    }
  }
  // The four spi_device steps use kinds 1, 2, 4 and 8, in that order.
  const int kinds[] = {1, 2, 4, 8};
  int k = 0;
  for (const PlanStep& s : plan) {
    if (s.work == Work::spi_device) {
      EXPECT_EQ(s.number, kinds[k++]);
    }
  }
  EXPECT_EQ(k, 4);
}

TEST(StressFrames, ZerosFramesAndTheirCheck) {
  std::uint8_t frame[600] = {};
  // Given no received bytes, pattern_zeros builds the frame, 95 '0' characters and a zero byte,
  // and returns its length; 512 is only the room.
  EXPECT_EQ(pattern_zeros(nullptr, frame, 512), 95);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(frame), 96), std::string(95, '0') + '\0');
  std::uint8_t got[600];
  std::fill(std::begin(got), std::end(got), '0');
  EXPECT_EQ(pattern_zeros(got, frame, 95), 0);
  got[40] = '1';
  // A mismatch returns its position plus one, so got[40] gives 41; comparing only 40 bytes never
  // reaches it.
  EXPECT_EQ(pattern_zeros(got, frame, 95), 41);
  EXPECT_EQ(pattern_zeros(got, frame, 40), 0);
  got[40] = '0';
  got[550] = 'x';  // past the 512 bytes compared
  EXPECT_EQ(pattern_zeros(got, frame, 600), 0);
}

struct LetterRuns : StressTest {
  void SetUp() override {
    StressTest::SetUp();
    letter_runs_reset();
    // Runs are four letters long, and the errors are counted in worker 1's record.
    frame_len = 4;
    worker_index = 1;
  }
  int check(const std::string& bytes) {
    testing::internal::CaptureStdout();
    int v = check_letter_runs(reinterpret_cast<const std::uint8_t*>(bytes.data()), nullptr,
                              static_cast<int>(bytes.size()));
    dumped = testing::internal::GetCapturedStdout();
    return v;
  }
  std::string dumped;
};

TEST_F(LetterRuns, CountsViolationsAcrossCalls) {
  struct Case {
    const char* bytes;
    int violations;
  } cases[] = {
      {"aaaabbbbcccc", 0},
      {"dd", 0}, {"ddeeee", 0},  // a run split over two calls
      {"aaaa", 0},          // 'a' may always start a run
      {"cccc", 1},          // b expected
      {"ddxd", 2},          // x breaks the run, and the d after it too
  };
  for (const Case& c : cases) EXPECT_EQ(check(c.bytes), c.violations) << c.bytes;
  letter_runs_reset();
  EXPECT_EQ(check("ppppaaaa"), 0);
  EXPECT_EQ(check("pppp"), 1);  // after 'a' only 'b' or 'a'
  letter_runs_reset();
  EXPECT_EQ(check("ppppqqqq"), 1);  // after 'p' only 'a'
}

TEST_F(LetterRuns, DumpsAtTheFirstViolationAndEverySixteenth) {
  EXPECT_EQ(check("aaaaxxxx"), 1);
  EXPECT_NE(dumped, "");
  word_store(counters[1].error1, 1);
  letter_runs_reset();
  EXPECT_EQ(check("aaaaxxxx"), 1);  // error1 + 1 = 2
  EXPECT_EQ(dumped, "");
  // A dump comes when error1 + 1 is 1 or 17 here: at the first violation and every sixteenth one
  // after it.
  word_store(counters[1].error1, 16);
  letter_runs_reset();
  EXPECT_EQ(check("aaaaxxxx"), 1);  // 17
  EXPECT_NE(dumped, "");
}

TEST_F(StressTest, StatusFormatPadsEachLineTo80WithoutNewlines) {
  worker_index = 2;
  counters[1].type_letter = 'C';
  counters[1].port = 2;
  counters[2].type_letter = 'N';  // the loop has no status line
  timeval now{};
  gettimeofday(&now, nullptr);
  run_start = now;
  char text[kStatusFormatSize];
  const std::size_t n = status_format(now, text);
  // Two records, but only one status line, padded to 80 characters.
  ASSERT_EQ(n, 80u);
  const std::string s(text, n);
  EXPECT_EQ(s.find('\n'), std::string::npos);
  EXPECT_EQ(s.rfind("sp2", 0), 0u) << s;
  EXPECT_EQ(s.back(), ' ');
  char small[100];
  worker_index = 1;
  // 100 bytes hold one 80-character line plus the zero; 80 bytes leave no room for the zero, so
  // nothing is written.
  EXPECT_EQ(status_format(now, small), 80u);  // room for one line and the zero
  EXPECT_EQ(status_format(now, std::span<char>(small, 80)), 0u);
}

}  // namespace
