// om_keys on the default board (type B panel: status l;l;h;l;15;l).
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../frontpanel_board.h"
#include "board_fixture.h"

using namespace boardclient;
using frontpanelboard::count_of;

namespace {

using KeysBoard = boardclient::BoardTest;

// Both prompts are 26 characters long, so the SPI one ends in two dots. start waits for one of
// them on row 8.
constexpr const char* kPrompt = "Press ESC twice to exit...";
constexpr const char* kSpiPrompt = "Press BACK twice to exit..";

// The value column (20) of a row, eight characters.
std::string field(Board& b, int row) { return board_row(b, row).substr(19, 8); }

// Presses a key and waits until the key field shows name: every write of
// the keys before it has then reached the panel.
bool press_and_see(Board& b, std::string_view key, const std::string& name) {
  // The 19-character prefix puts the name at column 20, where field reads. The name must be given
  // in its eight-character padded form.
  return board_press(b, key) && board_wait_text(b, 3, "Key Pressed:       " + name);
}

// Starts om_keys on a cleared panel and waits for its prompt.
bool start(Board& b, Program& p, std::vector<std::string> argv, const char* prompt) {
  // The panel is cleared straight through /dev/sci before each run. Otherwise a prompt left by an
  // earlier run would satisfy the wait at once.
  int fd = open("/dev/sci", O_WRONLY | O_NOCTTY);
  if (fd < 0 || write(fd, "\x1b[2J", 4) != 4) return false;
  close(fd);
  // The program starts only after the clear has been written.
  return program_start(p, argv, Console::panel) && board_wait_text(b, 8, prompt);
}

// ESC twice. The key reader drops what a read brings after the first key,
// so the second escape goes only once the first has been taken.
bool quit(Board& b, Program& p, const char* esc_name = "ESC     ") {
  // M first resets the program's escape count, because any key that is neither an escape nor a
  // pause does. The first ESC is then confirmed on the panel before the second one goes, which
  // must end the run with code 0.
  return press_and_see(b, "M", "Light   ") && press_and_see(b, "ESC", esc_name) && board_press(b, "ESC") &&
         program_wait(p).code == 0;
}

// Both panels run on the same board in turn. Each key is confirmed before the next one is pressed.
TEST_F(KeysBoard, KeyFieldNamesOnBothPanels) {
  struct Case {
    const char* key;
    const char* name;
  };
  const std::vector<Case> plain = {
      {"UP", "Up Arrow"}, {"DOWN", "Dn Arrow"}, {"RIGHT", "Rt Arrow"}, {"LEFT", "Lf Arrow"},
      {"NEXT", "NEXT    "}, {"YES", "YES     "}, {"NO", "NO      "}, {"\r", "<CR>    "},
      {"M", "Light   "}, {"B", "B       "}, {"N", "Dark    "}, {"+", "+       "},
      {"-", "-       "}, {"*", "*       "}, {"F", "F       "}, {"L", "Help    "},
      {"ESC", "ESC     "}, {"z", "z       "}, {"7", "7       "},
  };
  const std::vector<Case> spi = {
      {"+", "Page Dn "}, {"-", "Page Up "}, {"*", "Menu    "}, {"ESC", "BACK    "},
      {"F", "Alt     "}, {"L", "Help    "}, {"UP", "Up Arrow"},
  };
  struct Panel {
    std::vector<std::string> argv;
    const char* prompt;
    const std::vector<Case>& cases;
  };
  // -S switches om_keys to the SPI labels and to the two-dot prompt.
  for (const Panel& panel : {Panel{{"./om_keys"}, kPrompt, plain}, Panel{{"./om_keys", "-S"}, kSpiPrompt, spi}}) {
    Program p;
    ASSERT_TRUE(start(board, p, panel.argv, panel.prompt)) << board_screen_dump(board);
    EXPECT_EQ(field(board, 3), "<none>  ");
    for (const Case& c : panel.cases)
      EXPECT_TRUE(press_and_see(board, c.key, c.name)) << panel.prompt << " " << c.key << "\n"
                                                       << board_screen_dump(board);
    // The prompt pointer tells which panel ran, and so whether the escape key shows as ESC or
    // BACK.
    EXPECT_TRUE(quit(board, p, panel.prompt == kPrompt ? "ESC     " : "BACK    ")) << panel.prompt;
  }
}

// ESC, UP, ESC must not end the run: UP clears the pending escape, so only the final pair counts.
TEST_F(KeysBoard, EscapeTwiceInARowEndsWithTheCursorOnRowSeven) {
  Program p;
  ASSERT_TRUE(start(board, p, {"./om_keys"}, kPrompt)) << board_screen_dump(board);
  ASSERT_TRUE(press_and_see(board, "ESC", "ESC     "));
  ASSERT_TRUE(press_and_see(board, "UP", "Up Arrow"));
  ASSERT_TRUE(press_and_see(board, "ESC", "ESC     "));
  EXPECT_TRUE(program_running(p));
  ASSERT_TRUE(board_press(board, "ESC"));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
  int row = 0, column = 0;
  ASSERT_TRUE(board_cursor(board, row, column));
  // On exit the program moves the cursor to row 7, column 1.
  EXPECT_EQ(row, 7);
  EXPECT_EQ(column, 1);
}

TEST_F(KeysBoard, AutoRepeatTogglesOnlyWithItsKey) {
  Program p;
  ASSERT_TRUE(start(board, p, {"./om_keys", "-S"}, kSpiPrompt)) << board_screen_dump(board);
  // The status was read before the program turned auto-repeat off.
  EXPECT_EQ(field(board, 5).substr(0, 3), "ON ");
  // The board reports auto-repeat off because the program sent the off command at start-up, after
  // reading the status.
  EXPECT_EQ(board_panel_setting(board, "auto-repeat"), "0");
  std::string bytes;
  ASSERT_TRUE(board_panel_bytes(board, bytes));
  // The program's start-up output, which comes right after the test's own clear, begins by turning
  // auto-repeat off.
  EXPECT_EQ(bytes.rfind("\x1b[2J\x1b[Bn\x1b[?8l", 0), 0u) << bytes;  // after the test's own clear
  // The off command is sent exactly once at start-up.
  EXPECT_EQ(count_of(bytes, "\x1b[?8l"), 1u);

  // On the SPI panel F is Alt and toggles auto-repeat. Waiting for M afterwards makes sure the
  // toggle's output has reached the panel.
  ASSERT_TRUE(press_and_see(board, "F", "Alt     "));
  ASSERT_TRUE(press_and_see(board, "M", "Light   "));
  // The field started at ON from the status reply, so one toggle shows OFF.
  EXPECT_EQ(field(board, 5), "OFF     ");
  // A toggles auto-repeat on every panel, so this brings it back on.
  ASSERT_TRUE(press_and_see(board, "A", "A       "));
  ASSERT_TRUE(press_and_see(board, "N", "Dark    "));
  EXPECT_EQ(field(board, 5), "ON      ");
  EXPECT_EQ(board_panel_setting(board, "auto-repeat"), "1");
  ASSERT_TRUE(board_panel_bytes(board, bytes));
  // The field text and the mode command go out in a single print, so they appear next to each
  // other in the panel bytes.
  EXPECT_NE(bytes.find("OFF     \x1b[?8l"), std::string::npos);
  EXPECT_NE(bytes.find("ON      \x1b[?8h"), std::string::npos);
  ASSERT_TRUE(quit(board, p, "BACK    "));

  // On the other panels 'F' is only a letter.
  ASSERT_TRUE(start(board, p, {"./om_keys"}, kPrompt)) << board_screen_dump(board);
  // Without -S, F has no action and shows only as a letter.
  ASSERT_TRUE(press_and_see(board, "F", "F       "));
  ASSERT_TRUE(press_and_see(board, "M", "Light   "));
  // The field comes from the status reply, which reports auto-repeat on, not from the setting the
  // last run left.
  EXPECT_EQ(field(board, 5).substr(0, 3), "ON ");
  // Only the start-up off command was sent, because F toggled nothing.
  EXPECT_EQ(board_panel_setting(board, "auto-repeat"), "0");
  ASSERT_TRUE(quit(board, p));
}

// The time-out is held between 0 and 63. An arrow at a limit changes nothing and sends nothing.
TEST_F(KeysBoard, BacklightStopsAtItsLimits) {
  struct Case {
    const char* line;
    const char* key;
    const char* shown;
    const char* refused;  // the command that must never be sent
    const char* allowed_key;
    const char* allowed;  // the command the other arrow sends
  };
  // At 63 UP is refused and DOWN sends 62. At 0 DOWN is refused and UP sends 1, printed " 1" by
  // the %2d format.
  const Case cases[] = {
      {"backlight-timeout 63", "UP", "63", "\x1b[<64S", "DOWN", "62\x1b[<62S\x1b[<5h"},
      {"backlight-timeout 0", "DOWN", " 0", "\x1b[<-1S", "UP", " 1\x1b[<1S\x1b[<5h"},
  };
  for (const Case& c : cases) {
    // This sets the backlight time-out that the board's status reply will give.
    ASSERT_TRUE(board_panel_line(board, c.line)) << board.error;
    Program p;
    ASSERT_TRUE(start(board, p, {"./om_keys"}, kPrompt)) << board_screen_dump(board);
    // The value comes from the status reply, printed two wide, so 0 shows as " 0".
    EXPECT_EQ(field(board, 6).substr(0, 2), c.shown) << c.line;
    std::string bytes;
    ASSERT_TRUE(board_panel_bytes(board, bytes));
    ASSERT_TRUE(press_and_see(board, c.key, c.key[0] == 'U' ? "Up Arrow" : "Dn Arrow"));
    // The M press confirms that anything the refused arrow produced has reached the panel.
    ASSERT_TRUE(press_and_see(board, "M", "Light   "));
    EXPECT_EQ(field(board, 6).substr(0, 2), c.shown) << c.line;
    ASSERT_TRUE(board_panel_bytes(board, bytes));
    // Not even a backlight command at the limit value may appear.
    EXPECT_EQ(bytes.find("S\x1b[<5h"), std::string::npos) << c.line;
    EXPECT_EQ(bytes.find(c.refused), std::string::npos) << c.line;
    ASSERT_TRUE(press_and_see(board, c.allowed_key, c.allowed_key[0] == 'U' ? "Up Arrow" : "Dn Arrow"));
    ASSERT_TRUE(press_and_see(board, "N", "Dark    "));
    ASSERT_TRUE(board_panel_bytes(board, bytes));
    // One step away from the limit, the value, the time-out command and the trailing command all
    // go out in one print.
    EXPECT_NE(bytes.find(c.allowed), std::string::npos) << c.line;
    ASSERT_TRUE(quit(board, p));
  }
}

TEST_F(KeysBoard, BellAndAuxKeys) {
  Program p;
  ASSERT_TRUE(start(board, p, {"./om_keys"}, kPrompt)) << board_screen_dump(board);
  // The board's status reply has 'l' in the aux byte, which shows as OFF.
  EXPECT_EQ(field(board, 4), "OFF     ");
  ASSERT_TRUE(press_and_see(board, "M", "Light   "));
  ASSERT_TRUE(press_and_see(board, "B", "B       "));
  ASSERT_TRUE(press_and_see(board, "L", "Help    "));
  ASSERT_TRUE(press_and_see(board, "N", "Dark    "));
  // On this panel both B and Help ring the bell, so the board counts two rings.
  EXPECT_EQ(board_panel_setting(board, "bells"), "2");

  // The aux switch changes row 4 and nothing else.
  const std::vector<std::string> before = board_screen(board);
  // The aux keys leave the key field alone, so the only row that may change is row 4.
  ASSERT_TRUE(board_press(board, "AUX_ON"));
  ASSERT_TRUE(board_wait_text(board, 4, "Aux Switch:        ON      ")) << board_screen_dump(board);
  std::vector<std::string> after = board_screen(board);
  for (std::size_t r = 0; r < before.size(); ++r)
    if (r != 3) {
      EXPECT_EQ(after[r], before[r]) << "row " << r + 1;
    }
  ASSERT_TRUE(board_press(board, "AUX_OFF"));
  ASSERT_TRUE(board_wait_text(board, 4, "Aux Switch:        OFF     ")) << board_screen_dump(board);
  // The key field still shows the last real key, Dark.
  EXPECT_EQ(field(board, 3), "Dark    ");
  ASSERT_TRUE(quit(board, p));
}

TEST_F(KeysBoard, StatusFieldsFollowThePanelsReply) {
  struct Case {
    const char* line;
    const char* aux;
    const char* repeat;
    const char* timeout;
  };
  // The cases share one board and run in order. A reply with no aux byte shows N/A. "status none"
  // gives no reply at all, so the time-out shows as " 0".
  const Case cases[] = {
      {"status full", "OFF     ", "ON ", "15"},
      {"status no-aux", "N/A     ", "OFF", "15"},  // the first run left auto-repeat off
      {"status none", "N/A     ", "OFF", " 0"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(board_panel_line(board, c.line)) << board.error;
    Program p;
    ASSERT_TRUE(start(board, p, {"./om_keys"}, kPrompt)) << c.line << "\n" << board_screen_dump(board);
    EXPECT_EQ(field(board, 4), c.aux) << c.line;
    EXPECT_EQ(field(board, 5).substr(0, 3), c.repeat) << c.line;
    EXPECT_EQ(field(board, 6).substr(0, 2), c.timeout) << c.line;
    ASSERT_TRUE(quit(board, p)) << c.line;
  }
}

// The -t flag makes om_keys print a refusal and exit 0 without writing anything to the panel.
TEST_F(KeysBoard, TerminalModeIsRefusedWithoutTouchingThePanel) {
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_keys", "-t"}, Console::terminal));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(p.output, "Key Test not available in Terminal mode!!\n");
  // count starts at 1 so that a call which never set it cannot pass the check.
  unsigned long long count = 1;
  ASSERT_TRUE(board_panel_count(board, count));
  EXPECT_EQ(count, 0u);
}

}  // namespace
