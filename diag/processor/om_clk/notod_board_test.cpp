// om_clk's TOD sub-menu on a simulated controller without /dev/tod and
// /dev/linesync: every operation shows its open error and the menu goes on.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "board_fixture.h"

using namespace boardclient;

namespace {

using ClkNoTodBoard = boardclient::BoardTest;

TEST_F(ClkNoTodBoard, OpenErrorsAreShownAndTheMenuStays) {
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_clk"}, Console::panel));
  ASSERT_TRUE(board_wait_text(board, 4, "OS  TOD: ")) << board_screen_dump(board);
  ASSERT_TRUE(board_press(board, "9"));
  ASSERT_TRUE(board_wait_text(board, 2, "1) Get time source")) << board_screen_dump(board);

  // Keys 1 and 3 both open /dev/tod, so they expect the same text; key 4 opens /dev/linesync
  // instead.
  const std::string tod_open = "Error: tod open [" + std::to_string(ENOENT) + "]";
  struct Step {
    const char* key;
    std::string row7;
  } steps[] = {
      {"1", tod_open},
      {"3", tod_open},
      {"4", "Error: linesync open [" + std::to_string(ENOENT) + "]"},
  };
  for (const Step& s : steps) {
    // Key 5 is pressed only when an earlier error is still on row 7. Without it, the wait for key
    // 3's text would pass at once on key 1's identical leftover line.
    if (board_row(board, 7).find("Error") != std::string::npos) {
      ASSERT_TRUE(board_press(board, "5"));  // clears row 7
      ASSERT_TRUE(board_wait_gone(board, 7, "Error")) << board_screen_dump(board);
    }
    ASSERT_TRUE(board_press(board, s.key));
    ASSERT_TRUE(board_wait_text(board, 7, s.row7)) << s.key << board_screen_dump(board);
    // Row 1 still reads TOD after each error, so a failed operation leaves the program in the
    // sub-menu.
    EXPECT_EQ(board_row(board, 1).substr(4, 3), "TOD") << s.key;
  }

  // A signal request reports the same on row 3.
  ASSERT_TRUE(board_press(board, "6"));
  ASSERT_TRUE(board_wait_text(board, 1, "Request Tick Entry")) << board_screen_dump(board);
  ASSERT_TRUE(board_press(board, "A"));
  // The entry screen reports on row 3, because tod_signal_ioctl writes its own message there
  // rather than on row 7.
  ASSERT_TRUE(board_wait_text(board, 3, tod_open)) << board_screen_dump(board);
  ASSERT_TRUE(board_press(board, "B"));
  ASSERT_TRUE(board_wait_text(board, 2, "1) Get time source")) << board_screen_dump(board);

  // The first x goes back to the main menu and the second ends the program.
  ASSERT_TRUE(board_press(board, "x"));
  ASSERT_TRUE(board_wait_text(board, 1, "TOD Clock Tests")) << board_screen_dump(board);
  ASSERT_TRUE(board_press(board, "x"));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
}

}  // namespace
