/*
 * Turns the parsed options into enabled result rows, then runs the enabled tests of a table pass
 * after pass. prod_select must run after opt_parse and before prod_run, because it writes both
 * prod_results' enabled flags and the opt_ flags that prod_style and the loop read. prod_run calls
 * each enabled row's routine and hands the result to prod_test_done, which counts it and prints
 * it. In loop mode prod_run polls for '*' between tests. prod_reset_counters zeroes the tallies
 * and the flash reference before a run.
 */
#include "runner.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "om/options.h"
#include "om/os.h"
#include "om/screen.h"
#include "om/testframe.h"
#include "prod.h"
#include "results.h"

char unit_name[40] = "";

namespace {

// Adapts test_io_modes to the table's int() signature, passing 30.
int run_io_modes() { return test_io_modes(30); }

constexpr OsTime kKeyPoll = 0x8000000D;  // 13 x 4 ms
// Row indexes of test numbers 12 and 19. Their failures print under SP3SLOOP names, and in SPI
// mode row 18 leaves the production set.
constexpr int kSp3sLoop = 11, kSp3s5s = 18;

}  // namespace

// The production flags give the set that -f, a unit name and terminal mode run: test numbers 2 3 4
// 5 9 12 14 15 16 17 18 19 20.
const std::array<ProdTestRow, 20> prod_tests{{
    {test_cpu_os, 0},    {test_dram, 1},      {test_sram, 1},      {test_sp1_loop, 1},
    {test_sp2_loop, 1},  {test_sp3_loop, 0},  {test_sp4_loop, 0},  {test_sp5_loop, 0},
    {test_sp8_loop, 1},  {test_sp1s_loop, 0}, {test_sp2s_loop, 0}, {test_sp3s_loop, 1},
    {test_sp5s_loop, 0}, {test_sp8s_loop, 1}, {test_io_loop, 1},   {test_io_status, 1},
    {run_io_modes, 1},   {test_datakey, 1},   {test_sp3s_5s, 1},   {test_flash, 1},
}};

bool prod_select(std::span<const ProdTestRow, 20> tests, int argc, char** argv, int first_operand) {
  // -a takes precedence because of the else, so the 5 in "-a -T 5" enables nothing extra. This
  // branch clears last_text but keeps line_count.
  if (opt_a != 0) {
    for (TestResult& r : prod_results) {
      r.enabled = 1;
      r.last_text[0] = '\0';
    }
  } else if (opt_T >= 1 && opt_T <= 20) {
    TestResult& r = prod_results[opt_T - 1];
    r.enabled = 1;
    r.line_count = 0;
    r.last_text[0] = '\0';
  }
  if (opt_f != 0) {
    opt_i = 1;
    opt_p = 1;
  }
  // Terminal mode with nothing selected is the shell's summary test (-S -t):
  // it runs what the summary test runs on the panel. A -T that selected
  // nothing (a number outside 1 to 20) asked for one test, never the set.
  if (opt_terminal != 0 && !opt_given('T') &&
      std::none_of(prod_results.begin(), prod_results.end(), [](const TestResult& r) { return r.enabled != 0; }))
    opt_p = 1;
  // With no arguments at all (argc 0) and no -f, the caller shows the usage text instead.
  if (opt_f == 0 && argc < 1) return false;
  if (first_operand < argc) {
    opt_p = 1;
    // Cut to the field; it is only ever printed as data.
    std::snprintf(unit_name, sizeof unit_name, "%s", argv[first_operand]);
  }
  // This runs after the -a and -T steps and overwrites their flags, so "-a -f" runs the production
  // set and not all twenty. -h is forced unless -f is given, so a unit name gets the human table
  // while -f alone is left to its own style.
  if (opt_p != 0) {
    opt_i = 1;
    if (opt_f == 0) opt_h = 1;
    for (std::size_t i = 0; i < prod_results.size(); ++i) {
      TestResult& r = prod_results[i];
      r.last_text[0] = '\0';
      r.line_count = 0;
      r.enabled = tests[i].production;
    }
    // The pair needs the synchronous port that the SPI module's link leaves alone.
    if (spi_mode != 0) prod_results[kSp3s5s].enabled = 0;
  }
  return true;
}

void prod_usage() {
  std::puts("USAGE OPTIONS");
  std::puts("    -h  human output");
  std::puts("    -f  FPA output");
  std::puts("    -i  infinite loop");
  std::puts("    -a  all tests run");
  std::puts("    -P  production test mode");
  std::puts("    -T# run specific test");
  std::puts("    -S  use T38 SpiFio");
  for (int i = 0; i < PROD_TESTS; ++i) std::printf("        %02i  %s\n", i + 1, prod_test_names[i]);
  std::fflush(stdout);
}

void prod_reset_counters() {
  for (TestResult& r : prod_results) {
    r.count = 0;
    r.pass = 0;
    r.fail = 0;
    r.percent = 0.0f;
  }
  flash_ref_taken = 0;
}

// Only failure lines swap in the SP3SLOOP names; pass lines keep the table name. snprintf cuts an
// END line at 63 characters. The row's line list is freed after every print, so each run starts
// empty.
void prod_test_done(std::size_t i, int result) {
  TestResult& r = prod_results[i];
  char end_line[64];
  if (result == 0) {
    ++r.pass;
    std::snprintf(end_line, sizeof end_line, "END:PASS %s Test Successful", prod_test_names[i]);
  } else {
    ++r.fail;
    const char* name = i == kSp3sLoop ? "SP3SLOOP" : i == kSp3s5s ? "SP3SLOOP2" : prod_test_names[i];
    std::snprintf(end_line, sizeof end_line, "END:FAIL %s Test Unsuccessful", name);
  }
  if (prod_style() == ProdStyle::machine) result_line_add(&prod_lines[i], static_cast<int>(i), end_line);
  results_print(static_cast<int>(i) + 1, &prod_lines[i]);
  result_lines_free(&prod_lines[i]);
}

KeyCode prod_key_poll() { return key_wait(0, kKeyPoll); }

void prod_run(std::span<const ProdTestRow, 20> tests, KeyCode (*key_poll)()) {
  long pass_number = 0;
  bool stop = false;
  while (!stop) {
    // Without -i the loop makes exactly one pass.
    if (opt_i == 0) stop = true;
    const ProdStyle style = prod_style();
    if (style == ProdStyle::human) {
      if (opt_i != 0) std::puts("\nNOTE: Press the '*' key to exit the test loop.\n");
      std::printf("UNIT %s:\n", unit_name);
      std::puts(kHumanHeader1);
      std::puts(kHumanHeader2);
      std::fflush(stdout);
    } else if (style == ProdStyle::panel) {
      // Only the panel counts passes. The first argument to scr_print_at is 1 on pass 1 only.
      ++pass_number;
      std::snprintf(msg_buf.data(), msg_buf.size(),
                    spi_mode != 0 ? "Pass Number %li  (Press Menu to exit)\n" : "Pass Number %li  (Press * to exit)\n",
                    pass_number);
      scr_print_at(pass_number == 1 ? 1 : 0, 1, 1, msg_buf.data());
    }
    bool ran_any = false;
    for (std::size_t i = 0; i < tests.size(); ++i) {
      TestResult& r = prod_results[i];
      if (r.enabled == 0) continue;
      ran_any = true;
      if (style == ProdStyle::machine) {
        std::puts("<START>");
        std::fflush(stdout);
      }
      // count rises before the routine runs, so once the result is recorded, count equals pass
      // plus fail.
      ++r.count;
      prod_test_done(i, tests[i].run());
      // The poll comes only in loop mode, after each test, so '*' stops the run right after the
      // current test instead of at the end of the pass. For example, -a -i with '*' on the second
      // poll runs only tests 1 and 2.
      if (opt_i != 0 && key_poll() == '*') {
        stop = true;
        break;
      }
    }
    // A loop with nothing selected would never reach a key poll.
    if (!ran_any) stop = true;
  }
}
