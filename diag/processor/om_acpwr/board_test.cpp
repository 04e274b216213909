// om_acpwr on a simulated controller: the cascaded pair ./timer12 counts up
// by one step per read, /dev/powerdown holds the power state.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "board_fixture.h"

using namespace boardclient;

namespace {

using AcpwrBoard = boardclient::BoardTest;

// Five passes give seven lines: the start line, one line per pass and the end line.
TEST_F(AcpwrBoard, TerminalCountsDownThePassesWithTheFrequencyFromTheSecondOn) {
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_acpwr", "-t", "-p", "5"}, Console::terminal));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
  const std::vector<std::string> lines = output_lines(p.output);
  ASSERT_EQ(lines.size(), 7u) << p.output;
  EXPECT_EQ(lines[0], "Start: A/C Power Test");
  // The first pass has nothing to measure against.
  EXPECT_EQ(lines[1], "Time Left:    5 Secs.");
  for (int i = 2; i <= 5; ++i) {
    const std::string& l = lines[static_cast<std::size_t>(i)];
    const std::string tail = "  S/O Status: NORMAL    S/O Time   0  Time Left:    " +
                             std::to_string(6 - i) + " Secs.";
    ASSERT_TRUE(l.starts_with("Linesync Freq: ")) << l;
    ASSERT_TRUE(l.ends_with(tail)) << l;
    // Offset 15 skips "Linesync Freq: " to the number.
    const double f = std::strtod(l.c_str() + 15, nullptr);
    // A finite positive value shows the timer counted between the two samples.
    EXPECT_TRUE(std::isfinite(f) && f > 0) << l;
  }
  EXPECT_EQ(lines[6], "End: A/C Power Test");
}

TEST_F(AcpwrBoard, UpAddsSixtyPassesAndAnotherKeyEnds) {
  Program p;
  // Without -t the run draws on the panel and waits for keys.
  ASSERT_TRUE(program_start(p, {"./om_acpwr", "-p", "5"}, Console::panel));
  // Waiting before the first pass's key wait: that wait takes it (5 - 1 + 60).
  ASSERT_TRUE(board_press(board, "UP"));
  ASSERT_TRUE(board_wait_text(board, 8, "Time Remaining:   64 Seconds")) << board_screen_dump(board);
  EXPECT_EQ(board_row(board, 1).substr(12, 14), "A/C Power Test") << board_screen_dump(board);
  // The whole 40-character row is compared, so the padding after the status counts too.
  EXPECT_EQ(board_row(board, 3), "Short Out Status: NORMAL                ") << board_screen_dump(board);
  EXPECT_EQ(board_row(board, 4).rfind("Short Out Period: 0", 0), 0u) << board_screen_dump(board);
  // Any key other than Up ends the run; without -c it exits 0.
  ASSERT_TRUE(board_press(board, "x"));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
  // Row 6 gets the frequency from the second pass on, so a decimal point shows more than one pass
  // ran.
  EXPECT_NE(board_row(board, 6).find("."), std::string::npos) << "a frequency shown\n"
                                                             << board_screen_dump(board);
}

TEST_F(AcpwrBoard, PowerFailShowsWithItsPeriod) {
  // These five bytes are meant to read back as a power failure with period 300.
  ASSERT_TRUE(board_file_write(board, "powerdown", std::string("\x00\x00\x00\x01\x2c", 5))) << board.error;
  Program t;
  ASSERT_TRUE(program_start(t, {"./om_acpwr", "-t", "-p", "2"}, Console::terminal));
  ExitStatus s = program_wait(t);
  EXPECT_TRUE(s.exited);
  // The period shows on the last pass's terminal line, the one with one pass left of two.
  EXPECT_NE(t.output.find("  S/O Status: A/C FAIL  S/O Time 300  Time Left:    1 Secs.\n"),
            std::string::npos)
      << t.output;

  Program p;
  // -c without -p runs 10 passes.
  ASSERT_TRUE(program_start(p, {"./om_acpwr", "-c"}, Console::panel));
  ASSERT_TRUE(board_wait_text(board, 3, "Short Out Status: A/C FAIL")) << board_screen_dump(board);
  ASSERT_TRUE(board_wait_text(board, 4, "Short Out Period: 300")) << board_screen_dump(board);
  ASSERT_TRUE(board_press(board, "ESC"));
  s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 1);  // continuous, ended by escape
}

// Each case runs first on the terminal, then on the panel, against the same broken node.
TEST_F(AcpwrBoard, AnUnreadablePowerNodeIsAnErrorNeverANormalStatus) {
  struct Case {
    const char* what;
    bool absent;  // else empty: no first byte, no reading at all
    const char* error;
  };
  const Case cases[] = {
      {"an empty node", false, "Error reading power status: 5"},
      {"no node", true, "Error reading power status: 2"},
  };
  for (const Case& c : cases) {
    if (c.absent)
      ASSERT_EQ(unlink("/dev/powerdown"), 0) << c.what;
    else
      ASSERT_TRUE(board_file_write(board, "powerdown", "")) << board.error;
    Program t;
    ASSERT_TRUE(program_start(t, {"./om_acpwr", "-t", "-p", "3"}, Console::terminal)) << c.what;
    ExitStatus s = program_wait(t);
    EXPECT_TRUE(s.exited) << c.what;
    EXPECT_EQ(s.code, 0) << c.what;
    // The run stops at the first status read: nothing follows the start line but the error.
    EXPECT_EQ(t.output, std::string("Start: A/C Power Test\n") + c.error + "\n") << c.what;

    Program p;
    ASSERT_TRUE(program_start(p, {"./om_acpwr", "-p", "3"}, Console::panel)) << c.what;
    ASSERT_TRUE(board_wait_text(board, 8, c.error)) << c.what << board_screen_dump(board);
    // The row keeps only its label: no status is written when there was no reading.
    EXPECT_EQ(board_row(board, 3), "Short Out Status:                       ") << c.what << board_screen_dump(board);
    // A key ends the panel run, which still exits 0.
    ASSERT_TRUE(board_press(board, "x"));
    s = program_wait(p);
    EXPECT_TRUE(s.exited) << c.what;
    EXPECT_EQ(s.code, 0) << c.what;
  }
}

}  // namespace
