// om_fiofilter on a simulated controller: its configuration, the raw and
// filtered inputs it shows and the keys that end it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../fio_board.h"

using namespace boardclient;

namespace {

using Bytes = std::vector<int>;
using FiofilterBoard = fioboard::FioProgramBoard;

// With -c the program runs 60 cycles, each reading raw ('4') and filtered ('5') inputs once. The
// status reset ('3') is sent once and the two '9' frames are sent once each.
TEST_F(FiofilterBoard, ContinuousRunShowsRawAndFiltered) {
  fit({"2 serial"});
  // Raw 0x81 and filtered 0x01 print as "10000001" and "00000001", bit 7 first.
  control("fio-inputs 20 hex:81");
  control("fio-filtered 20 hex:01");
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_fiofilter", "-t", "-c"}, Console::terminal));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited && s.code == 0);
  const std::string head =
      "Start: FIO Filtered I/O Test\nResetting Comm...\nConfiguring Inputs...\nConfiguring Outputs...\n"
      "Inputs:    Raw    Filtered\n        76543210  76543210\n        --------  --------\n";
  EXPECT_EQ(p.output.rfind(head, 0), 0u) << p.output;
  std::string rows;
  for (int i = 0; i < 60; ++i) rows += "        10000001  00000001\n";
  EXPECT_EQ(p.output, head + rows + "Done: FIO Filter Test [0]\n");
  EXPECT_EQ(requests('4').size(), 60u);
  EXPECT_EQ(requests('5').size(), 60u);
  EXPECT_EQ(requests('3').size(), 1u);
  auto config = requests('9');
  ASSERT_EQ(config.size(), 2u);
  // The 32-byte output configuration minus its first two bytes leaves 30.
  EXPECT_EQ(config[0].size(), 1u + 29);
  // This is the outputs-none frame after its first two bytes are dropped.
  EXPECT_EQ(config[1], (Bytes{'9', 0}));
  EXPECT_EQ(syslog_count("Pass: Done: FIO Filter Test [0]"), 1u);
}

// Standard error is pointed at a temporary file only while the program starts, so the child
// inherits it. Flushing first keeps the test's own pending text out of that file.
TEST_F(FiofilterBoard, AKeyEndsTheCyclesAndIsReportedOnStandardError) {
  fit({"2 serial"});
  char path[] = "/tmp/fiofilter-stderr-XXXXXX";
  const int file = mkstemp(path);
  ASSERT_GE(file, 0);
  std::fflush(stderr);
  const int saved = dup(2);
  dup2(file, 2);
  Program p;
  const bool started = program_start(p, {"./om_fiofilter", "-t"}, Console::terminal);
  dup2(saved, 2);
  close(saved);
  ASSERT_TRUE(started);
  ASSERT_TRUE(program_wait_output(p, "        --------  --------\n"));
  // A key ends the cycles early, well before the 600 reads that the later check allows.
  ASSERT_TRUE(program_send(p, "k"));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited && s.code == 0);
  EXPECT_NE(p.output.find("Done: FIO Filter Test [0]\n"), std::string::npos) << p.output;
  EXPECT_LT(requests('4').size(), 600u);
  char text[64] = {};
  ASSERT_GE(pread(file, text, sizeof text - 1, 0), 0);
  close(file);
  unlink(path);
  // The program writes this marker, and nothing else, to standard error.
  EXPECT_STREQ(text, "<fiof00 107>");
}

// On SPI no reset or configuration frames are sent, yet the "Configuring" lines are still printed.
TEST_F(FiofilterBoard, SpiSendsNoConfiguration) {
  fit({"219 spi"});
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_fiofilter", "-t", "-c", "-S"}, Console::terminal));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited && s.code == 0);
  EXPECT_NE(p.output.find("Configuring Inputs...\nConfiguring Outputs...\n"), std::string::npos);
  EXPECT_TRUE(requests('3').empty());
  EXPECT_TRUE(requests('9').empty());
  EXPECT_EQ(requests('5').size(), 60u);
  EXPECT_NE(p.output.find("Done: FIO Filter Test [0]\n"), std::string::npos) << p.output;
}

TEST_F(FiofilterBoard, PanelLayout) {
  fit({"2 serial"});
  control("fio-inputs 20 hex:81");
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_fiofilter", "-c"}, Console::panel));
  ASSERT_TRUE(board_wait_text(board, 8, "Done: FIO Filter Test [0]")) << board_screen_dump(board);
  EXPECT_EQ(board_row(board, 1).substr(8, 21), "FIO Filtered I/O Test");
  // The bit columns start at column 19, so the header's digits line up with both input rows.
  EXPECT_EQ(board_row(board, 3).substr(19, 8), "76543210");
  EXPECT_EQ(board_row(board, 4).substr(0, 27), "Raw Inputs:        10000001");
  EXPECT_EQ(board_row(board, 5).substr(0, 27), "Filtered Inputs:   10000001");
  // Only the layout matters here; the exit status is not checked.
  program_wait(p);
}

}  // namespace
