// The keypad/display worker on the board's front panel.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "stress_board_fixture.h"
#include "panel.h"
#include "panel_speed_board.h"
#include "test_support.h"

namespace {

struct StressPanelBoard : StressBoardTest {
  void SetUp() override {
    StressBoardTest::SetUp();
    // Stand-ins for the suite's restart scripts: each notes its call.
    script("/opt/tovrin/ombrisca/zir.sh", "zir");
    script("/opt/oir.sh", "oir");
    pid = start_keypad_display(0);
    ASSERT_GT(pid, 0);
    // Keys go to the panel port last written: wait for the first letter line.
    ASSERT_TRUE(board_wait_text(board, 0, std::string(40, 'A')));
  }
  static void script(const char* path, const char* name) {
    FILE* f = fopen(path, "w");
    ASSERT_NE(f, nullptr) << path;
    fprintf(f, "#!/bin/sh\necho %s \"$1\" >> /r0/restart.log\n", name);
    fclose(f);
    chmod(path, 0755);
  }
  // Waits until the worker has written text to the panel since the last
  // call; what came is kept in written.
  bool panel_output(const std::string& text) {
    return wait_for([&] {
      std::string more;
      if (!board_panel_bytes(board, more)) return false;
      written += more;
      std::size_t at = written.find(text);
      if (at == std::string::npos) return false;
      seen = written.substr(0, at + text.size());
      written.erase(0, at + text.size());
      return true;
    });
  }
  // Presses a panel key `times` times, each once the previous one was echoed.
  void keys(const char* key, const std::string& echo, int times) {
    for (int i = 0; i < times; ++i) {
      ASSERT_TRUE(board_press(board, key)) << board.error;
      ASSERT_TRUE(panel_output(echo + "\r\n")) << echo;
    }
  }
  std::string written;
  std::string seen;  // what came up to the last text waited for
  pid_t pid = -1;
};

// A panel runs at 115200 or 38400 bit/s; each case sets the speed of this
// board's panel before the worker starts.
using StressPanelSpeedBoard = StressBoardTest;

TEST_F(StressPanelSpeedBoard, ShowsItsLinesAndTakesKeysAtThePanelsSpeed) {
  for (const PanelSpeedCase& c : kPanelSpeedCases) {
    pid_t pid = -1;
    auto stop = [&] {
      if (pid <= 0) return;
      EXPECT_EQ(stop_and_wait(worker_index, pid), 2) << c.speed;
      pid = -1;
    };
    const std::string failed = panel_speed_case(board, c, [&] { pid = start_keypad_display(0); }, stop);
    EXPECT_EQ(failed, "");
    stop();
  }
}

bool has_reboot(boardclient::Board& b) {
  for (const auto& argv : boardclient::board_commands(b))
    if (!argv.empty() && argv[0].find("reboot") != std::string::npos) return true;
  return false;
}

TEST_F(StressPanelBoard, KeysAreEchoedAndQuietTimeMovesTheLetter) {
  EXPECT_EQ(counters[1].port, 6);
  EXPECT_EQ(counters[1].type_letter, 0);
  ASSERT_TRUE(board_press(board, "NEXT"));
  ASSERT_TRUE(board_wait_text(board, 0, "3 NEXT"));
  ASSERT_TRUE(board_key_bytes(board, "\x1b[1;5"));
  ASSERT_TRUE(board_wait_text(board, 0, "5 0x1b 0x5b 0x31 0x3b 0x35"));
  ASSERT_TRUE(board_wait_text(board, 0, std::string(40, 'B')));
  EXPECT_EQ(stop_and_wait(1, pid), 2);
}

TEST_F(StressPanelBoard, FourthEscapeInARowRestartsTheSuite) {
  ASSERT_NO_FATAL_FAILURE(keys("ESC", "3 ESC", 3));
  ASSERT_NO_FATAL_FAILURE(keys("NO", "3 NO", 1));  // any other key breaks the run
  ASSERT_NO_FATAL_FAILURE(keys("ESC", "3 ESC", 1));
  EXPECT_EQ(testsupport::read_file("/r0/restart.log"), "");
  EXPECT_FALSE(has_reboot(board));

  ASSERT_NO_FATAL_FAILURE(keys("ESC", "3 ESC", 3));  // four in a row now
  EXPECT_NE(seen.find("\x1b[8;1fRestarting Ombrisca"), std::string::npos) << seen;
  EXPECT_TRUE(has_reboot(board));
  EXPECT_EQ(testsupport::read_file("/r0/restart.log"), "oir restart\nzir halt\n");
  EXPECT_EQ(testsupport::read_file("/opt/zir.sh").substr(0, 9), "#!/bin/sh");
  EXPECT_EQ(stop_and_wait(1, pid), 2);
}

}  // namespace
