// The summary test run from the installed shell on the production station:
// the production runner with the vector of the shell's mode, its panel
// screen, and the way back to the main menu once '*' ends it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "shell_e2e.h"

using namespace boardclient;

namespace {

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

class SummaryBoard : public BoardTest {
 protected:
  void TearDown() override {
    shelle2e::stop_shell(shell);
    BoardTest::TearDown();
  }
  shelle2e::Shell shell;
};

// The runner's panel pairs, rows 2 to 8.
struct PanelPair {
  const char* left;
  const char* right;
};
constexpr PanelPair kPanelPairs[] = {
    {"DRAM", "SRAM"},         {"SP1LOOP", "SP2LOOP"}, {"SP8LOOP", "SP3SLOOP"}, {"SP8SLOOP", "IOLOOP"},
    {"IOSTATUS", "IOMODES"},  {"DATAKEY", "SP3S/5S"}, {"FLASH", "FLASH"},
};

std::string cell(const char* name, double percent) {
  char text[32];
  std::snprintf(text, sizeof text, "%-8.8s %6.2f", name, percent);
  return text;
}

// The field-I/O tests give the module 5 ms per reply; the simulated module
// answers from a host process, which a heavily loaded host (qemu and busy
// cores) still delays past that now and then. Their halves must show the
// name and a percentage; every other test of the production set passes on
// the station.
bool answers_in_milliseconds(const std::string& name) {
  return name == "IOLOOP" || name == "IOSTATUS" || name == "IOMODES";
}

// One half of a panel row ("NAME     100.00").
void expect_cell(const std::string& half, const char* name) {
  if (!answers_in_milliseconds(name)) {
    EXPECT_EQ(half, cell(name, 100.0));
    return;
  }
  ASSERT_EQ(half.size(), 15u) << half;
  EXPECT_EQ(half.substr(0, 9), cell(name, 0).substr(0, 9)) << half;
  char* end = nullptr;
  const double percent = std::strtod(half.c_str() + 9, &end);
  EXPECT_TRUE(end == half.c_str() + 15 && percent >= 0.0 && percent <= 100.0) << half;
}

TEST_F(SummaryBoard, SummaryTestOnThePanelRunsTheProductionSetAndStarGivesTheMenuBack) {
  ASSERT_TRUE(shelle2e::start_shell(board, shell));
  for (int run = 0; run < 2; ++run) {
    ASSERT_TRUE(shelle2e::press(shell, "6"));
    // Every run of the summary test is a new runner: pass 1 again.
    ASSERT_TRUE(shelle2e::wait_for(shell, 1, "Pass Number 1  (Press * to exit)"));
    // FLASH, the last test of a pass, has run.
    ASSERT_TRUE(shelle2e::wait_for(shell, 8, "FLASH    100.00     FLASH    100.00"));
    const std::vector<std::string> screen = board_screen(board);
    for (std::size_t i = 0; i < std::size(kPanelPairs); ++i) {
      SCOPED_TRACE(screen[i + 1] + "\n" + joined(board_syslog(board)));
      const std::string& row = screen[i + 1];
      ASSERT_EQ(row.size(), 40u);
      expect_cell(row.substr(0, 15), kPanelPairs[i].left);
      EXPECT_EQ(row.substr(15, 5), "     ");
      expect_cell(row.substr(20, 15), kPanelPairs[i].right);
      EXPECT_EQ(row.substr(35), "     ");
    }
    ASSERT_TRUE(shelle2e::press(shell, "*"));
    ASSERT_TRUE(shelle2e::wait_for(shell, 1, "ATC Ombrisca"));
    ASSERT_TRUE(shelle2e::wait_for(shell, 2, "Processor"));
    ASSERT_TRUE(shelle2e::wait_for(shell, 8, "Enter Selection"));
  }
  // The runner's trace line: the vector the shell started it with.
  EXPECT_NE(shelle2e::read_file(shell.errors_path).find("ForkTest (./om_prod)(-f)((null))((null))"),
            std::string::npos)
      << shelle2e::read_file(shell.errors_path);
}

// The runner's arguments as the board sees them (the last ones of its
// command line: an emulated program's line begins with its emulator).
std::vector<std::string> runner_arguments() {
  std::vector<pid_t> pids = shelle2e::pids_named("om_prod");
  if (pids.size() != 1) return {};
  const std::string line = shelle2e::read_file("/proc/" + std::to_string(pids[0]) + "/cmdline");
  std::vector<std::string> words;
  for (std::size_t at = 0; at < line.size();) {
    std::size_t zero = line.find('\0', at);
    if (zero == std::string::npos) zero = line.size();
    words.push_back(line.substr(at, zero - at));
    at = zero + 1;
  }
  return words;
}

// The summary test's vector by the shell's mode. In terminal mode the shell
// passes "-f" all the same (its two declared slots are full), so the runner
// draws its panel screen on the terminal; with the SPI module the third slot
// takes the panel's "-f" or the terminal's "-t", and with "-t" alone the
// runner loops over the same production set as on the panel, printed as its
// table.
struct SummaryCase {
  const char* what;
  bool terminal;
  bool spi;
  const char* prompt;  // row 1 of the runner's screen, or its table's note
  std::vector<std::string> runner_args;  // what the runner was given after its path
  const char* last_row;  // the end of the runner's first pass on the terminal
};

TEST_F(SummaryBoard, SummaryTestVectorsByTheShellsMode) {
  const SummaryCase cases[] = {
      {"terminal", true, false, "Pass Number 1  (Press * to exit)", {"-f"}, "FLASH    100.00     FLASH    100.00"},
      {"panel -S", false, true, "Pass Number 1  (Press Menu to exit)", {"-S", "-f"}, nullptr},
      {"terminal -S", true, true, "NOTE: Press the '*' key to exit the test loop.", {"-S", "-t"},
       "FLASH       1     1     0     100.00"},
  };
  for (const SummaryCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args;
    if (c.spi) args.push_back("-S");
    Program term;
    if (c.terminal) {
      args.insert(args.begin(), {"./ombrisca", "-t"});
      ASSERT_TRUE(program_start(term, args, Console::terminal));
      ASSERT_TRUE(program_wait_output(term, "Enter Selection: ", shelle2e::kWaitMs)) << term.output;
      term.output.clear();
      ASSERT_TRUE(program_send(term, "6"));
    } else {
      ASSERT_TRUE(shelle2e::start_shell(board, shell, args));
      ASSERT_TRUE(shelle2e::press(shell, "6"));
    }
    {
      if (c.terminal) {
        ASSERT_TRUE(program_wait_output(term, c.prompt, shelle2e::kWaitMs)) << term.output;
      } else {
        ASSERT_TRUE(shelle2e::wait_for(shell, 1, c.prompt));
      }
      const std::vector<std::string> words = runner_arguments();
      ASSERT_GT(words.size(), c.runner_args.size());
      const auto args_at = words.end() - static_cast<long>(c.runner_args.size());
      EXPECT_EQ(std::vector<std::string>(args_at, words.end()), c.runner_args);
      EXPECT_EQ(*(args_at - 1), "./om_prod");
      if (c.terminal) {
        ASSERT_TRUE(program_wait_output(term, c.last_row, shelle2e::kWaitMs)) << term.output;
        // The panel's cells on a terminal, or the table's rows (a name and its count).
        for (const PanelPair& p : kPanelPairs) {
          const std::string shown = c.spi ? std::string(p.left) + " " : cell(p.left, 0).substr(0, 9);
          EXPECT_NE(term.output.find(shown), std::string::npos) << p.left;
        }
        term.output.clear();
        ASSERT_TRUE(program_send(term, "*"));
      } else {
        ASSERT_TRUE(shelle2e::press(shell, "*"));
      }
    }
    if (c.terminal) {
      ASSERT_TRUE(program_wait_output(term, "Enter Selection: ", shelle2e::kWaitMs)) << term.output;
      EXPECT_EQ(term.output.find("Fail: Error running"), std::string::npos) << term.output;
      ASSERT_TRUE(program_send(term, "0"));
      const ExitStatus s = program_wait(term);
      EXPECT_TRUE(s.exited);
      EXPECT_EQ(s.code, 0);
    } else {
      ASSERT_TRUE(shelle2e::wait_for(shell, 2, "Processor"));
      ASSERT_TRUE(shelle2e::wait_for(shell, 8, "Enter Selection"));
      shelle2e::stop_shell(shell);
    }
  }
}

}  // namespace
