// om_eprom on a simulated controller whose /dev/u-boot holds an image that
// each test writes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "board_fixture.h"

using namespace boardclient;

namespace {

// Builds a device image from the given text, a terminator, a boot command string and another
// terminator, so the text ends at the first zero byte.
std::string image(std::string_view text) {
  std::string s(text);
  s += '\0';
  s += "bootcmd=run flash_self";
  s += '\0';
  return s;
}

// The checksum line of a device that reads `content` on every open.
std::string checksum_line(const std::string& content) {
  // Sums bytes modulo 65536 up to and including the first zero byte. The zero adds nothing, so
  // only the bytes before it count.
  std::uint16_t sum = 0;
  for (char c : content) {
    sum = static_cast<std::uint16_t>(sum + static_cast<unsigned char>(c));
    if (c == '\0') break;
  }
  char line[64];
  std::snprintf(line, sizeof line, "Boot-ROM Checksum: %04x", unsigned{sum});
  return line;
}

using EpromBoard = boardclient::BoardTest;

TEST_F(EpromBoard, KnownImageOnThePanel) {
  const std::string rom = image("U-Boot 2011.12 (ATC controller) \xfe\xff\xfe\xff");
  ASSERT_TRUE(board_file_write(board, "u-boot", rom)) << board.error;
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_eprom"}, Console::panel));
  ASSERT_TRUE(board_wait_text(board, 8, "Press a key to continue")) << board_screen_dump(board);
  EXPECT_EQ(board_row(board, 1).substr(11, 13), "Boot ROM Test") << board_screen_dump(board);
  // The checksum comes from checksum_line over the same image and is matched at the start of row
  // 3.
  EXPECT_EQ(board_row(board, 3).rfind(checksum_line(rom), 0), 0u) << board_screen_dump(board);
  EXPECT_EQ(board_row(board, 4).rfind("u-boot verify PASS", 0), 0u) << board_screen_dump(board);
  // After the pass the program waits for a key on the panel.
  EXPECT_TRUE(program_running(p));
  ASSERT_TRUE(board_press(board, "a"));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
  // The boot ROM test logs nothing.
  for (const std::string& record : board_syslog(board))
    EXPECT_EQ(record.find("Boot"), std::string::npos) << record;
}

TEST_F(EpromBoard, TerminalModeLines) {
  struct Case {
    const char* what;
    std::string content;
    std::string checksum;
    // Cases that name no verdict expect a pass.
    std::string verdict = "u-boot verify PASS";
  };
  const std::string rom = image("U-Boot");
  const Case cases[] = {
      {"image", rom, checksum_line(rom)},
      {"first byte zero", image(""), "Boot-ROM Checksum: 0000"},
      {"empty device: nothing read, no pass", "", "Boot-ROM Checksum: 0000", "u-boot verify FAIL 0 0 0"},
      {"sum wraps", std::string(300, '\xff'), "Boot-ROM Checksum: 2ad4"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(board_file_write(board, "u-boot", c.content)) << board.error;
    Program p;
    ASSERT_TRUE(program_start(p, {"./om_eprom", "-t"}, Console::terminal));
    ExitStatus s = program_wait(p);
    EXPECT_TRUE(s.exited) << c.what;
    EXPECT_EQ(s.code, 0) << c.what;
    EXPECT_EQ(p.output, "Start: Boot ROM Test\nCalculating Checksum...\n" + c.checksum + "\n" + c.verdict +
                            "\nEnd: Boot ROM Test\n")
        << c.what;
  }
}

TEST_F(EpromBoard, ContinuousModeExitCodes) {
  struct Case {
    const char* key;  // null: no key, the 512 ms wait runs out
    int code;
  };
  // ESC ends with exit code 1; another key or the time-out ends with 0.
  constexpr Case cases[] = {{"ESC", 1}, {"a", 0}, {nullptr, 0}};
  ASSERT_TRUE(board_file_write(board, "u-boot", image("U-Boot"))) << board.error;
  for (const Case& c : cases) {
    Program p;
    ASSERT_TRUE(program_start(p, {"./om_eprom", "-c"}, Console::panel));
    if (c.key != nullptr) {
      ASSERT_TRUE(board_press(board, c.key));
    }
    ExitStatus s = program_wait(p);
    EXPECT_TRUE(s.exited) << (c.key ? c.key : "time-out");
    EXPECT_EQ(s.code, c.code) << (c.key ? c.key : "time-out");
    // The verify line is shown in every case, whichever way the program ends.
    EXPECT_TRUE(board_wait_text(board, 4, "u-boot verify PASS")) << board_screen_dump(board);
  }
}

}  // namespace
