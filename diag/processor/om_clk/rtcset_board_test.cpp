// om_clk on a simulated controller described with its RTC at a UTC noon in
// July and no /etc/localtime: the RTC line in UTC, then in Eastern after
// the zone change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board_fixture.h"

using namespace boardclient;

namespace {

using ClkRtcSetBoard = boardclient::BoardTest;

// The RTC part of the first clock line of a terminal-mode start, to the
// tens of minutes (the RTC runs on while the board works).
std::string rtc_line_start(Board& b) {
  Program p;
  if (!program_start(p, {"./om_clk", "-t"}, Console::terminal)) return "(no start)";
  if (!program_wait_output(p, "OS-9 TOD:")) return "(no clock line) " + p.output + board_screen_dump(b);
  std::string part = p.output.substr(p.output.find("H/W RTC: "), 22);
  program_send(p, "x");
  ExitStatus s = program_wait(p);
  return s.exited && s.code == 0 ? part : "(bad end) " + part;
}

TEST_F(ClkRtcSetBoard, RtcShowsUtcThenEasternAfterTheZoneChange) {
  EXPECT_EQ(rtc_line_start(board), "H/W RTC: 07/01/24 12:0");

  Program p;
  ASSERT_TRUE(program_start(p, {"./om_clk"}, Console::panel));
  ASSERT_TRUE(board_wait_text(board, 4, "OS  TOD: ")) << board_screen_dump(board);
  ASSERT_TRUE(board_press(board, "2"));
  ASSERT_TRUE(board_wait_text(board, 1, "Set Time Zone Entry")) << board_screen_dump(board);
  ASSERT_TRUE(board_press(board, "1"));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
  const std::vector<std::string> ro = {"mount", "-n", "-o", "remount,ro", "/"};
  const auto log = board_commands(board);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), ro);

  EXPECT_EQ(rtc_line_start(board), "H/W RTC: 07/01/24 08:0");
}

}  // namespace
