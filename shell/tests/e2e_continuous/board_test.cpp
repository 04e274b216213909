// One continuous pass on the production station with the installed shell and
// the real programs: every row a menu can mark is marked in the menus'
// selection mode with panel keys, one pass runs, and each row either passes
// or is listed below with the reason it cannot pass on this board.
//
// What the pass shows of a row: the launcher's trace line on the shell's
// standard error (which vector started), the shell going on to the next
// marked row (the row's exit status had a zero low byte: any other ends the
// run at once), and the program's own screen (its verdict, or for the
// programs that show values only, the screen that proves it ran).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "board_fixture.h"
#include "shell_e2e.h"

using namespace boardclient;
using namespace shelle2e;

namespace {

using Strings = std::vector<std::string>;

constexpr const char* kMainTitle = "ATC Ombrisca";
// A whole pass on a board under qemu-ppc takes minutes; the wait is generous.
constexpr int kPassTimeoutMs = 20 * 60 * 1000;

// A row of the continuous table as one pass must show it.
struct PassRow {
  int index;             // its row in the shell's continuous_table
  const char* launch;    // its vector, "slot|slot|..." (the launcher traces it)
  // On the panel once the program ran. A text too long for a row is drawn
  // over two: '\n' separates what must show, in this order, on each.
  const char* evidence;
  // Null: the row passes. Otherwise why it cannot pass on this board;
  // `evidence` is then what the program shows for it all the same.
  const char* reason;
};

// Every row the menus can mark, in row order: the order of the pass.
const PassRow kMarkedRows[] = {
    {0, "./om_sysinfo|-c", "CPU/OS Test Completed Successfully", nullptr},
    {1, "./om_dram|-c", "Pass: DRAM Test", nullptr},
    {2, "./om_sram|-c", "Pass: SRAM Test", nullptr},
    // No file of an earlier run to judge; in continuous mode no key creates one.
    {3, "./om_flash|-c", "Free FLASH:", nullptr},
    {4, "./om_eprom|-c", "u-boot verify PASS", nullptr},
    // Values only: the clock screen, left after its idle time.
    {5, "./om_clk|-c", "TOD Clock Tests", nullptr},
    // Its menu waits the full 30 s in continuous mode too, then ends.
    {12, "./om_dkey|-c", "Datakey Tests", nullptr},
    // The display, LED and speed tests are for the operator's eye: no verdict.
    {14, "./om_disp|-c", "Tab Test", nullptr},
    {15, "./om_led|-c", "Press UP-Arrow to turn LED ON", nullptr},
    {16, "./om_dspeed|-c", "Display Speed Test", nullptr},
    {17, "./om_fiostatus|-c", "System Status:", nullptr},
    {18, "./om_fioloop|-c", "Pass: FIO I/O Loopback Test [0]", nullptr},
    {19, "./om_fiomode|-c", "Pass: FIO Modes Test [0]", nullptr},
    {20, "./om_fiofilter|-c", "Done: FIO Filter Test [0]", nullptr},
    // The reset device is a file here: the board runs on and says so.
    {21, "./om_cpureset|-c", "CPURESET completed...", nullptr},
    {22, "./om_sploop1|/dev/sp1|-c", "Pass: Port Loopback Test Complete:\n\x1b[8;1f/dev/sp1 ", nullptr},
    {23, "./om_sploop1|/dev/sp2|-c", "Pass: Port Loopback Test Complete:\n\x1b[8;1f/dev/sp2 ", nullptr},
    {24, "./om_sploop1|/dev/sp3|-c", "Pass: Port Loopback Test Complete:\n\x1b[8;1f/dev/sp3 ", nullptr},
    {25, "./om_sploop1|/dev/sp4|-c", "Pass: Port Loopback Test Complete:\n\x1b[8;1f/dev/sp4 ", nullptr},
    {27, "./om_sploop1|/dev/sp8|-c", "Pass: Port Loopback Test Complete:\n\x1b[8;1f/dev/sp8 ", nullptr},
    {28, "./om_sploop2|/dev/sp1|/dev/sp2|-c", "Fail: Receiver timeout on /dev/sp2",
     "the station has loopback plugs on sp1 and sp2 and no cable between them (a connector takes a "
     "plug or a cable): the block sp1 sends comes back to sp1 and never reaches sp2"},
    {30, "./om_sploop1|/dev/sp1s|-c", "Pass: Port Loopback Test Complete:\n\x1b[8;1f/dev/sp1s ", nullptr},
    {31, "./om_sploop1|/dev/sp2s|-c", "Pass: Port Loopback Test Complete:\n\x1b[8;1f/dev/sp2s ", nullptr},
    {32, "./om_sploop1|/dev/sp3s|-c", "Pass: Port Loopback Test Complete:\n\x1b[8;1f/dev/sp3s ", nullptr},
    {33, "./om_sploop1|/dev/sp5s|-c", "Fail: Receiver timeout on /dev/sp5s",
     "sp5s carries the field-I/O module and the cable to sp3s, no loopback plug: nothing comes "
     "back (the production runner's SP5SLOOP fails on this station too)"},
    {34, "./om_sploop1|/dev/sp8s|-c", "Pass: Port Loopback Test Complete:\n\x1b[8;1f/dev/sp8s ", nullptr},
    {35, "./om_sploop2|/dev/sp1s|/dev/sp2s|-c", "Fail: Receiver timeout on /dev/sp2s",
     "the station has loopback plugs on sp1s and sp2s and no cable between them"},
    {36, "./om_sploop2|/dev/sp3s|/dev/sp5s|-c", "Pass: Loopback /dev/sp3s<->/dev/sp5s", nullptr},
};

// Rows of the table that no menu item marks: the pass must never start them.
struct UnmarkedRow {
  int index;
  const char* launch;
  const char* reason;
};
const UnmarkedRow kUnmarkedRows[] = {
    {6, "./om_timer|./timer1|-c", "only the timer menu marks it; no menu opens it"},
    {7, "./om_timer|./timer2|-c", "only the timer menu marks it; no menu opens it"},
    {8, "./om_timer|./timer3|-c", "only the timer menu marks it; no menu opens it"},
    {9, "./om_timer|./timer4|-c", "only the timer menu marks it; no menu opens it"},
    {10, "./om_timer|./timer12|-c", "only the timer menu marks it; no menu opens it"},
    {11, "./om_timer|./timer34|-c", "only the timer menu marks it; no menu opens it"},
    {13, "./om_acpwr|-c", "no menu item marks it"},
    {26, "./om_sploop1|/dev/sp5|-c", "no menu item marks it"},
    {29, "./om_sploop2|/dev/sp3|/dev/sp5|-c", "no menu item marks it"},
    {37, "./om_stress|-c", "no menu item marks it"},
};

// A menu reached from the main menu by `path` (each key and the title it
// opens), and the items whose marks the selection mode sets there.
struct Step {
  const char* key;
  const char* title;
};
struct Mark {
  const char* key;
  int row;
  const char* shown;  // the item as drawn once marked ('~' is the check-mark glyph)
};
struct MenuMarks {
  std::vector<Step> path;
  std::vector<Mark> marks;
};

const std::vector<MenuMarks>& menu_marks() {
  static const std::vector<MenuMarks> menus = {
      {{{"1", "ATC Processor Tests"}},
       {{"1", 2, "1)~CPU/OS Test"},
        {"2", 3, "2)~DRAM Test"},
        {"3", 4, "3)~SRAM Test"},
        {"4", 5, "4)~Flash ROM"},
        {"5", 6, "5)~Boot ROM"},
        {"6", 2, "6)~TOD Clocks"},
        {"8", 4, "8)~Datakey"}}},
      {{{"2", "ATC Front Panel Tests"}},
       {{"1", 2, "1)~Display"}, {"3", 4, "3)~LED"}, {"4", 5, "4)~Speed"}}},
      {{{"3", "ATC Field I/O Tests"}},
       {{"1", 2, "1)~I/O Status"},
        {"2", 3, "2)~I/O Loopback"},
        {"3", 4, "3)~I/O Modes"},
        {"4", 5, "4)~I/O Filter"},
        {"5", 6, "5)~CPU Reset"}}},
      {{{"4", "ATC Port Tests"}, {"1", "ATC Async Loopback Tests"}},
       {{"1", 2, "1)~SP1"},
        {"2", 3, "2)~SP2"},
        {"3", 4, "3)~SP3"},
        {"4", 5, "4)~SP4"},
        {"6", 7, "6)~SP8"},
        {"7", 2, "7)~SP1-SP2"}}},
      {{{"4", "ATC Port Tests"}, {"2", "ATC Sync Loopback Tests"}},
       {{"1", 2, "1)~SP1S"},
        {"2", 3, "2)~SP2S"},
        {"3", 4, "3)~SP3S"},
        {"4", 5, "4)~SP5S"},
        {"5", 6, "5)~SP8S"},
        {"6", 2, "6)~SP1S-SP2S"},
        {"7", 3, "7)~SP3S-SP5S"}}},
  };
  return menus;
}

// The launcher's trace lines, line ends kept, in what the shell wrote to
// standard error (other writes, as the "<%x>" of the run's question, may
// share a line).
Strings trace_lines(const std::string& err) {
  Strings out;
  for (std::size_t at = err.find("ForkTest ("); at != std::string::npos;
       at = err.find("ForkTest (", at + 1)) {
    const std::size_t end = err.find('\n', at);
    out.push_back(err.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at));
  }
  return out;
}

// Every "Fail:" text written to the panel, up to the next control byte,
// trailing blanks dropped; a text written again right after itself counts
// once (the loopback test shows its verdict again as it ends).
Strings failure_texts(const std::string& panel) {
  Strings out;
  for (std::size_t at = panel.find("Fail:"); at != std::string::npos;
       at = panel.find("Fail:", at + 1)) {
    std::size_t end = at;
    while (end < panel.size() && static_cast<unsigned char>(panel[end]) >= 0x20) ++end;
    std::string text = panel.substr(at, end - at);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (out.empty() || out.back() != text) out.push_back(text);
  }
  return out;
}

std::string printable(std::string_view bytes) {
  std::string out;
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b >= 0x20 && b < 0x7f) {
      out += ch;
    } else if (b == '\n') {
      out += "\\n\n";
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", b);
      out += hex;
    }
  }
  return out;
}

class ContinuousStation : public BoardTest {
 protected:
  void TearDown() override {
    stop_shell(shell);
    BoardTest::TearDown();
  }

  // One key, then the text it brings on `row`.
  void step(const char* key, int row, const char* then) {
    ASSERT_TRUE(press(shell, key));
    ASSERT_TRUE(wait_for(shell, row, then));
  }

  // Marks a menu's items in its selection mode, sees the marks in the
  // redrawn menu, and goes back to the main menu.
  void mark(const MenuMarks& m) {
    for (const Step& s : m.path) step(s.key, 1, s.title);
    step("C", 8, "Toggle Continuous Operation:");
    for (const Mark& k : m.marks) step(k.key, k.row, k.shown);
    step("C", 6, "Select Continuous");
    for (const Mark& k : m.marks)
      EXPECT_NE(board_row(board, k.row).find(k.shown), std::string::npos)
          << k.shown << "\n"
          << board_screen_dump(board);
    for (std::size_t i = m.path.size(); i-- > 0;)
      step("0", 1, i == 0 ? kMainTitle : m.path[i - 1].title);
  }

  // Waits until the shell's standard error holds `count` trace lines, the
  // panel's bytes gathered meanwhile; the time each line was first seen,
  // from the start, goes to `seen`.
  ::testing::AssertionResult wait_traces(std::size_t count, int timeout_ms) {
    const auto start = std::chrono::steady_clock::now();
    const auto until = start + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      if (std::string f = look_for_failure(shell); !f.empty())
        return ::testing::AssertionFailure() << "fail text " << f;
      const std::size_t now = trace_lines(read_file(shell.errors_path)).size();
      const double at =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      while (seen.size() < now) seen.push_back(at);
      if (now >= count) return ::testing::AssertionSuccess();
      if (!program_running(shell.program))
        return ::testing::AssertionFailure() << "the shell ended";
      if (std::chrono::steady_clock::now() > until)
        return ::testing::AssertionFailure() << now << " of " << count << " rows started";
      std::this_thread::sleep_for(std::chrono::milliseconds(200));  // polls the trace file
    }
  }

  Shell shell;
  std::vector<double> seen;  // seconds into the pass each row was seen to start
};

TEST_F(ContinuousStation, OnePassOverEveryMarkableRowPassesOrFailsAsListed) {
  ASSERT_TRUE(start_shell(board, shell));
  for (const MenuMarks& m : menu_marks()) ASSERT_NO_FATAL_FAILURE(mark(m));

  step("C", 1, "Continuous Operation Mode");
  ASSERT_TRUE(wait_for(shell, 4, "Press YES to run in Continuous Mode"));
  look_for_failure(shell);
  const std::size_t pass_start = shell.sent.size();  // the menus' bytes are not the pass's
  ASSERT_TRUE(press(shell, "YES"));

  // The whole pass, then the first row of the next one: every marked row
  // ended with a zero low byte of its exit status, or the run would have
  // stopped there.
  const std::size_t rows = std::size(kMarkedRows);
  const ::testing::AssertionResult second_pass = wait_traces(rows + 1, kPassTimeoutMs);
  for (std::size_t i = 0; i < rows && i + 1 < seen.size(); ++i)
    std::printf("row %2d %6.1f s  %s\n", kMarkedRows[i].index, seen[i + 1] - seen[i],
                kMarkedRows[i].launch);
  if (seen.size() > rows)
    std::printf("one continuous pass of %zu rows: %.1f s\n", rows, seen[rows] - seen[0]);
  // The operator's way out: the escape key in a program of the next pass.
  ASSERT_TRUE(press(shell, "ESC"));
  EXPECT_TRUE(wait_for(shell, 1, kMainTitle));
  look_for_failure(shell);
  // Every row was waited for: back at the menu, none of them runs on.
  for (const PassRow& r : kMarkedRows) {
    const std::string_view launch = r.launch;
    const std::string_view name = launch.substr(2, launch.find('|') - 2);  // past "./"
    EXPECT_TRUE(pids_named(name).empty()) << name;
  }

  const std::string err = read_file(shell.errors_path);
  const Strings traces = trace_lines(err);
  ASSERT_TRUE(second_pass) << "\nstandard error:\n" << printable(err);

  // Each marked row started with its own vector, in row order; no other row.
  for (std::size_t i = 0; i < rows; ++i)
    EXPECT_EQ(traces[i], trace_line(kMarkedRows[i].launch)) << "row " << kMarkedRows[i].index;
  EXPECT_EQ(traces[rows], trace_line(kMarkedRows[0].launch)) << "the next pass begins with row 0";
  for (const UnmarkedRow& u : kUnmarkedRows)
    for (const std::string& t : traces)
      EXPECT_NE(t, trace_line(u.launch)) << "row " << u.index << " (" << u.reason << ")";

  // Each row's screen, in the order of the pass.
  const std::string panel = shell.sent.substr(pass_start);
  std::size_t at = 0;
  Strings expected_failures;
  for (const PassRow& r : kMarkedRows) {
    std::size_t found = at;
    for (std::string_view rest = r.evidence; found != std::string::npos;) {
      const std::string_view part = rest.substr(0, rest.find('\n'));
      found = panel.find(part, found);
      if (found != std::string::npos) found += part.size();
      if (part.size() == rest.size()) break;
      rest.remove_prefix(part.size() + 1);
    }
    EXPECT_NE(found, std::string::npos) << "row " << r.index << ": \"" << printable(r.evidence)
                                        << "\" not on the panel after the row before's;"
                                        << " from there:\n"
                                        << printable(std::string_view(panel).substr(at, 1000));
    if (found != std::string::npos) at = found;
    if (std::string_view(r.evidence).rfind("Fail:", 0) == 0)
      expected_failures.push_back(r.evidence);
  }
  // The listed rows' failures and no other.
  EXPECT_EQ(failure_texts(panel), expected_failures);

  // What the rows without a verdict did to the board's devices: the LED
  // test's time-out switched the LED on once, the reset test pulsed the
  // reset device.
  std::string led, reset;
  EXPECT_TRUE(board_value_log(board, "cpuactive", led)) << board.error;
  EXPECT_EQ(led, std::string("\1", 1)) << "row 15";
  EXPECT_TRUE(board_file_read(board, "cpureset", reset)) << board.error;
  EXPECT_EQ(reset, std::string("\0\1\0", 3)) << "row 21";
  EXPECT_TRUE(program_running(shell.program));
}

}  // namespace
