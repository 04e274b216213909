// om_cpureset on a simulated controller: the reset device it writes, the
// answers that skip it, and a board without the device.
#include <gtest/gtest.h>

#include <string>

#include "board_fixture.h"

using namespace boardclient;

namespace {

using CpuresetBoard = boardclient::BoardTest;

#if !defined(CPURESET_NO_DEVICE)

// With -c the program answers KEY_YES itself, so it needs no key. It runs straight through to the
// reset and then to the terminal "Done:" line. The blank line in the expected output comes from
// the puts("") that terminal mode prints after the pulse.
TEST_F(CpuresetBoard, ContinuousResetsWithoutAsking) {
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_cpureset", "-t", "-c"}, Console::terminal));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited && s.code == 0);
  EXPECT_EQ(p.output,
            "Start: CPURESET Test\nPress Y to perform CPURESET\nAny other key to exit\n"
            "Initiating CPURESET...\n\nDone: CPURESET completed...\n");
  std::string written;
  ASSERT_TRUE(board_file_read(board, "cpureset", written)) << board.error;
  // The device receives three single-byte writes: 0, 1, 0. The length 3 is given explicitly
  // because a C string literal would stop at the first zero byte.
  EXPECT_EQ(written, std::string("\0\1\0", 3));
}

TEST_F(CpuresetBoard, AnswersOnThePanel) {
  struct Case {
    const char* key;
    bool resets;
  };
  // "n" and "ESC" are declined before anything is written. "YES" (the panel key) and "*" both
  // confirm.
  constexpr Case cases[] = {{"n", false}, {"YES", true}, {"*", true}, {"ESC", false}};
  for (const Case& c : cases) {
    // The device file is emptied before each case, so the final read sees only that case's own
    // writes.
    ASSERT_TRUE(board_file_write(board, "cpureset", ""));
    Program p;
    ASSERT_TRUE(program_start(p, {"./om_cpureset"}, Console::panel));
    ASSERT_TRUE(board_wait_text(board, 4, "Any other key to exit")) << board_screen_dump(board);
    // Without -S the prompt names the YES key. With -S, as in SpiPanelAsksForMenu, it names MENU
    // instead.
    EXPECT_NE(board_row(board, 3).find("Press YES to perform CPURESET"), std::string::npos);
    ASSERT_TRUE(board_press(board, c.key));
    if (c.resets) {
      ASSERT_TRUE(board_wait_text(board, 8, "Initiating CPURESET...")) << c.key;
      ASSERT_TRUE(board_press(board, "a"));  // cuts the 10 s pause
      ASSERT_TRUE(board_wait_text(board, 8, "CPURESET completed...")) << c.key;
      // This second key ends the 30 s wait after "CPURESET completed...", so program_wait returns
      // promptly.
      ASSERT_TRUE(board_press(board, "a"));
    }
    ExitStatus s = program_wait(p);
    EXPECT_TRUE(s.exited && s.code == 0) << c.key;
    std::string written;
    ASSERT_TRUE(board_file_read(board, "cpureset", written));
    // A declined answer leaves the file exactly as it was emptied.
    EXPECT_EQ(written, c.resets ? std::string("\0\1\0", 3) : std::string()) << c.key;
  }
}

TEST_F(CpuresetBoard, SpiPanelAsksForMenu) {
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_cpureset", "-S"}, Console::panel));
  ASSERT_TRUE(board_wait_text(board, 3, "Press MENU to perform CPURESET")) << board_screen_dump(board);
  ASSERT_TRUE(board_press(board, "n"));
  // This test only checks the prompt; the exit status is not examined.
  program_wait(p);
}

#else

// Built with CPURESET_NO_DEVICE, the board has no reset device, so open fails with errno 2
// (ENOENT).
TEST_F(CpuresetBoard, MissingDeviceFailsWithoutCompleting) {
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_cpureset", "-t", "-c"}, Console::terminal));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited && s.code == 0);
  // The failure text follows "Initiating CPURESET..." on the next line and carries the errno in
  // decimal.
  EXPECT_NE(p.output.find("Initiating CPURESET...\nFail: Opening /dev/cpureset: 2\n"), std::string::npos) << p.output;
  // main calls test_exit right after reporting the failure, so the completion text is never
  // reached.
  EXPECT_EQ(p.output.find("completed"), std::string::npos) << p.output;
  EXPECT_TRUE(board_wait_syslog(board, "Fail: Opening /dev/cpureset: 2"));
  std::string contents;
  // The device is opened without O_CREAT, so a failed run leaves no file behind.
  EXPECT_FALSE(board_file_read(board, "cpureset", contents)) << "the test must not create the device";
}

#endif

}  // namespace
