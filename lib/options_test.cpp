// The common option parser: one table of command lines and the option
// variables each must leave behind.
#include "om/options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// Every option variable, to compare all of them at once.
struct Snapshot {
  // The fields stand in the order of the positional initialisers in defaults and current(), so a
  // field added or moved has to change all three in step.
  std::uint8_t a, baud, continuous, d, echo_fail, E, f, h, i;
  std::uint32_t l;
  std::uint8_t m, M;
  std::uint32_t p;
  std::uint8_t P, q;
  std::uint16_t s;
  std::uint32_t spi;
  std::uint8_t terminal;
  std::uint32_t T;
  // The defaulted equality compares every field, so one EXPECT_EQ catches any option variable that
  // differs from the expected snapshot.
  bool operator==(const Snapshot&) const = default;
};

// The unary plus promotes the 8-bit fields to int, so they print as numbers rather than as
// characters in a failure message.
void PrintTo(const Snapshot& v, std::ostream* os) {
  *os << "{a=" << +v.a << " b=" << +v.baud << " c=" << +v.continuous << " d=" << +v.d
      << " e=" << +v.echo_fail << " E=" << +v.E << " f=" << +v.f << " h=" << +v.h
      << " i=" << +v.i << " l=" << v.l << " m=" << +v.m << " M=" << +v.M << " p=" << v.p
      << " P=" << +v.P << " q=" << +v.q << " s=" << v.s << " S=" << v.spi
      << " t=" << +v.terminal << " T=" << v.T << "}";
}

// Matches the definitions in options.cpp: m starts at 1, s at 512, and every other variable at 0.
constexpr Snapshot defaults{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 512, 0, 0, 0};

// Reads the globals in the field order of Snapshot; spi_mode goes into the field spi.
Snapshot current() {
  return {opt_a, opt_baud, opt_continuous, opt_d, opt_echo_fail, opt_E, opt_f, opt_h, opt_i,
          opt_l, opt_m,    opt_M,          opt_p, opt_P,         opt_q, opt_s, spi_mode,
          opt_terminal, opt_T};
}

using testsupport::reset_options;

// Parses a command line as a program with the given option string; returns
// the operand index and the argument vector as getopt left it.
struct Parsed {
  int index;
  std::vector<std::string> argv;
};

// getopt takes char* and permutes argv in place, so the strings are copied into storage, which
// must outlive the pointer vector; argv ends with a null entry as in a real main. opt_string is
// swapped in for the parse and put back afterwards.
Parsed parse(const char* letters, const std::vector<std::string>& args) {
  reset_options();
  std::vector<std::string> storage = args;
  std::vector<char*> argv;
  for (auto& a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  const char* saved = opt_string;
  opt_string = letters;
  int index = opt_parse(static_cast<int>(storage.size()), argv.data());
  opt_string = saved;
  Parsed result{index, {}};
  // The pointers are copied in getopt's permuted order, so got.argv[index] is the operand as it
  // stands after the reordering, not as it was given.
  for (std::size_t k = 0; k < storage.size(); ++k) result.argv.emplace_back(argv[k]);
  return result;
}

struct ParseCase {
  const char* name;
  const char* letters;
  std::vector<std::string> args;
  // A null expect leaves the defaults unchanged.
  std::function<void(Snapshot&)> expect;  // applied to the defaults
  int index;
  // With no operand, the index must equal argc: getopt consumed every argument.
  const char* operand;  // argv[index] after parsing, or null when none
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class OptParse : public testing::TestWithParam<ParseCase> {};

TEST_P(OptParse, SetsTheVariablesAndReturnsTheOperandIndex) {
  const ParseCase& c = GetParam();
  Parsed got = parse(c.letters, c.args);
  Snapshot want = defaults;
  if (c.expect) c.expect(want);
  EXPECT_EQ(current(), want);
  EXPECT_EQ(got.index, c.index);
  if (c.operand != nullptr) {
    ASSERT_LT(static_cast<std::size_t>(got.index), got.argv.size());
    EXPECT_EQ(got.argv[got.index], c.operand);
  } else {
    EXPECT_EQ(static_cast<std::size_t>(got.index), got.argv.size());
  }
  // The globals go back to their defaults, so a case leaves nothing behind for the next test.
  reset_options();
}

// Worked numbers: 70000 - 65536 = 4464; 300 - 256 = 44; 260 wraps to 4, 513 to 1 and 256 to 0.
// atol reads "12x" as 12 and "abc" as 0. An unlisted -x comes back as '?' and is ignored. The
// letters z and Z: are listed but have no variable, and -Z still consumes its "5". A p without a
// colon is a flag with a null arg, so apply leaves opt_p alone and "5" stays an operand at index
// 2.
const ParseCase parse_cases[] = {
    {"NoOptionsKeepsDefaults", "hctem:s:d:b:", {"om_sploop1"}, nullptr, 1, nullptr},
    {"ContinuousTwiceCounts", "ct", {"om_disp", "-c", "-c"},
     [](Snapshot& s) { s.continuous = 2; }, 3, nullptr},
    {"GroupedLettersCount", "ct", {"om_disp", "-cct"},
     [](Snapshot& s) { s.continuous = 2; s.terminal = 1; }, 2, nullptr},
    {"SizeKeepsLow16Bits", "hctem:s:d:b:", {"om_sploop1", "-s", "70000"},
     [](Snapshot& s) { s.s = 4464; }, 3, nullptr},
    {"SizeAttachedArgument", "hctem:s:d:b:", {"om_sploop1", "-s70000"},
     [](Snapshot& s) { s.s = 4464; }, 2, nullptr},
    {"BaudKeepsLow8Bits", "hctem:s:d:b:", {"om_sploop1", "-b", "300"},
     [](Snapshot& s) { s.baud = 44; }, 3, nullptr},
    {"EightBitNumbersWrap", "ahb:d:cts:M:E:m:", {"p", "-d", "260", "-M", "513", "-E", "256", "-m", "7"},
     [](Snapshot& s) { s.d = 4; s.M = 1; s.E = 0; s.m = 7; }, 9, nullptr},
    {"NonNumberGivesZero", "hctem:s:d:", {"om_load", "-m", "abc", "-s", "12x"},
     [](Snapshot& s) { s.m = 0; s.s = 12; }, 5, nullptr},
    {"WideNumbers", "M:T:l:E:", {"om_buff", "-T", "123456", "-l", "2000000"},
     [](Snapshot& s) { s.T = 123456; s.l = 2000000; }, 5, nullptr},
    {"UnlistedLetterChangesNothing", "ct", {"om_disp", "-x", "-c"},
     [](Snapshot& s) { s.continuous = 1; }, 3, nullptr},
    {"ListedLetterWithoutRule", "ctz", {"p", "-z", "-t"},
     [](Snapshot& s) { s.terminal = 1; }, 3, nullptr},
    {"ListedLetterWithoutRuleTakesItsArgument", "ctZ:", {"p", "-Z", "5", "-c"},
     [](Snapshot& s) { s.continuous = 1; }, 4, nullptr},
    {"PWithoutColonIsAcceptedUnchanged", "ctp", {"om_dkey", "-p", "5"}, nullptr, 2, "5"},
    {"ProdPWithoutColon", "aihPpfT:S", {"om_prod", "-p", "-P", "-T", "3"},
     [](Snapshot& s) { s.P = 1; s.T = 3; }, 5, nullptr},
    {"PWithColonTakesTheNumber", "ctp:", {"om_clk", "-p", "7"},
     [](Snapshot& s) { s.p = 7; }, 3, nullptr},
    {"FTwiceIsOne", "aihPpfT:S", {"om_prod", "-f", "-f"}, [](Snapshot& s) { s.f = 1; }, 3,
     nullptr},
    {"CountedLetters", "aihPpfT:S", {"om_prod", "-a", "-i", "-h", "-h", "-S", "-S", "-S"},
     [](Snapshot& s) { s.a = 1; s.i = 1; s.h = 2; s.spi = 3; }, 8, nullptr},
    {"LettersAreCaseSensitive", "eE:qtT:", {"p", "-e", "-E", "9", "-q", "-T", "4", "-t"},
     [](Snapshot& s) { s.echo_fail = 1; s.E = 9; s.q = 1; s.T = 4; s.terminal = 1; }, 8,
     nullptr},
    {"OperandBeforeOption", "ct", {"./om_timer", "./timer1", "-c"},
     [](Snapshot& s) { s.continuous = 1; }, 2, "./timer1"},
    {"OperandBetweenOptions", "hctem:s:d:b:", {"om_sploop1", "-c", "sp3", "-m", "5"},
     [](Snapshot& s) { s.continuous = 1; s.m = 5; }, 4, "sp3"},
    {"OperandAfterOptions", "SctT:", {"ombrisca", "-T", "30", "-S", "rest"},
     [](Snapshot& s) { s.T = 30; s.spi = 1; }, 4, "rest"},
    {"DoubleDashEndsOptions", "ct", {"om_disp", "--", "-c"}, nullptr, 2, "-c"},
};

INSTANTIATE_TEST_SUITE_P(Table, OptParse, testing::ValuesIn(parse_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OptParseCounters, EightBitCounterWrapsAfter255) {
  std::vector<std::string> args{"om_disp"};
  // The 257 occurrences of -c wrap the 8-bit counter: 257 mod 256 = 1.
  for (int k = 0; k < 257; ++k) args.emplace_back("-c");
  parse("ct", args);
  EXPECT_EQ(opt_continuous, 1);
  reset_options();
}

TEST(OptParseEnvironment, PosixlyCorrectDoesNotStopThePermutation) {
  // With POSIXLY_CORRECT set, getopt would stop at "./timer1". opt_parse must unset the variable
  // for the parse and then restore its value "1", which the test checks.
  ASSERT_EQ(setenv("POSIXLY_CORRECT", "1", 1), 0);
  Parsed got = parse("ct", {"./om_timer", "./timer1", "-c"});
  EXPECT_EQ(opt_continuous, 1);
  EXPECT_EQ(got.index, 2);
  EXPECT_EQ(got.argv[2], "./timer1");
  // The program's environment is as it was.
  const char* after = getenv("POSIXLY_CORRECT");
  ASSERT_NE(after, nullptr);
  EXPECT_STREQ(after, "1");
  unsetenv("POSIXLY_CORRECT");
  reset_options();
}

TEST(OptParseEnvironment, RepeatedParsesStartAfresh) {
  // The second parse must not inherit getopt's position or the given flags of the first: optind is
  // reset to 0 and the given array is cleared in opt_parse.
  Parsed first = parse("ct", {"om_disp", "-c", "op"});
  EXPECT_EQ(first.index, 2);
  EXPECT_TRUE(opt_given('c'));
  Parsed second = parse("ct", {"om_disp", "-t"});
  EXPECT_EQ(second.index, 2);
  EXPECT_EQ(opt_terminal, 1);
  EXPECT_EQ(opt_continuous, 0);
  EXPECT_FALSE(opt_given('c'));
  reset_options();
}

// A value that leaves the variable at its default still says the option was there.
TEST(OptParseGiven, LettersMetWhateverTheirValues) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool t_given;
  };
  // "-T99" after an operand is an attached argument and still counts as given. After "--", "-T" is
  // an operand, so T is not given.
  const Case cases[] = {
      {"no -T", {"om_prod", "-t"}, false},
      {"-T 0", {"om_prod", "-T", "0"}, true},
      {"-T with no number", {"om_prod", "-T", "x"}, true},
      {"-T 99 after an operand", {"om_prod", "unit", "-T99"}, true},
      {"-T as an operand after --", {"om_prod", "--", "-T", "3"}, false},
  };
  for (const Case& c : cases) {
    // parse resets the options itself, and the reset at the end of the loop body leaves the
    // defaults for later tests.
    parse("tT:", c.args);
    EXPECT_EQ(opt_given('T'), c.t_given) << c.what;
    EXPECT_FALSE(opt_given('a')) << c.what;
    reset_options();
  }
}

}  // namespace
