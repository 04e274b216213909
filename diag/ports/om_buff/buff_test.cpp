// om_buff's read loop on a pipe: what each mode prints and how the loop ends.
#include "buff.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "om/options.h"
#include "test_support.h"

namespace {

using testsupport::run_child;

// Runs buff_run in a child process with input fed to its standard input and a fixed 60 s time-out;
// the child's exit status is buff_run's return value.
testsupport::ChildResult run(std::uint8_t mode, std::uint32_t length, std::string_view input,
                             std::uint8_t eol = 13) {
  return run_child([=] { std::exit(buff_run(mode, length, 60, eol)); }, input);
}

// Each case's input runs out, so the loop ends on BUFF_END, prints Exiting and returns 0. Empty
// input prints only the header lines and Exiting.
TEST(BuffLoop, ModesPrintWhatArrivesAndEndOfInputEndsTheLoop) {
  struct Case {
    const char* what;
    std::uint8_t mode;
    std::uint32_t length;
    std::uint8_t eol;
    std::string input;
    std::string expected;
  };
  const std::string header = "     0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F";
  // The fixed case reads all 20 bytes at once and prints two rows: 00/ with 16 bytes and 10/ with
  // 4. The next read finds the end of input.
  const Case cases[] = {
      {"raw keys, escape in hex", 0, 16, 13, "a\x1b",
       "Test Parameters:\n    Mode = 0 (Raw)\nEnter characters (ESC or Ctl-C to exit)\n"
       "Key received a\nKey received $1b\nExiting\n"},
      {"fixed 20 bytes: rows 00 and 10", 2, 20, 13, "ABCDEFGHIJKLMNOPQRST",
       "Test Parameters:\n    Mode = 2 (Fixed)\n    Number of Characters = 20\n"
       "Enter characters (ESC or Ctl-C to exit)\n\nBuffer Length (20) Received:\n" +
           header +
           "\n00/ 41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50 "
           "\n10/ 51 52 53 54 \nExiting\n"},
      {"line", 1, 16, 13, "hello\n",
       "Test Parameters:\n    Mode = 1 (Line)\n    End of Line Character = 0d\n"
       "Enter characters (ESC or Ctl-C to exit)\nLine received: hello\nExiting\n"},
      {"line with another end-of-line character", 1, 16, 10, "hi\n",
       "Test Parameters:\n    Mode = 1 (Line)\n    End of Line Character = 0a\n"
       "Enter characters (ESC or Ctl-C to exit)\n\nLine received: hi\n\nExiting\n"},
      {"nothing at all", 0, 16, 13, "",
       "Test Parameters:\n    Mode = 0 (Raw)\nEnter characters (ESC or Ctl-C to exit)\nExiting\n"},
  };
  for (const Case& c : cases) {
    auto r = run(c.mode, c.length, c.input, c.eol);
    EXPECT_TRUE(r.exited) << c.what;
    EXPECT_EQ(r.code, 0) << c.what;
    EXPECT_EQ(r.out, c.expected) << c.what;
    EXPECT_EQ(r.err, "") << c.what;
  }
}

// Input stays open, so Exiting must never appear; with a 1 s time-out the run lasts long enough to
// show at least one Timed Out after the header lines.
TEST(BuffLoop, OwnAlarmCutsAReadAsTimedOutAndTheLoopGoesOn) {
  // Input stays open and silent: each second reads as a time-out, silently
  // on standard error, until the child is stopped.
  auto r = run_child([] { std::exit(buff_run(BUFF_TIMED, 16, 1, 13)); }, "", 2600, true);
  EXPECT_NE(r.out.find("\tCharacter Timeout = 1\nEnter characters (ESC or Ctl-C to exit)\nTimed Out\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("Exiting"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
}

// Runs buff_main in a child with the same opt_string as main.cpp, so options parse as in the
// program. The input "a" gives the length-1 case one character to read.
TEST(BuffOptions, BlockLengthOutsideOneTo256IsRefusedWithStatusZero) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string expected;
  };
  const std::string usage = buff_usage_text;
  const std::string line_fixed_1 =
      "Test Parameters:\n    Mode = 3 (Line/Fixed)\n    End of Line Character = 0d\n"
      "    Number of Characters = 1\nEnter characters (ESC or Ctl-C to exit)\n";
  const Case cases[] = {
      // A length of 0 once left the line read no room: "No Data Received" for ever.
      {"line and fixed, length 0", {"-M", "3", "-l", "0"}, usage},
      {"line, fixed and timed, length 0", {"-M", "7", "-l", "0"}, usage},
      {"length not a number", {"-M", "3", "-l", "x"}, usage},
      {"raw, length 0", {"-l", "0"}, usage},
      {"length above 256", {"-M", "3", "-l", "257"}, "Buffer must be <= 256 bytes\n"},
      {"mode above 7", {"-M", "9"}, "Mode must be <= 7\n"},
      {"length 1 reads one character a line", {"-M", "3", "-l", "1"},
       line_fixed_1 + "Line received: a\n" + "Buffer Length (1) Received:\n" +
           "     0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F\n00/ 61 \n" + "Exiting\n"},
  };
  for (const Case& c : cases) {
    auto r = run_child(
        [&] {
          opt_string = "M:T:l:E:";
          // The strings live in storage for the whole call, and argv ends in a null pointer as
          // main's does.
          std::vector<std::string> storage{"om_buff"};
          storage.insert(storage.end(), c.args.begin(), c.args.end());
          std::vector<char*> argv;
          for (auto& a : storage) argv.push_back(a.data());
          argv.push_back(nullptr);
          std::exit(buff_main(static_cast<int>(storage.size()), argv.data()));
        },
        "a", 20000);
    EXPECT_TRUE(r.exited) << c.what << ": " << r.out.substr(0, 400);
    EXPECT_EQ(r.code, 0) << c.what;
    // The length-1 case reads one character as a line and prints one table row, 00/ 61, before the
    // input ends.
    EXPECT_EQ(r.out, c.expected) << c.what;
  }
}

// Names follow the bits: 3 is line and fixed, 6 is fixed and timed, 7 is all three.
TEST(BuffLoop, ModeNames) {
  EXPECT_STREQ(buff_mode_name(3), "Line/Fixed");
  EXPECT_STREQ(buff_mode_name(6), "Fixed/Timed");
  EXPECT_STREQ(buff_mode_name(7), "Line/Fixed/Timed");
}

}  // namespace
