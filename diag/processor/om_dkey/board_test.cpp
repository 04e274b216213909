// om_dkey on a board whose eth0 has no address: the pattern test, the
// editor, the show screen and installing the key's settings.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dkey_board.h"
#include "om/nethelp.h"

namespace {

using namespace dkeytest;
using DkeyBoard = boardclient::BoardTest;

// When the file is missing, the stream fails and the result is an empty string; the last test
// relies on this for /r0/intf.
std::string read_all(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A fatal assertion in this helper returns only from the helper, so the calling test keeps
// running.
void start_on_menu(Board& board, Program& p) {
  ASSERT_TRUE(program_start(p, {"./om_dkey"}, Console::panel));
  ASSERT_TRUE(board_wait_text(board, 8, "Enter Selection:")) << board_screen_dump(board);
}

void press_and_wait(Board& board, const char* key, int row, std::string_view text) {
  ASSERT_TRUE(board_press(board, key)) << board.error;
  // The wait is given explicitly, longer than a single screen update, because the pattern test
  // reads the whole key first.
  ASSERT_TRUE(board_wait_text(board, row, text, 20000)) << "after " << key << "\n" << board_screen_dump(board);
}

void leave(Board& board, Program& p) {
  // From the main menu, q ends the program with exit code 0.
  ASSERT_TRUE(board_press(board, "q"));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
}

TEST_F(DkeyBoard, PatternTestFollowsTheKeyItsContentsAndTheScrollKeys) {
  ASSERT_TRUE(board_file_write(board, "datakey", pattern_key()));
  Program p;
  start_on_menu(board, p);
  press_and_wait(board, "1", 8, "Datakey matches test pattern.");
  // rfind at position 0 tests whether the row starts with the text, whatever follows on it.
  EXPECT_EQ(board_row(board, 2).rfind("Key Status: Inserted", 0), 0u) << board_screen_dump(board);
  // The dump row is padded to the full 40 columns, so the trailing blanks are part of the match.
  EXPECT_TRUE(board_wait_text(board, 4, "  00/ff 7f be db e4 ed c6 87 ........   ")) << board_screen_dump(board);
  EXPECT_TRUE(board_wait_syslog(board, "Pass: Datakey test pattern match."));

  // A key that delivers only 16 bytes must not pass on the earlier read's bytes.
  std::string cut = pattern_key().substr(0, 16);
  // Only the first 16 bytes are written. A pass here would mean bytes from the earlier full read
  // were reused.
  ASSERT_TRUE(board_file_write(board, "datakey", cut));
  // DOWN moves the offset from 0 to 8 and reruns the test, so the verdict below comes from the cut
  // key.
  press_and_wait(board, "DOWN", 4, "  08/");
  EXPECT_EQ(board_row(board, 8).rfind("Datakey fails test pattern match.", 0), 0u) << board_screen_dump(board);
  EXPECT_TRUE(board_wait_syslog(board, "Fail: Datakey fails test pattern match."));

  // Down twelve times in all: the offset stops at 96, bytes 96-127 on rows 4-7.
  ASSERT_TRUE(board_file_write(board, "datakey", pattern_key()));
  // These eleven presses (offsets 16, 24, … 96) plus the one above make twelve. For offset 96 the
  // label is "  60/".
  for (unsigned offset = 16; offset <= 96; offset += 8) {
    char label[8];
    std::snprintf(label, sizeof label, "  %02x/", offset);
    press_and_wait(board, "DOWN", 4, label);
  }
  // Four rows of 8 bytes each start at 0x60, 0x68, 0x70 and 0x78, which covers bytes 96 to 127.
  EXPECT_TRUE(board_wait_text(board, 4, "  60/9f 1c 99 94 9b b2 d9 18")) << board_screen_dump(board);
  EXPECT_TRUE(board_wait_text(board, 7, "  78/87 04 81 8c 93 a2 c1 00 ........")) << board_screen_dump(board);
  // One press more: the offset stays at 96.
  ASSERT_TRUE(board_press(board, "DOWN"));

  // One differing byte.
  std::string one_off = pattern_key();
  // Byte 100 is the fifth byte of the row labelled 60. Its hex shows 41, and its text column shows
  // A where the others show dots.
  one_off[100] = 'A';
  ASSERT_TRUE(board_file_write(board, "datakey", one_off));
  // UP brings the offset to 0x58, so the row labelled 60 moves to row 5.
  press_and_wait(board, "UP", 4, "  58/");
  EXPECT_EQ(board_row(board, 8).rfind("Datakey fails test pattern match.", 0), 0u) << board_screen_dump(board);
  EXPECT_TRUE(board_wait_text(board, 5, "  60/9f 1c 99 94 41 b2 d9 18 ....A...")) << board_screen_dump(board);

  // Removed: the dump goes, and reinserted the test starts over at offset 0.
  ASSERT_TRUE(board_file_write(board, "datakeypresent", std::string(1, '\0')));
  ASSERT_TRUE(board_wait_text(board, 2, "Key Status: Not Inserted")) << board_screen_dump(board);
  ASSERT_TRUE(board_wait_text(board, 8, "Looking for Datakey...")) << board_screen_dump(board);
  for (int row = 4; row <= 7; ++row)
    EXPECT_TRUE(board_wait_text(board, row, std::string(40, ' '))) << row << "\n" << board_screen_dump(board);
  // The contents are written before the presence byte, so the key is already complete when it
  // reads as inserted.
  ASSERT_TRUE(board_file_write(board, "datakey", pattern_key()));
  ASSERT_TRUE(board_file_write(board, "datakeypresent", std::string(1, '\1')));
  ASSERT_TRUE(board_wait_text(board, 8, "Datakey matches test pattern.")) << board_screen_dump(board);
  EXPECT_EQ(board_row(board, 2).rfind("Key Status: Inserted", 0), 0u) << board_screen_dump(board);
  EXPECT_TRUE(board_wait_text(board, 4, "  00/ff")) << board_screen_dump(board);

  // Any other key ends the pattern test at the next cycle.
  press_and_wait(board, "x", 8, "Enter Selection:");
  leave(board, p);
}

TEST_F(DkeyBoard, TerminalPatternTestPrintsAllSixteenRows) {
  ASSERT_TRUE(board_file_write(board, "datakey", pattern_key()));
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_dkey", "-t", "-c"}, Console::terminal));
  ASSERT_TRUE(program_wait_output(p, "Enter Selection:")) << p.output;
  ASSERT_TRUE(program_send(p, "1"));
  // Two cycles with -c, then the menu again.
  ASSERT_TRUE(program_wait_output(p, "Key matches test pattern\n  00/ff 7f be db e4 ed c6 87 ........\n"))
      << p.output;
  ASSERT_TRUE(program_wait_output(p, "  78/87 04 81 8c 93 a2 c1 00 ........\n\nDatakey Tests\n1) Pattern test\n"
                                     "2) Get IP,mask,gate\n3) Set IP,mask,gate\n4) Save cntlr to key\n"
                                     "5) Save key to cntlr\nEnter Selection:\n"))
      << p.output;
  ASSERT_TRUE(program_send(p, "q"));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
  // This is checked after exit, when all of the output is in.
  EXPECT_NE(p.output.find("Start: Datakey Test\nKey inserted...\n"), std::string::npos) << p.output;
}

// Types keys into the editor's first field, each key once its predecessor
// shows.
void type_into_field(Board& board, const std::string& keys, std::string& field) {
  for (char k : keys) {
    // This mirrors entry_shift_in: the field shifts one place left and the new character goes
    // last.
    field.erase(0, 1);
    // In the typed text, * stands for a dot and + for a blank.
    field += k == '*' ? '.' : k == '+' ? ' ' : k;
    ASSERT_TRUE(board_press(board, std::string(1, k)));
    ASSERT_TRUE(board_wait_text(board, 3, "IP:       " + field)) << board_screen_dump(board);
  }
}

TEST_F(DkeyBoard, EditorWritesOnlyStrictDottedQuads) {
  ASSERT_TRUE(board_file_write(board, "datakey", settings_key("10.20.70.10", "255.255.255.0", "10.20.70.1")));
  struct Case {
    const char* typed;   // * is a '.', + a blank
    const char* result;  // row 6
    const char* key;     // bytes 16-27 afterwards
  };
  // The field is 15 wide and each typed text is 15 keys, so each case replaces the whole field.
  // The third case is rejected, so the key keeps the bytes the second case wrote.
  const Case cases[] = {
      {"010*020*070*010", "done...", "0a14460affffff000a144601"},
      {"192*168*001*009", "done...", "c0a80109ffffff000a144601"},
      {"++++++++++1*2*3", "Error: bad address", "c0a80109ffffff000a144601"},
  };
  Program p;
  start_on_menu(board, p);
  press_and_wait(board, "3", 3, "IP:       10.20.70.10");
  EXPECT_TRUE(board_wait_text(board, 4, "mask:     255.255.255.0")) << board_screen_dump(board);
  std::string field = "10.20.70.10    ";
  for (const Case& c : cases) {
    type_into_field(board, c.typed, field);
    press_and_wait(board, "A", 6, c.result);
    EXPECT_EQ(key_addresses(board), c.key) << c.typed;
  }
  // % is no editor key; the message must leave the field labels on row 3 intact.
  press_and_wait(board, "%", 6, "Invalid Selection");
  EXPECT_EQ(board_row(board, 3).rfind("IP:", 0), 0u) << "labels intact\n" << board_screen_dump(board);
  press_and_wait(board, "B", 8, "Enter Selection:");
  leave(board, p);
}

TEST_F(DkeyBoard, ShowScreenReadsTheRecordOrSaysWhyNot) {
  ASSERT_TRUE(board_file_write(board, "datakey", settings_key("192.168.1.9", "255.255.0.0", "192.168.1.1")));
  Program p;
  start_on_menu(board, p);
  press_and_wait(board, "2", 3, "IP:       192.168.1.9");
  EXPECT_TRUE(board_wait_text(board, 4, "mask:     255.255.0.0")) << board_screen_dump(board);
  EXPECT_TRUE(board_wait_text(board, 5, "gateway:  192.168.1.1")) << board_screen_dump(board);
  press_and_wait(board, "a", 8, "Enter Selection:");
  // The same settings with the last flag set, which the show screen rejects with the CRC message.
  ASSERT_TRUE(board_file_write(board, "datakey", settings_key("192.168.1.9", "255.255.0.0", "192.168.1.1", true)));
  press_and_wait(board, "2", 2, "Error: No datakey or bad crc");
  press_and_wait(board, "a", 8, "Enter Selection:");
  leave(board, p);
}

TEST_F(DkeyBoard, KeyToControllerInstallsTheSettings) {
  ASSERT_TRUE(board_file_write(board, "datakey", settings_key("10.20.70.33", "255.255.0.0", "10.20.70.1")));
  Program p;
  start_on_menu(board, p);
  press_and_wait(board, "5", 7, "Saved to controller");
  // The root filesystem is remounted read-write to write the settings and read-only afterwards,
  // and nothing else is run.
  const std::vector<std::vector<std::string>> expected = {
      {"mount", "-n", "-o", "remount,rw", "/"},
      {"mount", "-n", "-o", "remount,ro", "/"},
  };
  EXPECT_EQ(board_commands(board), expected);
  const std::string intf = read_all("/r0/intf");
  EXPECT_NE(intf.find("10.20.70.33"), std::string::npos) << intf;
  // Both files receive identical text.
  EXPECT_EQ(read_all("/etc/network/interfaces"), intf);
  char address[32] = {}, netmask[32] = {}, gateway[32] = {};
  // The address and mask are read back from eth0 itself; the gateway is not checked.
  ASSERT_EQ(if_get_addr("eth0", address, netmask, gateway), 0);
  EXPECT_STREQ(address, "10.20.70.33");
  EXPECT_STREQ(netmask, "255.255.0.0");
  leave(board, p);
}

TEST_F(DkeyBoard, ActionsWithoutUsableDataChangeNothing) {
  ASSERT_TRUE(board_file_write(board, "datakey", settings_key("10.20.70.33", "255.255.0.0", "10.20.70.1", true)));
  // The key's address bytes are taken before the program runs, so the last check can see that
  // saving to the key changed nothing.
  const std::string before = key_addresses(board);
  Program p;
  start_on_menu(board, p);
  // A bad CRC: nothing is installed, nothing runs.
  press_and_wait(board, "5", 7, "No datakey found");
  EXPECT_TRUE(board_commands(board).empty());
  // The bad CRC means /r0/intf is never created, so it reads as empty.
  EXPECT_EQ(read_all("/r0/intf"), "");
  // eth0 without an address: the key is not written.
  press_and_wait(board, "4", 7, "Bad network info");
  EXPECT_EQ(key_addresses(board), before);
  leave(board, p);
}

}  // namespace
