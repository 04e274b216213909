// om_fioloop on a simulated controller whose field-I/O module sits on its
// loopback harness, serial and SPI, with and without wiring faults.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../fio_board.h"
#include "om/fiotest.h"

using namespace boardclient;

namespace {

// These are the report lines om_fioloop writes to syslog; they differ only in the first error
// count, 0 or 100, and the tests count them before and after a run.
constexpr const char* kPassReport = "<LI> 66 SPIFIO wrote 100 read 0 errors 0,0,0 hist 0,0 0,0 0,0 0,0 0,0";
constexpr const char* kFailReport = "<LI> 66 SPIFIO wrote 100 read 0 errors 100,0,0 hist 0,0 0,0 0,0 0,0 0,0";

using FioloopBoard = fioboard::FioProgramBoard;

// For each module type and link, one terminal run with the harness fitted must pass and send
// exactly one set-outputs frame per map row, in map order, each with a single bit set.
TEST_F(FioloopBoard, FullRunsPassDrivingEveryMappedOutputInOrder) {
  struct Case {
    const char* what;
    std::vector<std::string> fit;
    bool spi;
    const FioLoopMapRow* map;
    std::size_t rows;
    std::size_t frame_len;  // serial: the whole frame; SPI: command and 32 data bytes
  };
  // The row counts and serial lengths repeat the shapes in fioloop.cpp: types 1, 2 and 219 send
  // 19, 29 and 35 bytes, and type 219 uses 101 rows.
  const Case cases[] = {
      {"serial 1", {"1 serial"}, false, fio_map_direct.data(), 64, 19},
      {"serial 2", {"2 serial"}, false, fio_map_2070_8.data(), 102, 29},
      {"serial 219", {"219 serial"}, false, fio_map_t38.data(), 101, 35},
      {"serial 220", {"220 serial"}, false, fio_map_t38d.data(), 112, 35},
      {"serial 221", {"221 serial"}, false, fio_map_direct.data(), 64, 35},
      {"SPI 219", {"219 spi"}, true, fio_map_t38.data(), 101, 33},
      {"SPI 220", {"220 spi"}, true, fio_map_t38d.data(), 112, 33},
      {"SPI 221", {"221 spi"}, true, fio_map_direct.data(), 64, 33},
  };
  for (const Case& c : cases) {
    fit(c.fit);
    fit({"harness auto", "invert auto"});
    // Counting before the run makes the check relative, so reports from earlier cases in the same
    // loop do not count.
    const std::size_t passes = syslog_count(kPassReport);
    Program p;
    std::vector<std::string> argv{"./om_fioloop", "-t"};
    if (c.spi) argv.push_back("-S");
    ASSERT_TRUE(program_start(p, argv, Console::terminal));
    ExitStatus s = program_wait(p);
    EXPECT_TRUE(s.exited && s.code == 0) << c.what;
    EXPECT_NE(p.output.find("Pass: FIO I/O Loopback Test [0]\n"), std::string::npos) << c.what << "\n" << p.output;
    EXPECT_EQ(p.output.find("Mismatch"), std::string::npos) << c.what;
    EXPECT_EQ(syslog_count(kPassReport), passes + 1) << c.what;

    // Logged requests start at the command byte: a serial frame is two bytes longer than its log
    // entry, so type 1's 19-byte frame logs 17 values.
    auto frames = requests('7');
    ASSERT_EQ(frames.size(), c.rows) << c.what;
    for (std::size_t r = 0; r < c.rows; ++r) {
      const std::vector<int>& f = frames[r];
      ASSERT_EQ(f.size() + (c.spi ? 0 : 2), c.frame_len) << c.what << " row " << r;
      std::vector<int> expect(f.size(), 0);
      expect[0] = '7';
      // Data byte k sits after the command, at index 1 + k, and every other value stays zero, so
      // only the row's output is driven.
      expect[1 + c.map[r].out_byte] = fio_bit_mask(c.map[r].out_bit);
      EXPECT_EQ(f, expect) << c.what << " row " << r;
    }
  }
}

// A terminal run goes on after a mismatch: the texts appear in row order, the run ends with one
// Fail verdict, and first- and second-input mismatches each log a fail report.
TEST_F(FioloopBoard, WiringFaultsInTerminalMode) {
  struct Case {
    const char* fault;
    std::vector<std::string> texts;  // in this order
    std::size_t failure_reports;     // before the verdict
  };
  // Crossing 0.1 and 0.2 makes each row see the other's bit, 0x2 then 0x1; stuck-off 0.1 reads 0x0
  // on its one row.
  const Case cases[] = {
      {"cross 0.1 0.2", {"In 1 Mismatch: byte 0/0x2 ", "In 1 Mismatch: byte 0/0x1 "}, 2},
      {"stuck-off 0.1", {"In 1 Mismatch: byte 0/0x0 "}, 1},
      // Rows 4.2 to 4.8 see a second bit in their own byte: first-input
      // failures; every other row an unexpected input, which is not logged.
      {"stuck-on 4.1", {"Unexpected input: byte 4/0x1 0 ", "In 1 Mismatch: byte 4/0x3 "}, 7},
  };
  for (const Case& c : cases) {
    fit({"1 serial", "harness auto", "wire none", std::string("wire ") + c.fault});
    const std::size_t before = syslog_count(kFailReport);
    const std::size_t verdicts = syslog_count("Fail: FIO I/O Loopback Test [0]");
    Program p;
    ASSERT_TRUE(program_start(p, {"./om_fioloop", "-t"}, Console::terminal));
    program_wait(p);
    std::size_t at = 0;
    // Each search starts where the previous text was found, so the texts must appear in the listed
    // order.
    for (const std::string& t : c.texts) {
      at = p.output.find(t, at);
      ASSERT_NE(at, std::string::npos) << c.fault << ": " << t << "\n" << p.output;
    }
    EXPECT_NE(p.output.find("Fail: FIO I/O Loopback Test [0]\n"), std::string::npos) << c.fault;
    EXPECT_EQ(syslog_count("Fail: FIO I/O Loopback Test [0]"), verdicts + 1) << c.fault;
    // The verdict's own failure report line follows the rows' ones.
    EXPECT_EQ(syslog_count(kFailReport), before + c.failure_reports + 1) << c.fault;
    // main writes the failure texts to stdout only and logs just the fixed report line, so no
    // syslog line holds "Unexpected".
    EXPECT_EQ(syslog_count("Unexpected"), 0u) << c.fault;
  }
}

// In panel mode the first mismatch is shown on row 8, and after a key press the program exits 0.
// It has sent one set-outputs frame and logged one fail report, but no verdict.
TEST_F(FioloopBoard, PanelStopsAtTheFirstMismatchWithoutAFailLine) {
  fit({"1 serial", "harness auto", "wire cross 0.1 0.2"});
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_fioloop"}, Console::panel));
  // The panel uses the long "Input 1" wording, where terminal mode prints "In 1".
  ASSERT_TRUE(board_wait_text(board, 8, "Input 1 Mismatch: byte 0/0x2 ")) << board_screen_dump(board);
  EXPECT_EQ(board_row(board, 1).substr(10, 21), "FIO I/O Loopback Test");
  EXPECT_EQ(board_row(board, 5).substr(0, 18), "Module ID: 2070-2A");
  // "Output:" sits at column 1 and fioloop_io_text(0, 1)'s " 1-1  " at column 12, which makes the
  // 17 characters checked.
  EXPECT_EQ(board_row(board, 3).substr(0, 17), "Output:     1-1  ");
  // This key ends main's 10-second wait before it closes the link.
  ASSERT_TRUE(board_press(board, "a"));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited && s.code == 0);
  EXPECT_EQ(requests('7').size(), 1u);
  EXPECT_EQ(syslog_count("Fail:"), 0u);
  EXPECT_EQ(syslog_count(kFailReport), 1u);
}

// With -q the panel leaves out the output and input labels; a pass logs the report line and then
// the verdict, which come last in syslog.
TEST_F(FioloopBoard, PanelPassOnTheHarness) {
  fit({"2 serial", "harness auto"});
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_fioloop", "-q"}, Console::panel));
  ASSERT_TRUE(board_wait_text(board, 8, "Pass: FIO I/O Loopback Test [0]")) << board_screen_dump(board);
  EXPECT_EQ(board_row(board, 3).find("Output:"), std::string::npos);
  ASSERT_TRUE(board_press(board, "a"));
  program_wait(p);
  auto log = board_syslog(board);
  ASSERT_GE(log.size(), 2u);
  // The report line, then the verdict.
  EXPECT_NE(log[log.size() - 2].find(kPassReport), std::string::npos);
  EXPECT_NE(log.back().find("Pass: FIO I/O Loopback Test [0]"), std::string::npos);
}

// None of these runs reaches a set-outputs frame. Type 3 has no shape, a silent SPI module reads
// as type 0, a DEVICE operand replaces the SPI default, and a 40-character name is refused with
// 36, ENAMETOOLONG on Linux.
TEST_F(FioloopBoard, UnknownModulesAndDevices) {
  struct Case {
    const char* what;
    std::vector<std::string> fit;
    std::vector<std::string> argv;
    std::string text;
  };
  // "/dev/" plus 35 characters makes 40, more than the 31 a port entry's name can hold.
  const std::string long_name = "/dev/" + std::string(35, 'x');
  const Case cases[] = {
      {"type 3", {"3 serial"}, {"./om_fioloop", "-t"}, "Fail: Unrecognized Module Type: 3\n"},
      {"silent SPI module", {"219 spi", "fault silent"}, {"./om_fioloop", "-t", "-S"},
       "Fail: Unrecognized Module Type: 0\n"},
      {"operand replaces the SPI device", {"219 spi", "fault none"}, {"./om_fioloop", "-t", "-S", "/dev/reserved"},
       "Fail: Unrecognized Module Type: 0\n"},
      {"40-character SPI device refused", {"219 spi"}, {"./om_fioloop", "-t", "-S", long_name},
       "Fail: Opening " + long_name + ": 36\n"},
  };
  for (const Case& c : cases) {
    fit(c.fit);
    Program p;
    ASSERT_TRUE(program_start(p, c.argv, Console::terminal));
    ExitStatus s = program_wait(p);
    EXPECT_TRUE(s.exited && s.code == 0) << c.what;
    EXPECT_NE(p.output.find(c.text), std::string::npos) << c.what << "\n" << p.output;
    EXPECT_EQ(requests('7').size(), 0u) << c.what;
  }
  // The operand's device was the one opened; nothing reached the module.
  bool reserved = false;
  // Any request line that names /dev/reserved shows that the operand was opened.
  for (const std::string& line : board_requests(board)) reserved |= line.find("/dev/reserved") != std::string::npos;
  EXPECT_TRUE(reserved);
}

// With -q in terminal mode, each of type 1's 64 rows prints only its newline between the module
// line and the verdict.
TEST_F(FioloopBoard, QuietTerminalPrintsAnEmptyLinePerRow) {
  fit({"1 serial", "harness auto"});
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_fioloop", "-t", "-q"}, Console::terminal));
  program_wait(p);
  EXPECT_EQ(p.output, "Start: FIO I/O Loopback Test\nModule ID: 2070-2A\n" + std::string(64, '\n') +
                          "Pass: FIO I/O Loopback Test [0]\n");
}

// Each row line is "Out:" and "In(s):" with fioloop_io_text's six characters and a space. A row
// without a second input prints six spaces instead, so the 4-1 line ends in nine spaces.
TEST_F(FioloopBoard, TerminalRowLines) {
  fit({"2 serial", "harness auto"});
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_fioloop", "-t"}, Console::terminal));
  program_wait(p);
  EXPECT_NE(p.output.find("Module ID: 2070-8 FIO\nOut: 1-1   In(s): 1-1   14-1  \nOut: 4-1   In(s): 4-1         \n"),
            std::string::npos)
      << p.output;
}

}  // namespace
