// om_timer on a simulated controller, whose timers are files in the suite
// directory that count up by one value per read.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "board_fixture.h"

using namespace boardclient;

namespace {

using TimerBoard = boardclient::BoardTest;

// Counts the lines that begin with prefix, such as the TCN lines, one per pass.
std::size_t count_prefix(const std::vector<std::string>& lines, std::string_view prefix) {
  std::size_t n = 0;
  for (const std::string& l : lines) n += l.starts_with(prefix) ? 1 : 0;
  return n;
}

TEST_F(TimerBoard, TerminalRunShowsTheRecordForEachKindOfPath) {
  struct Case {
    const char* path;
    const char* cas_line;
    const char* trr_line;
  };
  // TRR shows the reference om_timer sets: 61440 for a single timer and 184320 for a cascaded
  // pair, which CAS 1 marks.
  const Case cases[] = {
      {"./timer3", "TGCR CAS:  0 FRZ:0 STP:0 RST:1 GM:0", "TRR:61440  TCR:    0"},
      {"./timer34", "TGCR CAS:  1 FRZ:0 STP:0 RST:1 GM:0", "TRR:184320  TCR:    0"},
      // Outside the table: a cascaded pair.
      {"/opt/tovrin/ombrisca/timer2", "TGCR CAS:  1 FRZ:0 STP:0 RST:1 GM:0", "TRR:184320  TCR:    0"},
  };
  for (const Case& c : cases) {
    Program p;
    // -c limits the run to ten passes, and -t sends every line to the terminal.
    ASSERT_TRUE(program_start(p, {"./om_timer", c.path, "-c", "-t"}, Console::terminal));
    ExitStatus s = program_wait(p);
    EXPECT_TRUE(s.exited) << c.path;
    EXPECT_EQ(s.code, 0) << c.path;
    const std::vector<std::string> lines = output_lines(p.output);
    // Eight lines are the header and the first count, the least that lines[7] needs.
    ASSERT_GE(lines.size(), 8u) << p.output;
    EXPECT_EQ(lines[0], "Start: Timer Test") << c.path;
    EXPECT_EQ(lines[1], std::string("Timer: ") + c.path);
    EXPECT_EQ(lines[2], c.cas_line) << c.path;
    EXPECT_EQ(lines[3], "MODE PS:249 CE:0 OM:0 ORI:0 FRR:1") << c.path;
    EXPECT_EQ(lines[4], "ICLK:2 GE:0") << c.path;
    EXPECT_EQ(lines[5], c.trr_line) << c.path;
    EXPECT_EQ(lines[6], "TER  REF:1 CAP:1") << c.path;
    // Ten passes, each reading the next count of the timer.
    EXPECT_EQ(count_prefix(lines, "TCN:"), 10u) << p.output;
    // The simulated timer counts up one value per read, so the tenth count, at lines[16], is ten
    // times the first: 131070 against 13107.
    EXPECT_EQ(lines[7], "TCN:      13107") << c.path;
    EXPECT_EQ(lines[16], "TCN:     131070") << c.path;
    // After the tenth pass the loop ends, and the last line is the end line.
    EXPECT_EQ(lines.back(), "End: Timer Test") << c.path;
  }
}

TEST_F(TimerBoard, AKeyEndsTheTestAfterExactlyOneMorePass) {
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_timer", "./timer1", "-c", "-t"}, Console::terminal));
  // Waiting before the first pass's key wait: that wait takes it.
  ASSERT_TRUE(program_send(p, "x"));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
  // The first pass's wait takes the key and sets the passes left to 1, so two counts are printed
  // instead of ten.
  EXPECT_EQ(count_prefix(output_lines(p.output), "TCN:"), 2u) << p.output;
}

TEST_F(TimerBoard, PanelShowsTheRecordAndTheRunningCount) {
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_timer", "./timer12", "-c"}, Console::panel));
  // Row 7 holds the TER line at column 1 and the count from column 22.
  ASSERT_TRUE(board_wait_text(board, 7, "TCN:      65535")) << board_screen_dump(board);
  // The title is placed at column 15, which is index 14 of the row.
  EXPECT_EQ(board_row(board, 1).substr(14, 10), "Timer Test") << board_screen_dump(board);
  EXPECT_EQ(board_row(board, 2).rfind("Timer: ./timer12", 0), 0u) << board_screen_dump(board);
  // This line is placed at column 6, hence the five leading spaces.
  EXPECT_EQ(board_row(board, 5).rfind("     ICLK:2 GE:0", 0), 0u) << board_screen_dump(board);
  EXPECT_EQ(board_row(board, 7).rfind("TER  REF:1 CAP:1", 0), 0u) << board_screen_dump(board);
  ASSERT_TRUE(board_press(board, "ESC"));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 1);  // continuous, last key escape
}

TEST_F(TimerBoard, FailuresEndTheTestWithTheirLine) {
  struct Case {
    std::vector<std::string> argv;
    std::string line;
  };
  // No timer argument and two timer arguments both give the usage line; a missing timer file gives
  // the open error with ENOENT.
  const Case cases[] = {
      {{"./om_timer", "-t"}, "Usage: om_timer <timer>"},
      {{"./om_timer", "./timer1", "./timer2", "-t"}, "Usage: om_timer <timer>"},
      {{"./om_timer", "./timer9", "-t"}, "Error opening path to ./timer9: " + std::to_string(ENOENT)},
  };
  for (const Case& c : cases) {
    Program p;
    ASSERT_TRUE(program_start(p, c.argv, Console::terminal));
    ExitStatus s = program_wait(p);
    EXPECT_TRUE(s.exited) << c.line;
    EXPECT_EQ(s.code, 0) << c.line;
    // Each failure ends the run after the start line and its own line, still with exit code 0.
    EXPECT_EQ(p.output, "Start: Timer Test\n" + c.line + "\n") << c.line;
  }
}

TEST_F(TimerBoard, UsageStaysOnThePanelForTheFailurePause) {
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_timer"}, Console::panel));
  // On the panel the usage line is drawn at row 8, and the program waits for a key before exiting.
  ASSERT_TRUE(board_wait_text(board, 8, "Usage: om_timer <timer>")) << board_screen_dump(board);
  EXPECT_TRUE(program_running(p));
  ASSERT_TRUE(board_press(board, "a"));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
}

}  // namespace
