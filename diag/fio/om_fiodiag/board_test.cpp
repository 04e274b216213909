// om_fiodiag on a simulated controller: the outputs it drives from the arrow
// keys, the inputs and status it shows, serial and SPI.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../fio_board.h"
#include "om/datamod.h"

using namespace boardclient;

namespace {

using Bytes = std::vector<int>;

// Adds panel start, key and stop steps to the frame-log helpers of FioProgramBoard.
class FiodiagBoard : public fioboard::FioProgramBoard {
 protected:
  void start(Program& p) {
    ASSERT_TRUE(program_start(p, {"./om_fiodiag"}, Console::panel));
    // Row 7 gets its "Inputs:" line on the first loop pass, so by then identification and the
    // status reset are done.
    ASSERT_TRUE(board_wait_text(board, 7, "Inputs:")) << board_screen_dump(board);
  }
  // One key, and the pass that answers it: the next outputs frame.
  void press_and_send(const char* key) {
    // Counting before the press makes the wait cover the outputs frame sent in response to this
    // key, not an earlier one.
    const std::size_t before = requests('7').size();
    ASSERT_TRUE(board_press(board, key));
    ASSERT_TRUE(wait_requests('7', before + 1)) << key;
  }
  void stop(Program& p) {
    ASSERT_TRUE(board_press(board, "ESC"));
    ExitStatus s = program_wait(p);
    EXPECT_TRUE(s.exited && s.code == 0);
  }
};

// Expects four outputs frames. The first pass sends all zeros (changed starts true), UP selects
// byte 1 bit 1 (0x01), RIGHT moves to bit 2 (0x02), and DOWN returns to byte 0, which sends zeros
// again.
TEST_F(FiodiagBoard, ArrowsDriveOneOutputAndDownToNoneSendsZeros) {
  fit({"2 serial"});
  Program p;
  start(p);
  EXPECT_NE(board_row(board, 3).find("Module ID: 2070-8 FIO"), std::string::npos);
  EXPECT_NE(board_row(board, 6).find("Output: none"), std::string::npos);
  press_and_send("UP");
  press_and_send("RIGHT");
  ASSERT_TRUE(board_wait_text(board, 6, "Output:  1-2"));
  press_and_send("DOWN");
  ASSERT_TRUE(board_wait_text(board, 6, "Output: none"));
  stop(p);
  auto frames = requests('7');
  ASSERT_EQ(frames.size(), 4u);
  // The 2070-8 shape has 13 output bytes, so its frame is 3 + 2*13 = 29 bytes. Dropping address
  // and control leaves the command and 26 bytes.
  Bytes zeros(1 + 26, 0);
  zeros[0] = '7';
  Bytes first = zeros, second = zeros;
  first[1] = 0x01;
  second[1] = 0x02;
  EXPECT_EQ(frames[0], zeros);
  EXPECT_EQ(frames[1], first);
  EXPECT_EQ(frames[2], second);
  EXPECT_EQ(frames[3], zeros);
  // ESC logs " esc", and every loop pass logs a "Pass: Timestamp:" record.
  EXPECT_GE(syslog_count(" esc"), 1u);
  EXPECT_GE(syslog_count("Pass: Timestamp: "), 1u);
}

TEST_F(FiodiagBoard, InputsListTheFirstSixAndLeaveNoStaleText) {
  fit({"1 serial"});
  // hex:ff01 turns on nine bits, eight in byte 1 and one in byte 2. Only the first six are listed.
  control("fio-inputs 20 hex:ff01");
  Program p;
  start(p);
  ASSERT_TRUE(board_wait_text(board, 7, "Inputs:  1-1  1-2  1-3  1-4  1-5  1-6  ")) << board_screen_dump(board);
  control("fio-inputs 20 hex:0001");
  ASSERT_TRUE(board_wait_text(board, 7, "Inputs:  2-1 ")) << board_screen_dump(board);
  // The padded 38-character line overwrites the longer list from before, so only blanks follow
  // "2-1".
  EXPECT_EQ(board_row(board, 7), "Inputs:  2-1" + std::string(28, ' '));
  stop(p);
}

TEST_F(FiodiagBoard, StatusShownOnChangeAndClearedWithTheShownMask) {
  fit({"2 serial"});
  Program p;
  start(p);
  // Status 0x81 sets bits 7 and 0, which show as P and W.
  control("fio-status 20 0x81 0 0");
  ASSERT_TRUE(board_wait_text(board, 4, "Module Status: P      W")) << board_screen_dump(board);
  const std::size_t before = requests('1').size();
  // 'C' copies the shown status into mask, and every status request after that carries the mask.
  ASSERT_TRUE(board_press(board, "C"));
  // Three more status requests guarantee that at least one was sent after the key was handled.
  ASSERT_TRUE(wait_requests('1', before + 3));
  stop(p);
  auto status = requests('1');
  // The first status request is the reset one with 0xFF; the last one carries the copied 0x81.
  EXPECT_EQ(status.front(), (Bytes{'1', 0xFF}));
  EXPECT_EQ(status.back(), (Bytes{'1', 0x81}));
  // The flags were cleared by the mask, and the line follows the change.
  EXPECT_NE(board_row(board, 4).find("Module Status:         "), std::string::npos);
}

// last_status starts at 0xFF, so the first reply of 0 prints once. The change to 0x10, bit 4 or R,
// prints a second time, giving exactly two lines.
TEST_F(FiodiagBoard, TerminalModePrintsTheStatusOnlyWhenItChanges) {
  fit({"2 serial"});
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_fiodiag", "-t"}, Console::terminal));
  ASSERT_TRUE(program_wait_output(p, "Timestamp: 00000000\n"));
  // Six status requests ensure the first status line has already been printed before the status
  // changes.
  ASSERT_TRUE(wait_requests('1', 6));
  control("fio-status 20 0x10 0 0");
  ASSERT_TRUE(program_wait_output(p, "Module Status:    R    \n"));
  ASSERT_TRUE(program_send(p, "\x1b\x1b"));  // the escape key as a terminal sends it
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited && s.code == 0);
  std::size_t lines = 0;
  for (std::size_t at = p.output.find("Module Status:"); at != std::string::npos;
       at = p.output.find("Module Status:", at + 1))
    ++lines;
  EXPECT_EQ(lines, 2u) << p.output;
  EXPECT_EQ(p.output.rfind("Start: FIO I/O Diagnostic\nModule ID: 2070-8 FIO\nResetting Comm...\n", 0), 0u)
      << p.output;
}

// Setting t38_found in the data module makes main choose the SPI link and its fixed shape without
// -S.
TEST_F(FiodiagBoard, SpiAtIdleShowsTheModulesPolarity) {
  DataModule* dm = nullptr;
  ASSERT_EQ(dm_attach(&dm), 0);
  dm->t38_found = 1;
  fit({"219 spi", "invert auto"});
  Program p;
  start(p);
  ASSERT_TRUE(board_wait_text(board, 7, "Inputs:  8-7  8-8 12-2 ")) << board_screen_dump(board);
  EXPECT_NE(board_row(board, 3).find("Module ID: T38 FIO"), std::string::npos);
  stop(p);
  // The SPI outputs frame has 16 output bytes, so 3 + 32 bytes, and loses its check byte and
  // transfer length in the log.
  auto frames = requests('7');
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames[0].size(), 1u + 32);  // 16 outputs and 16 zeros
}

// Type 3 is not in the serial table, so the program ends before the status reset and before any
// outputs frame.
TEST_F(FiodiagBoard, UnknownSerialModuleEnds) {
  fit({"3 serial"});
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_fiodiag", "-t"}, Console::terminal));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited && s.code == 0);
  EXPECT_NE(p.output.find("Fail: Unrecognized Module Type: 3\n"), std::string::npos) << p.output;
  EXPECT_EQ(syslog_count("Fail: Unrecognized Module Type: 3"), 1u);
  EXPECT_TRUE(requests('7').empty());
}

}  // namespace
