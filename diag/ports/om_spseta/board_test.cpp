// om_spseta on a board whose data module the test seeds from inside the board.
#include <gtest/gtest.h>

#include <string>

#include "board_fixture.h"
#include "om/datamod.h"

using namespace boardclient;

namespace {

class SpsetaBoard : public BoardTest {
 protected:
  DataModule* dm = nullptr;
  // The fixture seeds the shared data module before the program starts. The program attaches to
  // the same module, so the test sees every change it makes.
  void SetUp() override {
    BoardTest::SetUp();
    ASSERT_EQ(dm_attach(&dm), 0);
    // Index 1 is the record that the program finds for /dev/sp2.
    DmPortRecord& sp2 = dm->ports[1];
    sp2.present = 1;
    // Speed 17 is shown as "Error" in the Baude field.
    sp2.opts.speed = 17;
    sp2.opts.line_format = 0x07;  // odd as the library stores it, 7 bits, 1 stop bit
    sp2.opts.echo = 1;
    // Mode 5 makes the first press show the step wrapping to 0.
    sp2.fc_mode = 5;
  }
};

TEST_F(SpsetaBoard, PanelShowsTheRecordAndTheStepWrapsToZero) {
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_spseta", "/dev/sp2"}, Console::panel));
  ASSERT_TRUE(board_wait_text(board, 8, "Select Option:")) << board_screen_dump(board);
  // The title is printed from column 10, index 9 of the row.
  EXPECT_EQ(board_row(board, 1).substr(9, 24), "/dev/sp2 Port Parameters") << board_screen_dump(board);
  // The mode text starts at column 1, and "0) Previous Menu" starts at column 21, index 20.
  EXPECT_EQ(board_row(board, 2), "1) FC Mode: 5       0) Previous Menu    ") << board_screen_dump(board);
  EXPECT_EQ(board_row(board, 4), "   Baude:    Error     Pause:   NO      ") << board_screen_dump(board);
  EXPECT_EQ(board_row(board, 5), "   Parity:  ODD        Echo:    YES     ") << board_screen_dump(board);
  EXPECT_EQ(board_row(board, 6).substr(0, 20), "   Stop:    1       ") << board_screen_dump(board);
  EXPECT_EQ(board_row(board, 7).substr(0, 20), "   Data:    7 bit   ") << board_screen_dump(board);

  ASSERT_TRUE(board_press(board, "1"));
  ASSERT_TRUE(board_wait_text(board, 2, "1) FC Mode: 0")) << board_screen_dump(board);
  // Each press writes straight into the shared record, so the test sees it before the program
  // ends.
  EXPECT_EQ(dm->ports[1].fc_mode, 0u);
  ASSERT_TRUE(board_press(board, "1"));
  ASSERT_TRUE(board_wait_text(board, 2, "1) FC Mode: 1")) << board_screen_dump(board);
  EXPECT_EQ(dm->ports[1].fc_mode, 1u);

  ASSERT_TRUE(board_press(board, "x"));
  // An invalid key shows its text for 500 ms before the prompt is drawn again.
  ASSERT_TRUE(board_wait_text(board, 8, "Invalid Selection")) << board_screen_dump(board);
  ASSERT_TRUE(board_wait_text(board, 8, "Select Option:")) << board_screen_dump(board);
  ASSERT_TRUE(board_press(board, "0"));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
  // Leaving with 0 keeps the last stepped mode in the module.
  EXPECT_EQ(dm->ports[1].fc_mode, 1u);
}

TEST_F(SpsetaBoard, TerminalModeLines) {
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_spseta", "-t", "/dev/sp2"}, Console::terminal));
  ASSERT_TRUE(program_wait_output(p, "Select Option: ")) << p.output;
  ASSERT_TRUE(program_send(p, "1"));
  ASSERT_TRUE(program_wait_output(p, "1) FC Mode: 0")) << p.output;
  ASSERT_TRUE(program_send(p, "0"));
  ExitStatus s = program_wait(p);
  EXPECT_EQ(s.code, 0);
  // After a step, the mode line starts with a newline, because the prompt printed before it ends
  // without one.
  EXPECT_EQ(p.output,
            "/dev/sp2 Port Parameters\n"
            "Baude:    Error\nParity:  ODD\nStop:    1\nData:    7 bit\n"
            "Pause:   NO\nEcho:    YES\nX-Off:   NO\n"
            "1) FC Mode: 5  0) Previous Menu\n"
            "Select Option: \n1) FC Mode: 0  0) Previous Menu\n"
            "Select Option: ");
}

TEST_F(SpsetaBoard, RefusedPortsEndWithTheirText) {
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    const char* text;
  };
  // Clearing present makes /dev/sp1 the port that is known but unavailable.
  dm->ports[0].present = 0;
  // An empty operand matches none of the module's port names, just as /dev/sp7 does.
  const Case cases[] = {
      {"port 7 is no data-module port", {"./om_spseta", "-t", "/dev/sp7"}, "Fail: Unknown port: /dev/sp7\n"},
      {"no operand", {"./om_spseta", "-t"}, "Fail: Unknown port: \n"},
      {"a port not present", {"./om_spseta", "-t", "/dev/sp1"}, "Port Unavailable\n"},
  };
  for (const Case& c : cases) {
    Program p;
    ASSERT_TRUE(program_start(p, c.argv, Console::terminal));
    ExitStatus s = program_wait(p);
    EXPECT_TRUE(s.exited) << c.what;
    EXPECT_EQ(s.code, 0) << c.what;
    EXPECT_NE(p.output.find(c.text), std::string::npos) << c.what << ": " << p.output;
  }
  // The refused sp1 record's mode is still expected to be 0, as the fixture left it.
  EXPECT_EQ(dm->ports[0].fc_mode, 0u);
}

}  // namespace
