// Reading back what a program set on the panel and on the CPU-active LED:
// run inside a board described with a second value node (misc/led at 7f).
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "board_client.h"
#include "board_test.h"

using namespace boardclient;
using boardtest::open_raw;
using boardtest::read_count;

namespace {

using ReadbackBoard = boardclient::BoardTest;

// True only if one write call takes every byte; a short write counts as failure.
bool put(int fd, const std::string& bytes) {
  return write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

// True once text ends with a cursor reply (ESC [ row ; col R); the other
// replies have no ';' (identification) or more than one (status).
bool ends_with_cursor_reply(const std::string& text) {
  // Checking for npos first also covers empty text, so back() is never called on an empty string.
  // Example: "\x1b[1;5R" has one ';' after its last ESC and passes; "\x1b[l;l;h;l;15R" has four
  // and "\x1b[BR" has none.
  std::size_t esc = text.rfind('\x1b');
  if (esc == std::string::npos || text.back() != 'R') return false;
  return std::count(text.begin() + static_cast<long>(esc), text.end(), ';') == 1;
}

// The panel has taken everything written so far once a cursor query is answered.
std::string settle(int fd) {
  put(fd, "\x1b[6n");
  std::string got;
  // Reads one byte at a time, up to 10 s each. A timeout ends the loop with whatever came, so the
  // result can be partial. Any earlier reply comes before the cursor reply in the returned text.
  while (!ends_with_cursor_reply(got)) {
    std::string more = read_count(fd, 1, 10000);
    if (more.empty()) break;
    got += more;
  }
  return got;
}

TEST_F(ReadbackBoard, AttributesSettingsAndGlyphsOfWhatWasWritten) {
  int fd = open_raw("/dev/sci");
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(put(fd, "\x1b[2J\x1b[1;1fA\x1b[25hB\x1b[27hC\x1b[24hD\x1b[25lE\x1b[0mF"
                      "\x1bP3[1;2;3;4;5;255f\x1b[2;1f\x1b[<3V\x07\x07"
                      "\x1b[?7l\x1b[?25l\x1b[33h\x1b[<47h\x1b[<5l\x1b[<20S\x1b[?8l"
                      "\x1b[3g\x1b[1;5f\x1bH\x1b[1;30f\x1bH\x1b[4;7f"));
  // The panel state is read only after this point, so every byte written above has been taken in.
  settle(fd);
  unsigned long long bytes_written = 0;
  // Read after settle, so the count includes settle's own query; for that reason the expected
  // written= field is built from it rather than written as a literal.
  ASSERT_TRUE(board_panel_count(board, bytes_written));
  auto attrs = board_attrs(board);
  // One attribute string per panel row, matching rows=8; row index 1 is 40 characters wide.
  ASSERT_EQ(attrs.size(), 8u) << board.error;
  EXPECT_EQ(attrs[0].substr(0, 7), "0137600") << attrs[0];
  EXPECT_EQ(attrs[1], std::string(40, '0'));
  EXPECT_EQ(board_panel_state(board),
            "rows=8 type=B cursor=4,7 cursor-visible=0 cursor-block=1 wrap=0 blank=1 backlight=0 "
            "timeout=20 auto-repeat=0 aux=0 bells=2 tabs=5,30 glyphs=3 written=" +
                std::to_string(bytes_written));
  std::vector<int> bits;
  ASSERT_TRUE(board_glyph(board, 3, bits)) << board.error;
  EXPECT_EQ(bits, (std::vector<int>{1, 2, 3, 4, 5, 255}));
  // Only glyph 3 was defined above, so 4 fails with "undefined"; 9 is refused too, but its error
  // text is not checked.
  EXPECT_FALSE(board_glyph(board, 4, bits));
  EXPECT_EQ(board.error, "undefined");
  EXPECT_FALSE(board_glyph(board, 9, bits));
  close(fd);
}

TEST_F(ReadbackBoard, PanelBytesFromEitherPortAndTheirCount) {
  std::string bytes;
  // The first read drains bytes from earlier activity, so the later read sees only this test's
  // bytes.
  ASSERT_TRUE(board_panel_bytes(board, bytes)) << board.error;  // empties what came before
  unsigned long long before = 0, after = 0;
  ASSERT_TRUE(board_panel_count(board, before));
  int sci = open_raw("/dev/sci"), sp6 = open_raw("/dev/sp6");
  ASSERT_GE(sci, 0);
  ASSERT_GE(sp6, 0);
  ASSERT_TRUE(put(sci, std::string("one\x00\xff", 5)));
  EXPECT_EQ(settle(sci), "\x1b[1;5R");
  ASSERT_TRUE(put(sp6, "\r\ntwo"));
  settle(sp6);
  ASSERT_TRUE(board_panel_bytes(board, bytes));
  // Bytes from both ports come in one stream, in write order, with settle's queries included: 5 +
  // 4 + 5 + 4 = 18. The explicit length is needed because of the embedded NUL.
  EXPECT_EQ(bytes, std::string("one\x00\xff\x1b[6n\r\ntwo\x1b[6n", 18));
  ASSERT_TRUE(board_panel_bytes(board, bytes));
  // A read empties the buffer, so a second read right away returns nothing.
  EXPECT_EQ(bytes, "");
  ASSERT_TRUE(board_panel_count(board, after));
  // The count is not reset by draining; it grows by exactly the 18 bytes seen above.
  EXPECT_EQ(after - before, 18u);
  close(sci);
  close(sp6);
}

TEST_F(ReadbackBoard, WaitPanelCompletesOnTheSettingOrTimesOut) {
  int fd = open_raw("/dev/sci");
  ASSERT_GE(fd, 0);
  // The wait succeeds at once when the setting already holds. An unknown field ("colour=red") or a
  // field with no value ("wrap") cannot complete either.
  EXPECT_TRUE(board_wait_panel(board, "wrap=1", 1000)) << board.error;
  EXPECT_FALSE(board_wait_panel(board, "wrap=0", 100));
  EXPECT_EQ(board.error, "timeout");
  EXPECT_FALSE(board_wait_panel(board, "colour=red", 100));
  EXPECT_FALSE(board_wait_panel(board, "wrap", 100));
  ASSERT_TRUE(put(fd, "\x1b[?7l\x1bP1[0;0;0;0;0;0f\x1bP5[0;0;0;0;0;0f"));
  EXPECT_TRUE(board_wait_panel(board, "wrap=0")) << board.error;
  // glyphs= lists the defined glyph numbers separated by commas; the sequence above defines glyphs
  // 1 and 5.
  EXPECT_TRUE(board_wait_panel(board, "glyphs=1,5")) << board.error;
  close(fd);
}

TEST_F(ReadbackBoard, PanelLinesAtRunTimeChangeTheQueryReplies) {
  int fd = open_raw("/dev/sci");
  ASSERT_GE(fd, 0);
  struct Case {
    const char* line;
    std::string query;
    std::string reply;  // then the cursor reply that settle asks for
  };
  // Cases run in order and each panel line stays in effect, so "aux on" follows "status full" and
  // changes its last field from l to h. An empty reply means the panel does not answer that query.
  const Case cases[] = {
      {"ident off", "\x1b[c", ""},
      {"ident on", "\x1b[c", "\x1b[BR"},
      {"status no-aux", "\x1b[Bn", "\x1b[l;l;h;l;15R"},
      {"status none", "\x1b[Bn", ""},
      {"status full", "\x1b[Bn", "\x1b[l;l;h;l;15;lR"},
      {"type N", "\x1b[c", "\x1b[NR"},
      {"aux on", "\x1b[Bn", "\x1b[l;l;h;l;15;hR"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(board_panel_line(board, c.line)) << c.line << ": " << board.error;
    // Homing the cursor first makes settle's cursor reply "\x1b[1;1R" in every case.
    ASSERT_TRUE(put(fd, "\x1b[H" + c.query));
    EXPECT_EQ(settle(fd), c.reply + "\x1b[1;1R") << c.line;
  }
  // Lines with a value the panel does not take are rejected.
  EXPECT_FALSE(board_panel_line(board, "rows 16"));
  EXPECT_FALSE(board_panel_line(board, "status some"));
  close(fd);
}

TEST_F(ReadbackBoard, ValueNodeReadsItsStateOnEveryReadOfAKeptDescriptor) {
  std::string state, log;
  ASSERT_TRUE(board_file_read(board, "cpuactive", state)) << board.error;
  // The state is a single NUL byte; std::string(1, '\0') is used because a "\0" literal would give
  // an empty string.
  EXPECT_EQ(state, std::string(1, '\0'));
  int fd = open("/dev/cpuactive", O_RDWR);
  ASSERT_GE(fd, 0);
  unsigned char byte = 0xaa;
  // Each read on the same descriptor returns the state again and never reaches end of file.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(read(fd, &byte, 1), 1) << "read " << i;
    EXPECT_EQ(byte, 0) << "read " << i;
  }
  const unsigned char one = 1, zero = 0;
  ASSERT_EQ(write(fd, &one, 1), 1);
  ASSERT_EQ(read(fd, &byte, 1), 1);
  EXPECT_EQ(byte, 1);
  // The node can be named with or without its /dev/ prefix.
  ASSERT_TRUE(board_file_read(board, "/dev/cpuactive", state));
  EXPECT_EQ(state, "\x01");
  ASSERT_EQ(write(fd, &zero, 1), 1);
  ASSERT_EQ(write(fd, &zero, 1), 1);
  ASSERT_TRUE(board_value_log(board, "cpuactive", log)) << board.error;
  // The log keeps every write in order, including the repeated zero.
  EXPECT_EQ(log, std::string("\x01\x00\x00", 3));
  // The board sets the state; the program's next read sees it.
  ASSERT_TRUE(board_file_write(board, "cpuactive", "\x01")) << board.error;
  ASSERT_EQ(read(fd, &byte, 1), 1);
  EXPECT_EQ(byte, 1);
  // The state is one byte, so a two-byte write is refused.
  EXPECT_FALSE(board_file_write(board, "cpuactive", "\x01\x01"));
  close(fd);
}

TEST_F(ReadbackBoard, DescribedValueNodeStartsAtItsState) {
  int fd = open("/dev/misc/led", O_RDONLY);
  ASSERT_GE(fd, 0);
  unsigned char byte = 0;
  ASSERT_EQ(read(fd, &byte, 1), 1);
  // The value comes from the board description, with no write before it.
  EXPECT_EQ(byte, 0x7f);
  close(fd);
  std::string log;
  ASSERT_TRUE(board_value_log(board, "misc/led", log)) << board.error;
  // The log is empty because only a read happened; "datakey" has no value log, so asking for one
  // fails.
  EXPECT_EQ(log, "");
  EXPECT_FALSE(board_value_log(board, "datakey", log));
}

}  // namespace
