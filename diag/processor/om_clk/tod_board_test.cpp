// om_clk's TOD sub-menu on the default simulated controller: every /dev/tod
// request, the failures, and the line-frequency check.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "board_fixture.h"

using namespace boardclient;

namespace {

std::vector<std::string> tod_requests(Board& b) {
  std::vector<std::string> out;
  for (const std::string& l : board_requests(b))
    if (l.find("/dev/tod") != std::string::npos) out.push_back(l);
  return out;
}

struct ClkTodBoard : boardclient::BoardTest {
  Program p;

  // om_clk on the panel, in its TOD sub-menu.
  void open_tod_menu() {
    ASSERT_TRUE(program_start(p, {"./om_clk"}, Console::panel));
    ASSERT_TRUE(board_wait_text(board, 4, "OS  TOD: ")) << board_screen_dump(board);
    ASSERT_TRUE(board_press(board, "9"));
    ASSERT_TRUE(board_wait_text(board, 2, "1) Get time source")) << board_screen_dump(board);
    ASSERT_EQ(board_row(board, 1).substr(4, 3), "TOD") << board_screen_dump(board);
  }

  // Key 5 clears row 7 and does nothing else: what a key then shows is new.
  // (Only when there is something to clear: the next key must wait for the
  // screen this one causes.)
  void clear_row7() {
    if (board_row(board, 7) == std::string(40, ' ')) return;
    ASSERT_TRUE(board_press(board, "5"));
    ASSERT_TRUE(board_wait_text(board, 7, std::string(40, ' '))) << board_screen_dump(board);
  }

  void leave() {
    ASSERT_TRUE(board_press(board, "x"));  // out of the TOD menu
    ASSERT_TRUE(board_wait_text(board, 1, "TOD Clock Tests")) << board_screen_dump(board);
    ASSERT_TRUE(board_press(board, "x"));  // out of the program
    ExitStatus s = program_wait(p);
    EXPECT_TRUE(s.exited);
    EXPECT_EQ(s.code, 0);
  }
};

TEST_F(ClkTodBoard, EveryRequestWithItsLogAndRow7) {
  ASSERT_NO_FATAL_FAILURE(open_tod_menu());
  struct Step {
    const char* what;
    const char* tod;             // a tod line first, or null
    std::vector<std::string> keys;
    const char* wait_row_text;   // on row, after the keys
    int row;
  } steps[] = {
      {"source 1", "source 1", {"1"}, "source [realtime]", 7},
      {"source 7", "source 7", {"1"}, "source [7]", 7},
      {"frequency", nullptr, {"3"}, "frequency [60]", 7},
      {"a failing request", "fail 0x20005402 5", {"1"}, "Error: tod ioctl [5]", 7},
  };
  for (const Step& s : steps) {
    ASSERT_NO_FATAL_FAILURE(clear_row7()) << s.what;
    if (s.tod) {
      ASSERT_TRUE(board_tod(board, s.tod)) << s.what << ": " << board.error;
    }
    for (const std::string& k : s.keys) ASSERT_TRUE(board_press(board, k)) << s.what;
    ASSERT_TRUE(board_wait_text(board, s.row, s.wait_row_text)) << s.what << board_screen_dump(board);
    EXPECT_EQ(board_row(board, 1).substr(4, 3), "TOD") << s.what << ": the menu stays";
  }
  ASSERT_TRUE(board_tod(board, "fail 0x20005402 0")) << board.error;

  // The source menu: keys 1, 2 and 3 set sources 0, 1 and 2; each shows the new source.
  ASSERT_TRUE(board_press(board, "2"));
  ASSERT_TRUE(board_wait_text(board, 1, "Set Time Source")) << board_screen_dump(board);
  const char* names[] = {"source [linesync]", "source [realtime]", "source [crystal]"};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(board_press(board, std::to_string(i + 1)));
    ASSERT_TRUE(board_wait_text(board, 7, names[i])) << board_screen_dump(board);
  }
  ASSERT_TRUE(board_press(board, "x"));
  ASSERT_TRUE(board_wait_text(board, 2, "1) Get time source")) << board_screen_dump(board);

  // Keys 6 to 9: each request with signal 25 typed as 1, 2, 5.
  struct Signal {
    const char* key;
    const char* title;
    std::uint32_t request;
  } signals[] = {
      {"6", "Request Tick Entry", 0x80045404},
      {"7", "Cancel Tick Entry", 0x20005405},
      {"8", "Request OnChange Entry", 0x80045406},
      {"9", "Cancel OnChange Entry", 0x20005407},
  };
  for (const Signal& sig : signals) {
    ASSERT_TRUE(board_press(board, sig.key));
    ASSERT_TRUE(board_wait_text(board, 1, sig.title)) << board_screen_dump(board);
    ASSERT_TRUE(board_wait_text(board, 4, "00")) << board_screen_dump(board);
    // The two-digit text fills from the right: 00, 01, 12, 25.
    for (auto [key, text] : {std::pair{"1", "01"}, std::pair{"2", "12"}, std::pair{"5", "25"}}) {
      ASSERT_TRUE(board_press(board, key));
      ASSERT_TRUE(board_wait_text(board, 4, text)) << board_screen_dump(board);
    }
    ASSERT_TRUE(board_press(board, "A"));
    ASSERT_TRUE(board_wait_text(board, 3, "Pass: Signal set")) << sig.title << board_screen_dump(board);
    ASSERT_TRUE(board_press(board, "B"));
    ASSERT_TRUE(board_wait_text(board, 2, "1) Get time source")) << board_screen_dump(board);
  }

  const std::vector<std::string> expected = {
      "ioctl /dev/tod 0x80045401 0",  "ioctl /dev/tod 0x80045401 1",  "ioctl /dev/tod 0x80045401 2",
      "ioctl /dev/tod 0x80045404 25", "ioctl /dev/tod 0x20005405 25", "ioctl /dev/tod 0x80045406 25",
      "ioctl /dev/tod 0x20005407 25",
  };
  EXPECT_EQ(tod_requests(board), expected);
  ASSERT_NO_FATAL_FAILURE(leave());
}

TEST_F(ClkTodBoard, ClockAccuracyOnlyClearsRow7) {
  ASSERT_NO_FATAL_FAILURE(open_tod_menu());
  ASSERT_TRUE(board_press(board, "3"));
  ASSERT_TRUE(board_wait_text(board, 7, "frequency [60]")) << board_screen_dump(board);
  std::vector<std::string> before = board_screen(board);
  ASSERT_NO_FATAL_FAILURE(clear_row7());
  std::vector<std::string> after = board_screen(board);
  ASSERT_EQ(before.size(), after.size());
  for (std::size_t r = 0; r < after.size(); ++r) {
    if (r != 6) {
      EXPECT_EQ(after[r], before[r]) << "row " << r + 1;
    }
  }
  EXPECT_TRUE(tod_requests(board).empty());
  ASSERT_NO_FATAL_FAILURE(leave());
}

TEST_F(ClkTodBoard, LineFrequencyPassesAtSixtyHertzAndAShortFileIsAReadError) {
  ASSERT_NO_FATAL_FAILURE(open_tod_menu());
  ASSERT_TRUE(board_press(board, "4"));
  ASSERT_TRUE(board_wait_text(board, 7, "working...")) << board_screen_dump(board);
  ASSERT_TRUE(board_wait_text(board, 7, "Pass: line frequency [60.000000]")) << board_screen_dump(board);

  // Six bytes: the second read gets two, which is no count.
  ASSERT_TRUE(board_file_write(board, "linesync", std::string("\0\0\x03\xe8\0\0", 6))) << board.error;
  ASSERT_TRUE(board_press(board, "4"));
  ASSERT_TRUE(board_wait_text(board, 7, "Error: linesync read")) << board_screen_dump(board);
  EXPECT_EQ(board_row(board, 1).substr(4, 3), "TOD");
  ASSERT_NO_FATAL_FAILURE(leave());
}

}  // namespace
