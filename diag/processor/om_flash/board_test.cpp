// om_flash on a board whose /opt is a 16 MiB tmpfs: files left by an
// "earlier run", the two-run power cycle, and key 1 pressed twice.
#include <signal.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "board_fixture.h"

using namespace boardclient;

namespace {

using FlashBoard = boardclient::BoardTest;

// This is the file om_flash writes and verifies. The tests create it or check that it is gone
// directly.
constexpr const char* kFile = "/opt/flash.tst";

// n blocks, each holding the bytes 0 to 255 in order, which is the pattern flash_verify expects.
// blocks(512) is the whole 131072-byte file.
std::string blocks(int n) {
  std::string s;
  for (int b = 0; b < n; ++b)
    for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
  return s;
}

void put_file(const std::string& content) {
  std::FILE* f = std::fopen(kFile, "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(content.data(), 1, content.size(), f), content.size());
  std::fclose(f);
}

// Total and free space are worked out as main does: block size times the total and free block
// counts.
std::string figures() {
  struct statvfs v{};
  if (statvfs("/opt", &v) != 0) return "no /opt";
  const long long block = static_cast<long long>(v.f_bsize);
  return "Total FLASH: " + std::to_string(static_cast<long long>(v.f_blocks) * block) +
         "\nFree FLASH:  " + std::to_string(static_cast<long long>(v.f_bfree) * block) + "\n";
}

// True when any syslog record on the board contains the text.
bool logged(Board& board, std::string_view text) {
  for (const std::string& r : board_syslog(board))
    if (r.find(text) != std::string::npos) return true;
  return false;
}

TEST_F(FlashBoard, VerdictOnAFileLeftByAnEarlierRun) {
  std::string error_at_300 = blocks(512);
  // Offset 76817 is byte 17 of block 300, so verify passes 300 blocks and returns error on that
  // one.
  error_at_300[300 * 256 + 17] = 'x';
  struct Case {
    const char* what;
    const std::string* content;  // null: no file
    const char* verdict;         // null: none
  };
  const std::string match = blocks(512), shorter = blocks(200);
  // With no file there is no verdict line. 200 blocks give shorter, because the read of block 200
  // finds the end of the file.
  const Case cases[] = {
      {"no file", nullptr, nullptr},
      {"intact", &match, "Pass: Flash Test File MATCH"},
      {"block 300 differs", &error_at_300, "Fail: Flash Test File ERROR"},
      {"200 full blocks", &shorter, "Fail: Flash Test File SHORT"},
  };
  for (const Case& c : cases) {
    if (c.content != nullptr) put_file(*c.content);
    // figures() is read after put_file. om_flash calls statvfs before it deletes the file, so both
    // see the same free space.
    const std::string expected = "Start: FLASH Test\n" + figures() +
                                 (c.verdict ? std::string(c.verdict) + "\n" : "") +
                                 "Press 1 to perform flash file test, any other to exit.\nEnd: FLASH Test\n";
    Program p;
    // Its own argument scan: either case of the letters works.
    ASSERT_TRUE(program_start(p, {"./om_flash", "-T", "-C"}, Console::terminal));
    ExitStatus s = program_wait(p);
    EXPECT_TRUE(s.exited) << c.what;
    EXPECT_EQ(s.code, 0) << c.what;
    EXPECT_EQ(p.output, expected) << c.what;
    // A verdict is logged only when a file was there to verify.
    if (c.verdict) {
      EXPECT_TRUE(logged(board, c.verdict)) << c.what;
    }
    EXPECT_NE(access(kFile, F_OK), 0) << c.what << ": the file is always deleted";
  }
}

// Key 1 creates the file. The SIGKILL lands during the key wait, so the delete at the end of main
// never runs and the file is left for the second run to verify.
TEST_F(FlashBoard, PowerCycleBetweenTwoRunsGivesMatch) {
  Program first;
  ASSERT_TRUE(program_start(first, {"./om_flash"}, Console::panel));
  ASSERT_TRUE(board_wait_text(board, 8, "Press a key to continue")) << board_screen_dump(board);
  // Column 14 of the title is index 13 of the row string.
  EXPECT_EQ(board_row(board, 1).substr(13, 10), "FLASH Test") << board_screen_dump(board);
  EXPECT_EQ(board_row(board, 6).rfind("1) Flash Write Test", 0), 0u) << board_screen_dump(board);
  ASSERT_TRUE(board_press(board, "1"));
  ASSERT_TRUE(board_wait_text(board, 8, "Ready to cycle power...")) << board_screen_dump(board);
  // The READY word goes to column 30, which is index 29.
  EXPECT_EQ(board_row(board, 6).substr(29, 5), "READY") << board_screen_dump(board);
  // The power goes off while the program waits for a key.
  ASSERT_EQ(kill(first.pid, SIGKILL), 0);
  program_wait(first);
  ASSERT_EQ(access(kFile, F_OK), 0);

  Program second;
  // With -c the second run ends without a key press.
  ASSERT_TRUE(program_start(second, {"./om_flash", "-c"}, Console::panel));
  ASSERT_TRUE(board_wait_text(board, 6, "MATCH")) << board_screen_dump(board);
  ExitStatus s = program_wait(second);
  EXPECT_TRUE(s.exited);
  EXPECT_TRUE(logged(board, "Pass: Flash Test File MATCH"));
  EXPECT_NE(access(kFile, F_OK), 0);
}

// The second 1 finds created true, so the program shows "already exists" instead of writing again.
// "x" ends the loop, and created then deletes the file.
TEST_F(FlashBoard, SecondPressFindsTheFileAndAnyOtherKeyDeletesIt) {
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_flash"}, Console::panel));
  ASSERT_TRUE(board_wait_text(board, 8, "Press a key to continue")) << board_screen_dump(board);
  ASSERT_TRUE(board_press(board, "1"));
  ASSERT_TRUE(board_wait_text(board, 8, "Ready to cycle power...")) << board_screen_dump(board);
  ASSERT_TRUE(board_press(board, "1"));
  ASSERT_TRUE(board_wait_text(board, 8, "Flash test file already exists")) << board_screen_dump(board);
  ASSERT_TRUE(board_press(board, "x"));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
  EXPECT_NE(access(kFile, F_OK), 0);
}

// The key wait after the file is written returns something other than 1 in continuous mode, so the
// loop ends and the new file is deleted.
TEST_F(FlashBoard, ContinuousRunDeletesItsFreshFileAtTheNextWait) {
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_flash", "-c", "-t"}, Console::terminal));
  ASSERT_TRUE(program_send(p, "1"));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_NE(p.output.find("Creating flash test file...\nFlash Test File READY\nReady to cycle power\n"
                          "End: FLASH Test\n"),
            std::string::npos)
      << p.output;
  EXPECT_NE(access(kFile, F_OK), 0);
}

}  // namespace
