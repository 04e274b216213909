// Selection and the pass loop, driven with stand-in routines that record
// which tests ran.
#include "runner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "om/options.h"
#include "results.h"
#include "test_support.h"

using testsupport::run_child;

namespace {

std::string ran;      // test numbers, blank-separated
// Polls are counted from 1. For example, 14 with the 13-test production set falls right after the
// first test of the second pass.
int star_after = -1;  // the key poll answers '*' on this call (from 1); -1 never
int polls = 0;

template <int N>
int stub() {
  ran += std::to_string(N) + " ";
  return N == 7 ? -1 : 0;  // SP4LOOP fails
}

// Pairs stub<N+1> with row N's real production flag, so selection picks the same rows it would
// pick from prod_tests.
template <int... N>
constexpr std::array<ProdTestRow, 20> make_table(std::integer_sequence<int, N...>) {
  return {{{stub<N + 1>, prod_tests[N].production}...}};
}
const std::array<ProdTestRow, 20> kStubs = make_table(std::make_integer_sequence<int, 20>{});

KeyCode poll_key() {
  ++polls;
  // A loop that runs away ends too, and the test sees the extra passes.
  return polls == star_after || polls > 200 ? '*' : 'x';
}

struct RunnerRun {
  std::string out;  // standard output
  std::string ran;  // printed last by the child
};

// Parses args as the program would and runs the loop; the child prints the
// tests that ran after a marker.
RunnerRun run_runner(std::vector<std::string> args, int star) {
  // star_after and opt_string are set before opt_parse runs, because prod_select reads what
  // opt_parse left.
  auto r = run_child([&args, star] {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(args.size());
    star_after = star;
    opt_string = kProdOptions;
    const int first = opt_parse(argc, argv.data());
    if (!prod_select(kStubs, argc, argv.data(), first)) {
      prod_usage();
    } else {
      prod_reset_counters();
      prod_run(kStubs, poll_key);
    }
    // The marker comes after all other output, so the parent can split the test order from
    // standard output.
    std::printf("\n#RAN %s", ran.c_str());
  });
  // rfind finds the last marker, even if earlier output contained the same text.
  const std::size_t at = r.out.rfind("\n#RAN ");
  // "?" when the marker never appeared, so every comparison of ran fails.
  if (at == std::string::npos) return {r.out, "?"};
  // 6 is the length of "\n#RAN ".
  return {r.out.substr(0, at), r.out.substr(at + 6)};
}

TEST(RunnerSelection, OptionsPickTheTestsAndTheLoop) {
  // The test numbers whose rows have production 1 in prod_tests.
  const std::string production = "2 3 4 5 9 12 14 15 16 17 18 19 20 ";
  std::string all;
  for (int i = 1; i <= 20; ++i) all += std::to_string(i) + " ";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int star;
    std::string ran;
  };
  // "-S -f" with star 12 runs 12 tests (the set without 19), so '*' lands at the end of pass 1.
  // "-i alone" enables nothing and has no operand, so the ran_any check ends the loop before any
  // poll.
  const Case cases[] = {
      {"-T 3: SRAM alone", {"om_prod", "-T", "3"}, -1, "3 "},
      {"-T 0: nothing", {"om_prod", "-T", "0"}, -1, ""},
      {"-T 21: nothing", {"om_prod", "-T", "21"}, -1, ""},
      {"-a -T 5: all twenty once", {"om_prod", "-a", "-T", "5"}, -1, all},
      {"-a -f: the production set, looping", {"om_prod", "-a", "-f"}, 14, production + "2 "},
      {"-S -f: no pair test", {"om_prod", "-S", "-f"}, 12, "2 3 4 5 9 12 14 15 16 17 18 20 "},
      {"UNIT42: production set until '*'", {"om_prod", "UNIT42"}, 3, "2 3 4 "},
      {"-S -t (the shell's terminal summary test): the -S -f set, looping", {"om_prod", "-S", "-t"}, 12,
       "2 3 4 5 9 12 14 15 16 17 18 20 "},
      {"-t: the -f set, looping", {"om_prod", "-t"}, 14, production + "2 "},
      {"-t -T 3: a selection stands", {"om_prod", "-t", "-T", "3"}, -1, "3 "},
      {"-t -T 99: out of range selects nothing, as without -t", {"om_prod", "-t", "-T", "99"}, -1, ""},
      {"-t -T 0: nothing", {"om_prod", "-t", "-T", "0"}, -1, ""},
      {"-t -T x: no number, nothing", {"om_prod", "-t", "-T", "x"}, -1, ""},
      {"-t -a: a selection stands", {"om_prod", "-t", "-a"}, -1, all},
      {"-i alone: an empty loop ends", {"om_prod", "-i"}, -1, ""},
      {"'*' during a test stops right after it", {"om_prod", "-a", "-i"}, 2, "1 2 "},
  };
  for (const Case& c : cases) {
    // The poll count restarts at 0 for each case.
    polls = 0;
    const RunnerRun r = run_runner(c.args, c.star);
    EXPECT_EQ(r.ran, c.ran) << c.what << "\n" << r.out;
  }
}

TEST(RunnerOutput, MachineBlocksFrameEveryTestWithStartAndDone) {
  const RunnerRun r = run_runner({"om_prod", "-T", "7"}, -1);
  // -T alone gives the machine style: <START> comes from prod_run and the END line from
  // prod_test_done; the NRESULTS and <DONE> lines come from results_print.
  EXPECT_EQ(r.out, "<START>\nNRESULTS=1\nEND:FAIL SP4LOOP Test Unsuccessful\n<DONE>\n");
  const RunnerRun pass = run_runner({"om_prod", "-T", "3"}, -1);
  EXPECT_EQ(pass.out, "<START>\nNRESULTS=1\nEND:PASS SRAM Test Successful\n<DONE>\n");
}

TEST(RunnerOutput, HumanStyleHeadsEveryPassWithTheUnitName) {
  const RunnerRun unit = run_runner({"om_prod", "UNIT42"}, 14);  // '*' after pass 2's first test
  const std::string head =
      "\nNOTE: Press the '*' key to exit the test loop.\n\nUNIT UNIT42:\n"
      "TEST NAME   COUNT PASS  FAIL  PERCENT LAST ERROR\n"
      "==========  ===== ===== ===== ======= ==================================\n";
  EXPECT_EQ(unit.out.rfind(head, 0), 0u) << unit.out;
  EXPECT_NE(unit.out.find(head, 1), std::string::npos) << "a second pass header";
  // DRAM counts 2: once in pass 1 and once as the first test of pass 2.
  EXPECT_NE(unit.out.find("DRAM        2     2     0     100.00"), std::string::npos) << unit.out;

  const RunnerRun once = run_runner({"om_prod", "-h", "-a"}, -1);
  // No operand leaves unit_name empty, and -h without -i makes a single pass.
  EXPECT_EQ(once.out.rfind("UNIT :\nTEST NAME", 0), 0u) << once.out;
  EXPECT_NE(once.out.find("SP4LOOP     1     0     1     0.00    Notice: Verify testing requirement"),
            std::string::npos)
      << once.out;
  // -f -h: the human style wins, with the production set in a loop.
  const RunnerRun both = run_runner({"om_prod", "-f", "-h"}, 1);
  EXPECT_NE(both.out.find("UNIT :\n"), std::string::npos) << both.out;
  // With star 1, only the first production test (DRAM) runs before '*'.
  EXPECT_EQ(both.ran, "2 ");
  // The shell's terminal-mode summary test: the table, as for a unit name.
  const RunnerRun terminal = run_runner({"om_prod", "-S", "-t"}, 1);
  EXPECT_EQ(terminal.out.rfind("\nNOTE: Press the '*' key to exit the test loop.\n\nUNIT :\nTEST NAME", 0), 0u)
      << terminal.out;
  // Terminal mode sets opt_p, which forces -i and -h, so the NOTE line and the human table appear.
  EXPECT_NE(terminal.out.find("DRAM        1     1     0     100.00"), std::string::npos) << terminal.out;
}

TEST(RunnerOutput, PanelPromptCarriesThePassNumber) {
  // -f without -h gives the panel style; star 14 lets pass 2 begin.
  const RunnerRun r = run_runner({"om_prod", "-f"}, 14);
  EXPECT_NE(r.out.find("Pass Number 1  (Press * to exit)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Pass Number 2  (Press * to exit)"), std::string::npos) << r.out;
  const RunnerRun spi = run_runner({"om_prod", "-S", "-f"}, 1);
  EXPECT_NE(spi.out.find("Pass Number 1  (Press Menu to exit)"), std::string::npos) << spi.out;
}

TEST(RunnerOutput, UsageWithoutArgumentsAndCutUnitName) {
  // An empty vector gives argc 0, which leads to the usage text.
  const RunnerRun usage = run_runner({}, -1);
  EXPECT_EQ(usage.out.rfind("USAGE OPTIONS\n    -h  human output\n", 0), 0u) << usage.out;
  EXPECT_NE(usage.out.find("        19  SP3S/5S\n        20  FLASH\n"), std::string::npos);

  const std::string long_name(60, 'u');
  // A 60-character operand keeps 39 characters plus the terminator.
  const RunnerRun unit = run_runner({"om_prod", long_name}, 1);
  EXPECT_NE(unit.out.find("UNIT " + std::string(39, 'u') + ":\n"), std::string::npos) << unit.out;
}

}  // namespace
