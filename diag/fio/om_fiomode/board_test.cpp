// om_fiomode on a simulated controller: the frames it sends, serial and SPI,
// the transitions it lists and the keys that end or re-time its cycles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../fio_board.h"
#include "om/datamod.h"

using namespace boardclient;

namespace {

using Bytes = std::vector<int>;

// Adds helpers to the board fixture that set the data module's SPI flag, run one terminal cycle
// and list the request lines in order.
class FiomodeBoard : public fioboard::FioProgramBoard {
 protected:
  // The flag the shell sets when it found the SPI module.
  void spi_fitted(std::uint32_t flag) {
    // The flag is written before program_start, so the started program finds it when it reads the
    // data module.
    DataModule* dm = nullptr;
    ASSERT_EQ(dm_attach(&dm), 0);
    dm->t38_found = flag;
  }
  // Runs one cycle in terminal mode: a key other than '0' waits in the input.
  std::string one_cycle(const std::vector<std::string>& argv) {
    Program p;
    EXPECT_TRUE(program_start(p, argv, Console::terminal));
    EXPECT_TRUE(program_send(p, "x"));
    ExitStatus s = program_wait(p);
    EXPECT_TRUE(s.exited && s.code == 0);
    return p.output;
  }
  std::vector<std::string> requests_in_order() {
    std::vector<std::string> out;
    for (const std::string& line : frame_log())
      if (line.rfind("ser> ", 0) == 0 || line.rfind("spi> ", 0) == 0) out.push_back(line);
    return out;
  }
};

// Type 2 on the serial link must send exactly these frames in this order and print the progress
// texts, ending in a pass.
TEST_F(FiomodeBoard, SerialTypeTwoGoldenFrames) {
  fit({"2 serial"});
  const std::string out = one_cycle({"./om_fiomode", "-t"});
  // Each serial frame starts with 14 83, then the command: 0x3c ('<') comes first, and 0x32 ('2')
  // is sent again when '0' is pressed. 0x37 ('7') sets the outputs, with 0xC0 in data byte 9, and
  // 0x36 ('6') reads the transitions, numbered from 0.
  const std::vector<std::string> expect = {
      "ser> 14 83 3c",
      "ser> 14 83 31 ff",
      "ser> 14 83 33 02 03 01 01 04 01 01",
      "ser> 14 83 32 00 00 00 00",
      "ser> 14 83 31 ff",
      "ser> 14 83 39 02 01 02 00 02 00 00 10 02 00 20 00 20 00 11",
      "ser> 14 83 38 02 83 01 84 02",
      "ser> 14 83 37 40 00 00 00 00 00 00 00 00 c0 00 00 00 c0 00 00 00 00 00 00 00 00 00 00 00 00",
      "ser> 14 83 36 00",
      "ser> 14 83 39 00",
      "ser> 14 83 38 02 03 01 04 02",
  };
  EXPECT_EQ(requests_in_order(), expect);
  EXPECT_EQ(out,
            "Start: FIO I/O Mode Test\nGetting Module ID...\nResetting Comm...\nConfiguring Inputs...\n"
            "Initializing timestamp...\nConfiguring Outputs...\nConfiguring Tracking...\n"
            "Turn Signals ON...\nPass: FIO Modes Test [0]\n");
  EXPECT_EQ(syslog_count("Pass: FIO Modes Test [0]"), 1u);
}

// On SPI the configuration texts are still printed, but no '3', '8' or '9' frames are sent, and
// the run sends one each of '<', '7' and '6'.
TEST_F(FiomodeBoard, SpiSendsNoConfigurationButShowsItsTexts) {
  spi_fitted(1);
  fit({"219 spi"});
  const std::string out = one_cycle({"./om_fiomode", "-t"});
  for (const char* text : {"Configuring Inputs...\n", "Configuring Outputs...\n", "Configuring Tracking...\n",
                           "Pass: FIO Modes Test [0]\n"})
    EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
  for (char c : {'3', '8', '9'}) EXPECT_TRUE(requests(c).empty()) << c;
  EXPECT_EQ(requests('<').size(), 1u);
  ASSERT_EQ(requests('7').size(), 1u);
  EXPECT_EQ(requests('6').size(), 1u);
  for (const std::string& line : requests_in_order()) EXPECT_EQ(line.rfind("spi> ", 0), 0u) << line;
}

// With the data module's flag at 0, the first request of a run given -S goes out on the serial
// link.
TEST_F(FiomodeBoard, DashSWithoutTheSpiFlagRunsOnTheSerialLink) {
  spi_fitted(0);
  fit({"2 serial"});
  one_cycle({"./om_fiomode", "-t", "-S"});
  auto log = requests_in_order();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "ser> 14 83 3c");
}

// Type 1 sets its outputs once, with 0x40 in data byte 0 and 0xC0 in data byte 8. It does this
// before the cycles, which read the transitions at least twice.
TEST_F(FiomodeBoard, TypeOneSwitchesItsOutputsOnceBeforeTheCycles) {
  fit({"1 serial"});
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_fiomode"}, Console::panel));
  // Pressing only after two reads ensures at least two cycles have passed while one set-outputs
  // frame was sent.
  ASSERT_TRUE(wait_requests('6', 2));
  ASSERT_TRUE(board_press(board, "x"));
  ASSERT_TRUE(board_wait_text(board, 8, "Pass: FIO Modes Test [0]")) << board_screen_dump(board);
  ASSERT_TRUE(board_press(board, "x"));
  program_wait(p);
  auto outputs = requests('7');
  ASSERT_EQ(outputs.size(), 1u);
  EXPECT_EQ(outputs[0].size(), 17u);  // 19 bytes less address and control
  EXPECT_EQ(outputs[0][1], 0x40);
  EXPECT_EQ(outputs[0][1 + 8], 0xC0);
  EXPECT_GE(requests('6').size(), 2u);
}

// '0' sends the timestamp frame again without ending the run; 'n' then leads to the verdict, and
// 'x' ends the program.
TEST_F(FiomodeBoard, ZeroReInitsTheTimestampAndTheCyclesGoOn) {
  fit({"2 serial"});
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_fiomode"}, Console::panel));
  ASSERT_TRUE(wait_requests('6', 1));
  ASSERT_TRUE(board_press(board, "0"));
  ASSERT_TRUE(wait_requests('2', 2));
  ASSERT_TRUE(board_press(board, "n"));
  // The verdict replaces the longer progress text before it: the row ends
  // after "[0]".
  ASSERT_TRUE(board_wait_text(board, 8, "Pass: FIO Modes Test [0]                ")) << board_screen_dump(board);
  ASSERT_TRUE(board_press(board, "x"));
  program_wait(p);
  EXPECT_EQ(requests('2').size(), 2u);
  // The last tracking frame sent is '9' with a single 0.
  EXPECT_EQ(requests('9').back(), (Bytes{'9', 0}));
  // On and off alternate, one read of the transitions per cycle, numbered.
  auto outputs = requests('7');
  auto reads = requests('6');
  ASSERT_EQ(outputs.size(), reads.size());
  // The i-th read carries i, and set-outputs alternates: even cycles put 0xC0 in data byte 9, odd
  // ones 0.
  for (std::size_t i = 0; i < reads.size(); ++i) {
    EXPECT_EQ(reads[i], (Bytes{'6', static_cast<int>(i)}));
    EXPECT_EQ(outputs[i][1 + 9], i % 2 == 0 ? 0xC0 : 0) << i;
  }
}

// Each injected entry is a state-and-input byte and then two timestamp bytes. 0x83 shows as Input
// 3 with State 1, 0x05 as Input 5 with State 0, and 0xff as Input 127 with State 1.
TEST_F(FiomodeBoard, InjectedTransitionsListedNewestOnRowSeven) {
  fit({"2 serial"});
  control("fio-transitions 20 830102 050a0b ffffff");
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_fiomode"}, Console::panel));
  ASSERT_TRUE(board_wait_text(board, 7, "Input=127,State=1,Timestamp=ffff")) << board_screen_dump(board);
  EXPECT_EQ(board_row(board, 5).substr(0, 32), "Input=  3,State=1,Timestamp=0102");
  EXPECT_EQ(board_row(board, 6).substr(0, 32), "Input=  5,State=0,Timestamp=0a0b");
  // With three entries, listed upward from row 7, row 4 stays blank.
  EXPECT_EQ(board_row(board, 4), std::string(40, ' '));
  ASSERT_TRUE(board_press(board, "x"));
  ASSERT_TRUE(board_wait_text(board, 8, "Pass: FIO Modes Test [0]"));
  ASSERT_TRUE(board_press(board, "x"));
  program_wait(p);

  // Terminal mode prints them as lines; a reply reports each entry once.
  control("fio-transitions 20 0400ff");
  const std::string out = one_cycle({"./om_fiomode", "-t"});
  EXPECT_NE(out.find("Turn Signals ON...\nInput=  4,State=0,Timestamp=00ff\nPass:"), std::string::npos) << out;
  EXPECT_EQ(out.find("Input=  3"), std::string::npos) << out;
}

}  // namespace
