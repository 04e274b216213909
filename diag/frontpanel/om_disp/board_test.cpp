// om_disp on the default board: an 8-row panel of type B, no SPI module.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "../frontpanel_board.h"
#include "board_fixture.h"
#include "disp_screens.h"

using namespace boardclient;
using frontpanelboard::count_of;

namespace {

using DispBoard = boardclient::BoardTest;

// True if any syslog record on the board contains the text anywhere.
bool logged(Board& b, std::string_view text) {
  for (const std::string& r : board_syslog(b))
    if (r.find(text) != std::string::npos) return true;
  return false;
}

TEST_F(DispBoard, EveryPhaseOnThePanel) {
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_disp"}, Console::panel));
  ASSERT_TRUE(board_wait_text(board, 8, "Press a key to continue display test...")) << board_screen_dump(board);

  // The type query, then the attribute screen in one piece.
  std::string bytes;
  ASSERT_TRUE(board_panel_bytes(board, bytes));
  // The first three bytes are the type query, and the attribute screen follows in one piece.
  EXPECT_EQ(bytes.substr(0, 3), "\x1b[c");
  EXPECT_EQ(bytes.substr(3, disp_attribute_screen().size()), disp_attribute_screen());
  EXPECT_TRUE(logged(board, "Disptype=42 0"));

  auto attrs = board_attrs(board);
  ASSERT_EQ(attrs.size(), 8u);
  struct Span {
    int row, column;
    std::string text;
    char attr;
  };
  // The attribute digit adds blink 1, reverse 2 and underline 4; for example, all three give 7.
  const Span spans[] = {
      {3, 1, "NORMAL", '0'},          {3, 11, "BLINK ", '1'},
      {3, 21, "REVERSE", '2'},        {3, 31, "UNDERLINE", '4'},
      {4, 1, "BLINK/REVERSE", '3'},   {4, 21, "BLINK/UNDERLINE", '5'},
      {5, 1, "REVERSE/UNDERLINE", '6'}, {5, 21, "REVERSE/UNDER/BLINK", '7'},
  };
  for (const Span& s : spans) {
    EXPECT_EQ(board_row(board, s.row).substr(s.column - 1, s.text.size()), s.text) << s.text;
    // board_row counts rows from 1, the attrs vector from 0, and columns in spans from 1.
    EXPECT_EQ(attrs[s.row - 1].substr(s.column - 1, s.text.size()), std::string(s.text.size(), s.attr)) << s.text;
  }
  auto glyphs = board_glyphs(board);
  // The four downloaded glyphs form a 2x2 block at columns 27 and 28.
  EXPECT_EQ(glyphs[5].substr(26, 2), "12");
  EXPECT_EQ(glyphs[6].substr(26, 2), "34");
  EXPECT_EQ(board_row(board, 7).substr(0, 23), "Special Character test:");
  EXPECT_EQ(board_row(board, 7).substr(28, 5), "ovrin");
  EXPECT_EQ(board_panel_setting(board, "glyphs"), "1,2,3,4");

  // A key ends the sweep; another one the blank countdown.
  ASSERT_TRUE(board_press(board, "x"));
  ASSERT_TRUE(board_wait_text(board, 4, "Screen Blank Test in")) << board_screen_dump(board);
  ASSERT_TRUE(board_press(board, "x"));
  ASSERT_TRUE(board_wait_panel(board, "blank=1")) << board.error;
  EXPECT_EQ(board_panel_setting(board, "cursor-visible"), "0");
  ASSERT_TRUE(board_panel_bytes(board, bytes));
  // The count is written right-aligned in two places at row 4, column 22, and starts at 9.
  EXPECT_NE(bytes.find("\x1b[4;22f 9"), std::string::npos);  // the count starts at 9
  EXPECT_EQ(bytes.find("\x1b[4;22f10"), std::string::npos);

  // The fill: exactly rows x 40 glyphs and rows - 1 line breaks.
  ASSERT_TRUE(board_press(board, "x"));
  ASSERT_TRUE(board_wait_text(board, 4, "Screen Fill Test in")) << board_screen_dump(board);
  ASSERT_TRUE(board_panel_bytes(board, bytes));
  ASSERT_TRUE(board_press(board, "x"));
  ASSERT_TRUE(board_wait_text(board, 8, std::string(40, '~'))) << board_screen_dump(board);
  ASSERT_TRUE(board_panel_bytes(board, bytes));
  // 8 rows of 40 glyph writes make 320. With wrap off, each of the 7 row changes needs an explicit
  // line break.
  EXPECT_EQ(count_of(bytes, "\x1b[<5V"), 8u * 40);
  EXPECT_EQ(count_of(bytes, "\r\n"), 7u);
  for (const std::string& row : board_glyphs(board)) EXPECT_EQ(row, std::string(40, '5'));
  EXPECT_EQ(board_panel_setting(board, "blank"), "0");
  EXPECT_EQ(board_panel_setting(board, "wrap"), "0");

  // Tabs: the defaults, two of them cleared, two custom stops.
  ASSERT_TRUE(board_press(board, "x"));
  ASSERT_TRUE(board_wait_text(board, 8, "Press a key to continue...")) << board_screen_dump(board);
  const std::string r3 = board_row(board, 3), r5 = board_row(board, 5), r7 = board_row(board, 7);
  EXPECT_EQ(board_row(board, 1).substr(16, 8), "Tab Test");
  // The default stops land at columns 9, 17, 25 and 33, which are string offsets 8, 16, 24 and 32.
  EXPECT_EQ(std::string() + r3[8] + r3[16] + r3[24] + r3[32], "1234") << r3;
  // The stops at 17 and 25 are cleared, so the second tab reaches 33.
  EXPECT_EQ(std::string() + r5[8] + r5[32], "12") << r5;
  // The custom stops at columns 16 and 31 match the tabs setting.
  EXPECT_EQ(std::string() + r7[15] + r7[30], "12") << r7;
  EXPECT_EQ(board_panel_setting(board, "tabs"), "16,31");

  // The soft reset puts the modes back and keeps the glyphs.
  ASSERT_TRUE(board_press(board, "x"));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
  // The soft reset restores the default tabs, wrap on, blank off and backlight on. It keeps the
  // glyphs, now including glyph 5 from the fill.
  for (const char* setting : {"tabs=9,17,25,33", "wrap=1", "blank=0", "glyphs=1,2,3,4,5", "backlight=1"})
    EXPECT_TRUE(board_wait_panel(board, setting, 1000)) << setting << ": " << board_panel_state(board);
}

TEST_F(DispBoard, ContinuousRunExitsWithOneOnlyAfterEscape) {
  struct Case {
    const char* what;
    const char* key;  // pressed during the sweep, or none
    int code;
  };
  // Only escape during the sweep gives exit code 1; no key and another key both give 0.
  for (const Case& c : {Case{"no key", nullptr, 0}, Case{"escape", "ESC", 1}, Case{"other key", "x", 0}}) {
    Program p;
    ASSERT_TRUE(program_start(p, {"./om_disp", "-c"}, Console::panel));
    ASSERT_TRUE(board_wait_text(board, 8, "Press a key to continue display test...")) << c.what;
    if (c.key) {
      ASSERT_TRUE(board_press(board, c.key));
    }
    // Every later wait times out, so the key stays the last one read.
    ExitStatus s = program_wait(p);
    EXPECT_TRUE(s.exited) << c.what;
    EXPECT_EQ(s.code, c.code) << c.what;
    // The soft reset cleared the screen: the next run draws its own prompt.
    ASSERT_TRUE(board_wait_gone(board, 8, "Press a key")) << c.what;
  }
}

TEST_F(DispBoard, TerminalModeKeepsTheStartLineOffThePanel) {
  Program p;
  // The shell sends stdout to a file, so anything printed there can be told apart from what
  // reaches the panel.
  ASSERT_TRUE(program_start(p, {"/bin/sh", "-c", "./om_disp -t -c > /tmp/disp.out"}, Console::terminal));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
  std::ifstream in("/tmp/disp.out");
  std::stringstream file;
  file << in.rdbuf();
  // stdout gets only the start line; the phase lines and the end line go to the board's console.
  EXPECT_EQ(file.str(), "Start: Display Test\n");
  // The program may end before the board has read all it wrote.
  ASSERT_TRUE(board_wait_text(board, 0, "End: Display Test")) << board_screen_dump(board);
  std::string bytes;
  ASSERT_TRUE(board_panel_bytes(board, bytes));
  EXPECT_EQ(bytes.find("Start: Display Test"), std::string::npos);
  EXPECT_EQ(bytes.find("\x1b[c"), std::string::npos);  // no type query in terminal mode
  // rfind at 0 tests that the panel bytes begin with the attribute screen.
  EXPECT_EQ(bytes.rfind(disp_attribute_screen(), 0), 0u);
  std::size_t at = 0;
  for (const char* line : {"Screen Blank Test...\n", "Screen Fill Test...\n", "Tab Test...\n",
                           "Soft Reset Test...\n", "End: Display Test\n"}) {
    // Each search starts at the previous hit, so the phase lines must appear in this order.
    at = bytes.find(line, at);
    EXPECT_NE(at, std::string::npos) << line;
  }
  EXPECT_NE(bytes.find("\x1b[4;22f 2"), std::string::npos);
  EXPECT_NE(bytes.find("\x1b[4;21f 0"), std::string::npos);
}

TEST_F(DispBoard, UnansweredTypeQueryEndsAtTheFirstKey) {
  // With the board's answer to the type query turned off, the program writes its 3 query bytes and
  // then waits.
  ASSERT_TRUE(board_panel_line(board, "ident off")) << board.error;
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_disp", "-c"}, Console::panel));
  ASSERT_TRUE(board_wait_panel(board, "written=3")) << board.error;  // the query, unanswered
  ASSERT_TRUE(board_press(board, "x"));
  ASSERT_TRUE(board_wait_text(board, 8, "Press a key to continue display test...")) << board_screen_dump(board);
  // The same type line is logged as when the query is answered.
  EXPECT_TRUE(board_wait_syslog(board, "Disptype=42 0"));
  ExitStatus s = program_wait(p);
  EXPECT_EQ(s.code, 0);
}

TEST_F(DispBoard, DataModuleThatCannotBeAttachedEndsWithStatusZero) {
  // The shared helper checks both terminal mode and the panel, expecting the error to be reported
  // and status 0.
  frontpanelboard::expect_data_module_failure(board, "./om_disp");
}

}  // namespace
