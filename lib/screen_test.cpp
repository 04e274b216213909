// Screen output: the exact bytes each call writes to descriptor 1.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "om/screen.h"
#include "om/options.h"
#include "test_support.h"

namespace {

// These are the runs of blanks the row writer pads a text with to cover the rest of its row.
std::string blanks(std::size_t n) { return std::string(n, ' '); }

// Each case pairs one drawing call with the exact bytes it must leave on standard output, nothing
// more.
struct ScreenCase {
  const char* what;
  std::function<void()> draw;
  std::string bytes;
};

const std::vector<ScreenCase>& screen_cases() {
  // The vector is built once on the first call. In its first case, 'Pass: ok' takes 8 of the 40
  // columns, so 32 blanks follow and the cursor returns to column 9, just after the text.
  static const std::vector<ScreenCase> cases{
      {"result line on row 8, no clear: the rest of the row blanked, the cursor after the text",
       [] { scr_print_at(0, 1, 8, "Pass: ok"); }, "\x1b[8;1fPass: ok" + blanks(32) + "\x1b[8;9f"},
      {"title with clear", [] { scr_print_at(1, 12, 1, "Title"); }, "\x1b[2J\x1b[1;12fTitle"},
      {"row comes first", [] { scr_goto(40, 8); }, "\x1b[8;40f"},
      {"largest position fits", [] { scr_goto(255, 255); }, "\x1b[255;255f"},
      {"null text writes nothing", [] { scr_puts(nullptr); }, ""},
      {"null text still positions", [] { scr_print_at(0, 3, 2, nullptr); }, "\x1b[2;3f"},
      {"text as given", [] { scr_puts("Testing..."); }, "Testing..."},
      {"one byte only", [] { scr_putc("xyz"); }, "x"},
      {"clear moves nothing", [] { scr_clear(); }, "\x1b[2J"},
      {"a shown line on the panel", [] { scr_show(3, 8, "Pass: x"); }, "\x1b[8;3fPass: x"},
      {"a shown line in terminal mode",
       [] {
         // opt_terminal is set inside draw. fflush is needed because puts goes through stdio's
         // buffer, while the screen calls write to descriptor 1 directly.
         opt_terminal = 1;
         scr_show(3, 8, "Pass: x");
         std::fflush(stdout);
       },
       "Pass: x\n"},
  };
  return cases;
}

TEST(Screen, BytesOnAPipe) {
  for (const auto& c : screen_cases()) {
    SCOPED_TRACE(c.what);
    // Each case runs through run_child and is judged only on what it wrote to standard output.
    testsupport::ChildResult r = testsupport::run_child(c.draw);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.out, c.bytes);
  }
}

// The row writer: a text never runs past the last column, where the panel
// would wrap it and, on the last row, scroll every row up.
TEST(Screen, RowTextsStayOnTheirRows) {
  // This text is exactly 40 characters, the row width, so nothing is blanked and no cursor move
  // follows.
  static const std::string k40 = "Pass: twenty chars.. and twenty more....";
  // This text is 38 characters. With five trailing blanks it is 43 long but still fits on one row,
  // so only two of those blanks are written.
  static const std::string k38 = "Pass: thirty-eight characters in all..";
  // Fifty characters with no blank force the break at column 40.
  static const std::string k50(50, 'x');
  static const std::string k90 =
      "Fail: a text that needs three rows of the panel to be read whole, every word of it /dev/sp8";
  struct Case {
    const char* what;
    std::function<void()> draw;
    std::string bytes;
  };
  // At column 30 the room is 40 − 30 + 1 = 11 columns. 'READY to cycle' is 14 long, so it breaks
  // at the blank at offset 8 and 'READY to' gets 3 blanks. Started on row 7, the three-row text
  // would pass row 8, so it starts on row 6 instead.
  const Case cases[] = {
      {"shorter than the row, not the status row: as it stands", [] { scr_print_at(0, 1, 3, "Port:"); },
       "\x1b[3;1fPort:"},
      {"a field further along the status row: as it stands", [] { scr_print_at(0, 21, 8, "Done"); },
       "\x1b[8;21fDone"},
      {"as long as the row: nothing to blank", [] { scr_print_at(0, 1, 8, k40.c_str()); }, "\x1b[8;1f" + k40},
      {"longer than the row: broken at its last blank within the row, the first part on the row above",
       [] { scr_print_at(0, 1, 8, "Pass: Port Loopback Test Complete: /dev/sp1"); },
       "\x1b[7;1fPass: Port Loopback Test Complete:" + blanks(6) + "\x1b[8;1f/dev/sp1" + blanks(32) +
           "\x1b[8;9f"},
      {"above the status row: goes on below, at its column, as the panel would wrap it",
       [] { scr_print_at(0, 30, 5, "READY to cycle"); },
       "\x1b[5;30fREADY to" + blanks(3) + "\x1b[6;30fcycle" + blanks(6) + "\x1b[6;35f"},
      {"on row 7 with three rows to fill: moved up to end on the status row",
       [] { scr_print_at(0, 30, 7, "READY to cycle the power"); },
       "\x1b[6;30fREADY to" + blanks(3) + "\x1b[7;30fcycle the" + blanks(2) + "\x1b[8;30fpower" + blanks(6) +
           "\x1b[8;35f"},
      {"no blank to break at: cut at the row's end", [] { scr_print_at(0, 1, 8, k50.c_str()); },
       "\x1b[7;1f" + k50.substr(0, 40) + "\x1b[8;1f" + k50.substr(40) + blanks(30) + "\x1b[8;11f"},
      {"three rows, ending on its own", [] { scr_print_at(0, 1, 8, k90.c_str()); },
       "\x1b[6;1fFail: a text that needs three rows of" + blanks(3) +
           "\x1b[7;1fthe panel to be read whole, every word" + blanks(2) + "\x1b[8;1fof it /dev/sp8" +
           blanks(26) + "\x1b[8;15f"},
      {"too long on the first row: continues below it",
       [] { scr_print_at(1, 1, 1, "Port Loopback Test of the whole port table here"); },
       "\x1b[2J\x1b[1;1fPort Loopback Test of the whole port" + blanks(4) + "\x1b[2;1ftable here" +
           blanks(30) + "\x1b[2;11f"},
      {"trailing blanks never push a text onto another row",
       [] { scr_print_at(0, 1, 8, (k38 + blanks(5)).c_str()); }, "\x1b[8;1f" + k38 + blanks(2)},
      {"a line end would scroll the last row: dropped",
       [] { scr_print_at(0, 1, 8, "Fail: Messages Differ        \n"); },
       "\x1b[8;1fFail: Messages Differ        " + blanks(11) + "\x1b[8;30f"},
      {"a text with escape sequences goes out as it stands",
       [] { scr_print_at(0, 1, 8, "Sound \x1b[24hB\x1b[24lell"); }, "\x1b[8;1fSound \x1b[24hB\x1b[24lell"},
      {"after a clear the status row needs no blanking", [] { scr_print_at(1, 1, 8, "Mounting NFS and.."); },
       "\x1b[2J\x1b[8;1fMounting NFS and.."},
      {"an empty text blanks the status row", [] { scr_print_at(0, 1, 8, ""); },
       "\x1b[8;1f" + blanks(40) + "\x1b[8;1f"},
      {"a progress text on the panel covers the one before",
       [] { scr_progress("Receiving.../dev/sp1   "); },
       "\x1b[8;1fReceiving.../dev/sp1   " + blanks(17) + "\x1b[8;24f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::ChildResult r = testsupport::run_child(c.draw);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.out, c.bytes);
  }
}

TEST(Screen, BytesOnAPanelPty) {
  std::string got;
  // The drawing's output goes to a pty, and the second function reads the master side until the
  // '#end' marker arrives; 60000 bounds that wait.
  testsupport::run_child_on_pty(
      [] {
        scr_print_at(1, 12, 1, "Title");
        scr_print_at(0, 1, 8, "Fail: x");
        scr_putc("!");
        scr_puts("#end");
      },
      [&](int master) { got = testsupport::read_until(master, "#end", 60000); });
  // 'Fail: x' is 7 columns, so 33 blanks follow and the cursor goes back to column 8, where
  // scr_putc's '!' lands right after the text.
  EXPECT_EQ(got, "\x1b[2J\x1b[1;12fTitle\x1b[8;1fFail: x" + blanks(33) + "\x1b[8;8f!#end");
}

}  // namespace
