// The results store: line lists and their limits, and the three output styles.
#include "results.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "om/options.h"
#include "om/testframe.h"
#include "test_support.h"

using testsupport::run_child;

namespace {

// Frees every list and zeroes the counters and both style options, so each test starts with empty
// lists in machine style.
void reset_store() {
  for (auto& list : prod_lines) result_lines_free(&list);
  prod_results = {};
  opt_h = 0;
  opt_f = 0;
}

class ResultsStore : public ::testing::Test {
 protected:
  void SetUp() override { reset_store(); }
  void TearDown() override { reset_store(); }
};

TEST_F(ResultsStore, MachineBlockHoldsTheLinesInOrderThenDone) {
  // The printing runs in run_child and its captured stdout is compared.
  auto r = run_child([] {
    prod_start(0);
    std::snprintf(msg_buf.data(), msg_buf.size(), "CPU Type:  %s", "ppc");
    prod_info(0);
    std::snprintf(msg_buf.data(), msg_buf.size(), "OS:  %s %s %s", "Linux", "6.1", "#1");
    prod_info(0);
    result_line_add(&prod_lines[0], 0, "END:PASS CPU_OS Test Successful");
    results_print(1, &prod_lines[0]);
    result_lines_free(&prod_lines[0]);
  });
  // The count 4 covers the start line, the two info lines and the end line, printed in the order
  // they were added.
  EXPECT_EQ(r.out,
            "NRESULTS=4\n"
            "START: Test No. 1: CPU_OS\n"
            "CPU Type:  ppc\n"
            "OS:  Linux 6.1 #1\n"
            "END:PASS CPU_OS Test Successful\n"
            "<DONE>\n");
}

TEST_F(ResultsStore, LineAddTakesUpToEightyCharactersAndSixteenLines) {
  const std::string eighty(80, 'x');
  // Exactly 80 characters is accepted; the 81-character, empty and null-list calls are all refused
  // without touching line_count, which stays 1.
  EXPECT_EQ(result_line_add(&prod_lines[2], 2, eighty.c_str()), 0);
  EXPECT_EQ(result_line_add(&prod_lines[2], 2, (eighty + "y").c_str()), -1);
  EXPECT_EQ(result_line_add(&prod_lines[2], 2, ""), -1);
  EXPECT_EQ(result_line_add(nullptr, 2, "a"), -1);
  EXPECT_EQ(prod_results[2].line_count, 1);
  EXPECT_EQ(std::string(prod_lines[2][0].text), eighty);
  EXPECT_EQ(prod_lines[2][0].zero, 0u);
  // Fifteen more adds fill the sixteen slots, so the end line is refused.
  for (int i = 1; i < 16; ++i) EXPECT_EQ(result_line_add(&prod_lines[2], 2, "line"), 0);
  EXPECT_EQ(result_line_add(&prod_lines[2], 2, "END:PASS SRAM Test Successful"), -1);
  EXPECT_EQ(prod_results[2].line_count, 16);

  EXPECT_EQ(result_lines_free(&prod_lines[2]), 0);
  EXPECT_EQ(prod_lines[2][0].text, nullptr);
  EXPECT_EQ(prod_results[2].line_count, 16);  // the routine resets it at its next start
  EXPECT_EQ(result_lines_free(nullptr), -1);
}

TEST_F(ResultsStore, SixteenLinesLeaveNoRoomForTheEndLine) {
  auto r = run_child([] {
    // The seventeenth add fails silently, so the block ends with the last info line and carries no
    // END line.
    for (int i = 0; i < 17; ++i) result_line_add(&prod_lines[1], 1, i < 16 ? "info" : "END:PASS DRAM");
    results_print(2, &prod_lines[1]);
  });
  EXPECT_EQ(r.out.rfind("NRESULTS=16\n", 0), 0u) << r.out;
  EXPECT_EQ(r.out.find("END:"), std::string::npos);
  EXPECT_NE(r.out.find("info\n<DONE>\n"), std::string::npos);
}

TEST_F(ResultsStore, PrintRefusesNumbersOutsideTheTableAndNullLists) {
  auto r = run_child([] {
    opt_h = 1;
    // A count is set so that an accepted call would print a row; all three calls return -1 and
    // print nothing.
    prod_results[0].count = 1;
    std::printf("%d %d %d|", results_print(0, &prod_lines[0]), results_print(21, &prod_lines[0]),
                results_print(1, nullptr));
  });
  EXPECT_EQ(r.out, "-1 -1 -1|");
}

TEST_F(ResultsStore, HumanRowsPutEachFieldAtItsColumn) {
  struct Case {
    const char* what;
    int count, pass, fail;
    const char* last_text;
    const char* expected;  // the row up to its last non-blank
  };
  const std::string fifty = "Fail: Receiver timeout on /dev/sp1 and some more";  // 48
  const std::string long_text = fifty + "xy";                                     // 50
  // The cases cover an empty last_text, an ordinary failure, a row with no passes that shows the
  // notice despite its last_text, and a 50-character text cut to 41 characters at column 38.
  const Case cases[] = {
      {"all passed", 3, 3, 0, "",
       "SRAM        3     3     0     100.00"},
      {"two of three", 3, 2, 1, "Fail: validating file.",
       "SRAM        3     2     1     66.67   Fail: validating file."},
      {"never passed", 2, 0, 2, "Fail: validating file.",
       "SRAM        2     0     2     0.00    Notice: Verify testing requirement"},
      {"long text cut to 41", 2, 1, 1, long_text.c_str(),
       "SRAM        2     1     1     50.00   Fail: Receiver timeout on /dev/sp1 and so"},
  };
  for (const Case& c : cases) {
    auto r = run_child([&c] {
      opt_h = 1;
      TestResult& t = prod_results[2];
      t.count = c.count;
      t.pass = c.pass;
      t.fail = c.fail;
      std::snprintf(t.last_text, sizeof t.last_text, "%s", c.last_text);
      results_print(3, &prod_lines[2]);
    });
    // Each expected row is padded to 79 blanks, the full width result_human_row always fills.
    std::string row = c.expected;
    row.resize(79, ' ');
    EXPECT_EQ(r.out, row + "\n") << c.what;
  }
}

TEST_F(ResultsStore, PanelDrawsAllSevenRowsAfterTheFirstTest) {
  auto r = run_child([] {
    opt_f = 1;
    // SRAM is the printed row, so its percent becomes 100; FLASH has 1 pass in 2 runs, but its
    // percent is never recomputed and stays 0.
    prod_results[2].count = 1;
    prod_results[2].pass = 1;
    prod_results[19].count = 2;
    prod_results[19].pass = 1;
    results_print(3, &prod_lines[2]);
  });
  const char* rows[] = {
      "DRAM       0.00     SRAM     100.00", "SP1LOOP    0.00     SP2LOOP    0.00",
      "SP8LOOP    0.00     SP3SLOOP   0.00", "SP8SLOOP   0.00     IOLOOP     0.00",
      "IOSTATUS   0.00     IOMODES    0.00", "DATAKEY    0.00     SP3S/5S    0.00",
      // FLASH has not printed since its counts changed: its percent stays.
      "FLASH      0.00     FLASH      0.00",
  };
  // Each search starts at the previous match, so the rows must appear in this order.
  std::size_t at = 0;
  for (const char* row : rows) {
    const std::size_t found = r.out.find(row, at);
    EXPECT_NE(found, std::string::npos) << row << " in " << r.out;
    if (found != std::string::npos) at = found;
  }
}

TEST_F(ResultsStore, FailureGoesToLastTextInEveryStyleAndInfoOnlyToTheMachineBlock) {
  // In human style prod_start and prod_info store no lines, so the count stays 0 until prod_fail
  // adds the failure.
  opt_h = 1;
  prod_start(5);
  std::snprintf(msg_buf.data(), msg_buf.size(), "256 bytes received");
  prod_info(5);
  EXPECT_EQ(prod_results[5].line_count, 0);
  std::snprintf(msg_buf.data(), msg_buf.size(), "Fail: Messages Differ");
  prod_fail(5);
  EXPECT_EQ(prod_results[5].line_count, 1);
  EXPECT_STREQ(prod_results[5].last_text, "Fail: Messages Differ");
}

}  // namespace
