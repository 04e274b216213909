// om_fiostatus on a simulated controller: the flags and counts it shows and
// the watchdog values it sends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../fio_board.h"
#include "om/datamod.h"

using namespace boardclient;

namespace {

using Bytes = std::vector<int>;

// Runs om_fiostatus against the simulated controller. requests(':') collects the watchdog frames,
// each a ':' followed by the value sent.
class FiostatusBoard : public fioboard::FioProgramBoard {
 protected:
  // One arrow key and the watchdog frame that answers it.
  void press_and_send(const char* key) {
    // Counting first and then waiting for one more frame ties each key press to its own exchange,
    // so the next press cannot overtake it.
    const std::size_t before = requests(':').size();
    ASSERT_TRUE(board_press(board, key));
    ASSERT_TRUE(wait_requests(':', before + 1)) << key;
  }
};

// The shell found the SPI module: the data module's flag says so.
void spi_fitted() {
  DataModule* dm = nullptr;
  ASSERT_EQ(dm_attach(&dm), 0);
  // main reads this flag after dm_attach and uses it as spi_mode, so the program opens
  // /dev/manufacturer.
  dm->t38_found = 1;
}

#if !defined(FIOSTATUS_NO_SPI_DEVICE)

TEST_F(FiostatusBoard, FlagsCountsAndTheWatchdogAtItsLimits) {
  fit({"2 serial"});
  // Flags 0xA5 light P, K, M and W, and the counts 3 and 250 show as Rx and Tx errors.
  control("fio-status 20 0xA5 3 250");
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_fiostatus"}, Console::panel));
  ASSERT_TRUE(board_wait_text(board, 8, "Press any other key to exit...")) << board_screen_dump(board);
  EXPECT_EQ(board_row(board, 2).substr(15, 15), "P E K R T M L W");
  EXPECT_EQ(board_row(board, 3).substr(0, 30), "System Status: P   K     M   W");
  EXPECT_EQ(board_row(board, 4).substr(0, 20), "SCC Rx Errors:     3");
  EXPECT_EQ(board_row(board, 5).substr(0, 20), "SCC Tx Errors:   250");
  EXPECT_EQ(board_row(board, 6).substr(0, 30), "Watchdog Set:  NO   Value: 100");
  EXPECT_EQ(board_row(board, 7).substr(0, 38), "Up-Arrow/Raise Dn-Arrow/Lower Watchdog");

  // At the upper limit the value stays at 100 but is still sent. The nonzero reply byte turns the
  // line to YES.
  press_and_send("UP");
  ASSERT_TRUE(board_wait_text(board, 6, "Watchdog Set:  YES  Value: 100"));
  // The reset cleared the flags and counts.
  EXPECT_EQ(board_row(board, 4).substr(0, 20), "SCC Rx Errors:     0");
  // 90 presses take 100 down to 10, and the 91st is held at 10. With the first raise that makes 92
  // frames.
  for (int i = 0; i < 91; ++i) press_and_send("DOWN");
  ASSERT_TRUE(board_wait_text(board, 6, "Value:  10"));
  ASSERT_TRUE(board_press(board, "x"));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited && s.code == 0);

  auto frames = requests(':');
  ASSERT_EQ(frames.size(), 92u);
  EXPECT_EQ(frames[0], (Bytes{':', 100}));
  EXPECT_EQ(frames[1], (Bytes{':', 99}));
  EXPECT_EQ(frames[89], (Bytes{':', 11}));
  EXPECT_EQ(frames[90], (Bytes{':', 10}));
  // The press at the lower limit still sends a frame, with the value 10 repeated.
  EXPECT_EQ(frames[91], (Bytes{':', 10}));
  EXPECT_EQ(syslog_count("Pass: fiostatus"), 1u);
}

TEST_F(FiostatusBoard, RefusedValueShowsNo) {
  fit({"2 serial", "watchdog 101 255"});
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_fiostatus", "-t"}, Console::terminal));
  ASSERT_TRUE(program_wait_output(p, "Press any other key to exit...\n"));
  ASSERT_TRUE(program_send(p, "\x1b[A"));
  ASSERT_TRUE(wait_requests(':', 1));
  // The reply to the raise leaves byte 3 zero, so the line keeps NO and the value stays 100.
  ASSERT_TRUE(program_wait_output(p, "Watchdog Set:  NO   Value: 100\nUp-Arrow"));
  ASSERT_TRUE(program_send(p, "q"));
  program_wait(p);
  EXPECT_EQ(p.output.find("YES"), std::string::npos) << p.output;
  // With no flag set, the flag text is 15 blanks. After the format's own blank that makes 16.
  EXPECT_NE(p.output.find("               P E K R T M L W\nSystem Status:" + std::string(16, ' ') +
                          "\nSCC Rx Errors:     0\n"),
            std::string::npos)
      << p.output;
  EXPECT_NE(p.output.find("Press any other key to exit...\nEnd: FIO I/O Status Test\n"), std::string::npos);
}

TEST_F(FiostatusBoard, ContinuousEndsAfterOneCycleOnThePlainModeBlock) {
  fit({"2 serial"});
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_fiostatus", "-t", "-c"}, Console::terminal));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited && s.code == 0);
  // With -c the first key wait ends the loop, leaving one status request and no watchdog frame.
  EXPECT_EQ(requests('1').size(), 1u);
  EXPECT_TRUE(requests(':').empty());
  bool plain = false;
  // The plain link setup sends this mode block, and the board records requests as hex bytes.
  for (const std::string& line : board_requests(board)) plain |= line.find("00 0a 00 01") != std::string::npos;
  EXPECT_TRUE(plain) << "the mode block {0, 10, 0, 1}";
}

TEST_F(FiostatusBoard, SpiModuleFromTheDataModule) {
  spi_fitted();
  fit({"219 spi"});
  control("fio-status 20 0x08 7 0");
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_fiostatus", "-t"}, Console::terminal));
  ASSERT_TRUE(program_wait_output(p, "Press any other key to exit...\n"));
  // The down arrow takes 100 to 99, and the reply sets YES.
  ASSERT_TRUE(program_send(p, "\x1b[B"));
  ASSERT_TRUE(wait_requests(':', 1));
  ASSERT_TRUE(program_send(p, "q"));
  program_wait(p);
  // Flags 0x08 light only T, the fifth letter, which sits at offset 8 of the flag text.
  EXPECT_NE(p.output.find("System Status:         T      \nSCC Rx Errors:     7\n"), std::string::npos) << p.output;
  EXPECT_NE(p.output.find("Watchdog Set:  YES  Value:  99\n"), std::string::npos) << p.output;
  // rfind at 0 tests the prefix: no logged frame starts with ser>.
  for (const std::string& line : frame_log()) EXPECT_NE(line.rfind("ser>", 0), 0u) << line;
}

#else

// A controller whose SPI module the shell found, but without its device node.
TEST_F(FiostatusBoard, MissingDeviceEndsWithTheOpeningFailure) {
  spi_fitted();
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_fiostatus", "-t"}, Console::terminal));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited && s.code == 0);
  // Error 2 is the failed open of the missing node. The run still ends with status 0 and logs no
  // Pass line.
  EXPECT_EQ(p.output, "Start: FIO I/O Status Test\nFail: Opening /dev/manufacturer: 2\n");
  EXPECT_EQ(syslog_count("Fail: Opening /dev/manufacturer: 2"), 1u);
  EXPECT_EQ(syslog_count("Pass: fiostatus"), 0u);
}

#endif

}  // namespace
