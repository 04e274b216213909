// The front-panel model against known byte streams.
#include "panel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using panel::Panel;
using panel::PanelConfig;

// How a byte stream is cut into writes: whole, or one write per byte.
enum class Split { kWhole, kPerByte };

// Runs the bytes through panel_feed either in one call or in one call per byte, and returns
// everything the panel replied. The per-byte form checks that a sequence cut at any byte is still
// parsed the same, so each parameterised case must give the same screen and reply both ways.
std::string feed(Panel& p, std::string_view bytes, Split split) {
  std::string reply;
  if (split == Split::kWhole) {
    panel::panel_feed(p, bytes, reply);
  } else {
    // The same reply string goes to every one-byte call, so replies from successive bytes join up
    // as they do in the whole-stream call; queries_in_a_row_leave_cursor depends on that.
    for (std::size_t i = 0; i < bytes.size(); ++i) panel::panel_feed(p, bytes.substr(i, 1), reply);
  }
  return reply;
}

// The row's text with trailing blanks removed.
std::string trimmed(const Panel& p, int row) {
  std::string s = panel::panel_row_text(p, row);
  // On an all-blank row find_last_not_of returns npos, npos + 1 wraps to 0, and erase empties the
  // string, so a blank row trims to "".
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// Places text so that it starts at the 1-based column col: at(12, "Clock Test") is 11 blanks and
// then the text. col must be at least 1.
std::string at(int col, std::string_view text) { return std::string(col - 1, ' ') + std::string(text); }

// ---- Screen contents ------------------------------------------------------

struct ScreenCase {
  const char* name;
  // Rows the panel is configured with, 8 or 16; the test checks exactly this many rows.
  int rows;
  std::string input;
  std::vector<std::pair<int, std::string>> expect;  // row, trimmed text; other rows blank
  // Expected 1-based cursor position after the whole stream.
  int cur_row, cur_col;
};

// Built once and kept in a function-local static, because INSTANTIATE_TEST_SUITE_P below reads the
// list when the test suite is set up.
const std::vector<ScreenCase>& screen_cases() {
  // Worked examples: title_with_clear writes 10 characters from column 12, so the cursor ends at
  // 12 + 10 = 22. wrap_on fills columns 38..40 with ABC and puts DE on row 2, leaving 2;3. With
  // wrap off, D and E overwrite column 40 and the cursor stays there. In default_tab_stops the
  // stops fall at 9, 17, 25 and 33, and the fifth tab stops at column 40 because there is no
  // column 41.
  static const std::vector<ScreenCase> cases = {
      {"title_with_clear", 8, "\x1b[2J\x1b[1;12fClock Test", {{1, at(12, "Clock Test")}}, 1, 22},
      {"row_comes_first", 8, "\x1b[8;1fPass: all\x1b[3;5fx", {{8, "Pass: all"}, {3, at(5, "x")}}, 3, 6},
      {"last_cell", 8, "\x1b[8;40fZ", {{8, at(40, "Z")}}, 8, 40},
      {"clear_keeps_cursor", 8, "\x1b[3;5fabc\x1b[2J", {}, 3, 8},
      {"clamped_position", 8, "\x1b[99;99fZ\x1b[0;0fA", {{1, "A"}, {8, at(40, "Z")}}, 1, 2},
      {"missing_numbers_are_one", 8, "\x1b[5;5f\x1b[;3fB\x1b[HA", {{1, "A B"}}, 1, 2},
      {"wrap_on_continues_next_row", 8, "\x1b[1;38fABCDE", {{1, at(38, "ABC")}, {2, "DE"}}, 2, 3},
      {"wrap_off_overwrites_last_column", 8, "\x1b[?7l\x1b[1;38fABCDE", {{1, at(38, "ABE")}}, 1, 40},
      {"cr_lf", 8, "ab\r\ncd\rX", {{1, "ab"}, {2, "Xd"}}, 2, 2},
      {"lf_keeps_column", 8, "ab\ncd", {{1, "ab"}, {2, "  cd"}}, 2, 5},
      {"lf_on_last_row_scrolls", 8, "top\x1b[8;1fbottom\r\nx", {{7, "bottom"}, {8, "x"}}, 8, 2},
      {"backspace", 8, "abc\b\bX\b\b\b\bY", {{1, "YXc"}}, 1, 2},
      {"cursor_moves", 8, "\x1b[4;10f\x1b[1A\x1b[2C\x1b[1B\x1b[3D*", {{4, at(9, "*")}}, 4, 10},
      {"cursor_moves_clamped", 8, "\x1b[2;2f\x1b[9A\x1b[9D*\x1b[99B\x1b[99C#",
       {{1, "*"}, {8, at(40, "#")}}, 8, 40},
      {"bare_up_and_down", 8, "\x1b[5;5f\x1b[A*\x1b[B\x1b[B#", {{4, at(5, "*")}, {6, at(6, "#")}}, 6, 7},
      {"bare_up_before_escape", 8, "\x1b[5;5f\x1b[A\x1b[2;2f*", {{2, " *"}}, 2, 3},
      {"default_tab_stops", 8, "\t1\t2\t3\t4\t5\t",
       {{1, at(9, "1") + at(8, "2") + at(8, "3") + at(8, "4") + at(7, "5")}}, 1, 40},
      {"unknown_sequences_swallowed", 8,
       "ab\x1b[12;34zcd\x1b(Bef\x1b[?1049hgh\x1b[>5;6Mij\x1b]kl\x1b[1$pmn\x1bP1xop",
       {{1, "abcdefghijklmnop"}}, 1, 17},
      {"control_byte_ends_sequence", 8, "\x1b[3;5fAB\x1b[1\rC", {{3, "C   AB"}}, 3, 2},
      {"escape_restarts_sequence", 8, "\x1b[5\x1b[2;3fX", {{2, at(3, "X")}}, 2, 4},
      {"high_bytes_are_text", 8, "a\xb0\x1b[\xe9z", {{1, "a\xb0\xe9z"}}, 1, 5},
      {"del_ignored", 8, "a\x7f\x1b[2\x7f;3fb", {{1, "a"}, {2, at(3, "b")}}, 2, 4},
      {"huge_numbers", 8, "\x1b[99999999999999999999;3fX\x1b[4;99999999999999999999999999fY",
       {{4, at(40, "Y")}, {8, at(3, "X")}}, 4, 40},
      {"many_parameters", 8, "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13fQ", {{1, at(2, "Q")}}, 1, 3},
      {"sixteen_rows", 16, "\x1b[16;1fbottom\x1b[99;1f!", {{16, "!ottom"}}, 16, 2},
      {"soft_reset", 8, "\x1b[3;3fabc\x1b[?7l\x1b[27h\x1b[?25l\x1b""c\x1b[1;39fxyz", {{1, at(39, "xy")}, {2, "z"}}, 2, 2},
  };
  return cases;
}

// A parameterised test's name: its case's, and how the stream was split.
constexpr auto split_case_name = [](const auto& info) {
  // info.param is the (case, split) tuple. Case names use underscores so the generated names stay
  // valid gtest names, for example "last_cell_per_byte". Every case name must be unique, or two
  // tests would get the same name.
  return std::string(std::get<0>(info.param).name) +
         (std::get<1>(info.param) == Split::kWhole ? "_whole" : "_per_byte");
};

// Fixture parameterised over every screen case crossed with both ways of splitting the stream.
class ScreenTest : public ::testing::TestWithParam<std::tuple<ScreenCase, Split>> {};

TEST_P(ScreenTest, ShowsTextAndCursor) {
  // Binds by reference into the tuple that GetParam returns; nothing is copied.
  const auto& [c, split] = GetParam();
  Panel p;
  PanelConfig cfg;
  cfg.rows = c.rows;
  panel::panel_init(p, cfg);
  // Screen streams contain no queries, so any reply at all is a failure.
  EXPECT_EQ(feed(p, c.input, split), "");
  for (int r = 1; r <= c.rows; ++r) {
    std::string want;
    // A row not listed in expect must trim to ""; if a row were listed twice, the later entry
    // would win.
    for (const auto& [row, text] : c.expect)
      if (row == r) want = text;
    EXPECT_EQ(trimmed(p, r), want) << "row " << r;
    // Every row's text is padded to the full 40 columns, even after trimming shows it blank.
    EXPECT_EQ(panel::panel_row_text(p, r).size(), 40u);
  }
  // p.row and p.col are 1-based, matching cur_row and cur_col.
  EXPECT_EQ(p.row, c.cur_row);
  EXPECT_EQ(p.col, c.cur_col);
}

// Combine yields 2 tests per case, one for each Split value, named by split_case_name.
INSTANTIATE_TEST_SUITE_P(Streams, ScreenTest,
                         ::testing::Combine(::testing::ValuesIn(screen_cases()),
                                            ::testing::Values(Split::kWhole, Split::kPerByte)),
                         split_case_name);

// Rows are 1-based; on the default 8-row panel, rows 0 and 9 lie outside and both accessors return
// an empty string rather than a padded row.
TEST(PanelScreen, RowOutOfRangeIsEmpty) {
  Panel p;
  panel::panel_init(p, PanelConfig{});
  EXPECT_EQ(panel::panel_row_text(p, 0), "");
  EXPECT_EQ(panel::panel_row_text(p, 9), "");
  EXPECT_EQ(panel::panel_row_glyphs(p, 9), "");
}

// ---- Query replies ---------------------------------------------------------

struct QueryCase {
  const char* name;
  PanelConfig config;
  // Copied into p.answer_ident after panel_init, separately from config.ident. ident_not_answered
  // and ident_configured_off show that either one being false silences the ident reply, while
  // \x1b[6n is still answered.
  bool answer_ident;
  std::string input;
  // All replies to the stream, concatenated in the order the queries appear.
  std::string reply;
};

// Sets the type letter that the ident reply reports, as in \x1b[DR for type 'D', and the row
// count, which bounds cursor reports.
PanelConfig config_with(char type, int rows) {
  PanelConfig c;
  c.type = type;
  c.rows = rows;
  return c;
}

// Differs from the defaults wherever it can, so status_configured can prove the reply fields come
// from the config, in this order: status0, status1, auto_repeat, status3, backlight_timeout,
// aux_switch; a_reply feeds the \x1b[An answer.
PanelConfig status_config() {
  PanelConfig c;
  c.status0 = 'h';
  c.status1 = 'l';
  c.auto_repeat = 'h';
  c.status3 = 'l';
  c.backlight_timeout = 25;
  c.aux_switch = 'h';
  c.a_reply = 'l';
  return c;
}

PanelConfig silent_ident_config() {
  PanelConfig c;
  c.ident = false;
  return c;
}

// With no_aux the status reply drops its last (aux) field. With none, \x1b[Bn gets no answer at
// all while \x1b[An is still answered.
PanelConfig status_reply_config(panel::StatusReply form) {
  PanelConfig c;
  c.status_reply = form;
  return c;
}

// 64 is one above the largest time-out that \x1b[<S accepts in these cases (63), yet a configured
// value is reported as it stands.
PanelConfig out_of_range_config() {
  PanelConfig c;
  c.backlight_timeout = 64;
  return c;
}

// Worked examples: xyz written from 3;5 leaves the cursor at 3;8. An X in the last cell reports
// 1;40, not 1;41 or 2;1, while the wrap is pending. \x1b[<63S is taken, but \x1b[<64S is ignored
// and 15 stays. \x1b[5n, \x1b[?6n and \x1b[1c get no reply.
const std::vector<QueryCase>& query_cases() {
  static const std::vector<QueryCase> cases = {
      {"ident_default", PanelConfig{}, true, "\x1b[c", "\x1b[BR"},
      {"ident_type_d", config_with('D', 16), true, "\x1b[c", "\x1b[DR"},
      {"ident_zero_parameter", config_with('N', 16), true, "\x1b[0c", "\x1b[NR"},
      {"ident_not_answered", PanelConfig{}, false, "\x1b[c", ""},
      {"ident_configured_off", silent_ident_config(), true, "\x1b[c\x1b[6n", "\x1b[1;1R"},
      {"status_default", PanelConfig{}, true, "\x1b[Bn", "\x1b[l;l;h;l;15;lR"},
      {"status_without_aux_field", status_reply_config(panel::StatusReply::no_aux), true, "\x1b[Bn",
       "\x1b[l;l;h;l;15R"},
      {"status_not_answered", status_reply_config(panel::StatusReply::none), true, "\x1b[Bn\x1b[An",
       "\x1b[hR"},
      {"status_configured", status_config(), true, "\x1b[Bn", "\x1b[h;l;h;l;25;hR"},
      {"status_malformed_as_configured", out_of_range_config(), true, "\x1b[Bn", "\x1b[l;l;h;l;64;lR"},
      {"status_after_auto_repeat_off", PanelConfig{}, true, "\x1b[?8l\x1b[Bn", "\x1b[l;l;l;l;15;lR"},
      {"status_after_auto_repeat_on", status_config(), true, "\x1b[?8l\x1b[?8h\x1b[Bn", "\x1b[h;l;h;l;25;hR"},
      {"status_after_backlight_time_out", PanelConfig{}, true, "\x1b[<63S\x1b[<5h\x1b[Bn", "\x1b[l;l;h;l;63;lR"},
      {"status_time_out_zero", PanelConfig{}, true, "\x1b[<0S\x1b[Bn", "\x1b[l;l;h;l;0;lR"},
      {"status_time_out_too_big_ignored", PanelConfig{}, true, "\x1b[<64S\x1b[Bn", "\x1b[l;l;h;l;15;lR"},
      {"cursor_home", PanelConfig{}, true, "\x1b[6n", "\x1b[1;1R"},
      {"cursor_last_cell", PanelConfig{}, true, "\x1b[8;40f\x1b[6n", "\x1b[8;40R"},
      {"cursor_after_text", PanelConfig{}, true, "\x1b[2J\x1b[3;5fxyz\x1b[6n", "\x1b[3;8R"},
      {"cursor_while_wrap_pends", PanelConfig{}, true, "\x1b[1;40fX\x1b[6n", "\x1b[1;40R"},
      {"cursor_sixteen_rows", config_with('D', 16), true, "\x1b[12;1fx\x1b[6n", "\x1b[12;2R"},
      {"a_default", PanelConfig{}, true, "\x1b[An", "\x1b[hR"},
      {"a_configured", status_config(), true, "\x1b[An", "\x1b[lR"},
      {"queries_in_a_row_leave_cursor", PanelConfig{}, true, "\x1b[3;4f\x1b[Bn\x1b[An\x1b[c\x1b[6n",
       "\x1b[l;l;h;l;15;lR\x1b[hR\x1b[BR\x1b[3;4R"},
      {"other_status_request_ignored", PanelConfig{}, true, "\x1b[5n\x1b[?6n\x1b[1c", ""},
  };
  return cases;
}

class QueryTest : public ::testing::TestWithParam<std::tuple<QueryCase, Split>> {};

TEST_P(QueryTest, RepliesByteForByte) {
  const auto& [c, split] = GetParam();
  Panel p;
  panel::panel_init(p, c.config);
  // Set after panel_init so that this case's value is the one in force when the stream is fed.
  p.answer_ident = c.answer_ident;
  EXPECT_EQ(feed(p, c.input, split), c.reply);
  // A query writes nothing on the screen.
  for (int r = 1; r <= p.rows; ++r)
    EXPECT_EQ(panel::panel_row_text(p, r).find_first_of("\x1b[;RnBAc"), std::string::npos) << r;
}

// Two tests per query case again: the whole stream and the per-byte stream.
INSTANTIATE_TEST_SUITE_P(Streams, QueryTest,
                         ::testing::Combine(::testing::ValuesIn(query_cases()),
                                            ::testing::Values(Split::kWhole, Split::kPerByte)),
                         split_case_name);

// ---- Attributes, glyphs and the display test's screens ---------------------

const std::string kLogoGlyphs =
    "\x1bP1[1;3;7;15;31;63f\x1bP2[63;31;15;7;3;1f\x1bP3[32;48;56;60;62;63f\x1bP4[63;62;60;56;48;32f";

// The display test's attribute screen, in one piece.
const std::string kAttributeScreen =
    "\x1b[2J\x1b[0m\x1b[H"
    "\x1b[1;15fDisplay Test"
    "\x1b[3;1fNORMAL"
    "\x1b[3;11f\x1b[25hBLINK \x1b[25l"
    "\x1b[3;21f\x1b[27hREVERSE\x1b[27l"
    "\x1b[3;31f\x1b[24hUNDERLINE\x1b[24l"
    "\r\n\x1b[25h\x1b[27hBLINK/REVERSE\x1b[27l"
    "\x1b[4;21f\x1b[24hBLINK/UNDERLINE"
    "\r\n\x1b[25l\x1b[27hREVERSE/UNDERLINE"
    "\x1b[5;21f\x1b[25hREVERSE/UNDER/BLINK"
    "\x1b[25l\x1b[27l\x1b[24l"
    "\x1b[6;27f" + kLogoGlyphs +
    "\x1b[<1V\x1b[<2V"
    "\r\nSpecial Character test:"
    "\x1b[7;27f\x1b[<3V\x1b[<4Vovrin";

// Converts the 1-based row and column to the 0-based cells indexes; there is no range check, so
// callers keep to 1..rows and 1..40.
std::uint8_t attr_at(const Panel& p, int row, int col) { return p.cells[row - 1][col - 1].attr; }

// The screen starts with leftover text and reverse turned on, so the checks show that the stream's
// clear and attribute reset remove both; row 1 column 15 must have attribute 0.
TEST(PanelDisplayTest, AttributeScreen) {
  for (Split split : {Split::kWhole, Split::kPerByte}) {
    Panel p;
    panel::panel_init(p, PanelConfig{});
    feed(p, "junk on the screen\x1b[27h", split);
    EXPECT_EQ(feed(p, kAttributeScreen, split), "");
    EXPECT_EQ(trimmed(p, 1), at(15, "Display Test"));
    EXPECT_EQ(trimmed(p, 3), "NORMAL    BLINK     REVERSE   UNDERLINE");
    EXPECT_EQ(trimmed(p, 4), "BLINK/REVERSE       BLINK/UNDERLINE");
    EXPECT_EQ(trimmed(p, 5), "REVERSE/UNDERLINE   REVERSE/UNDER/BLINK");
    // Glyph cells show a marker character in the row text. panel_row_glyphs instead gives each
    // cell's glyph number as a digit: 26 blanks, "12", then 12 blanks make 40.
    EXPECT_EQ(trimmed(p, 6), at(27, "~~"));
    EXPECT_EQ(trimmed(p, 7), "Special Character test:   ~~ovrin");
    EXPECT_EQ(panel::panel_row_glyphs(p, 6), at(27, "12") + std::string(12, ' '));
    EXPECT_EQ(panel::panel_row_glyphs(p, 7), at(27, "34") + std::string(12, ' '));

    using panel::kAttrBlink, panel::kAttrReverse, panel::kAttrUnderline;
    struct Want { int row, col; std::uint8_t attr; };
    // Column 16 of row 3 is the blank written after "BLINK" while blink was still on, so it
    // carries blink. Row 7 column 29 is the first letter of "ovrin", written after all three
    // attributes were turned off.
    for (const Want& w : {Want{1, 15, 0}, Want{3, 1, 0}, Want{3, 11, kAttrBlink}, Want{3, 16, kAttrBlink},
                          Want{3, 21, kAttrReverse}, Want{3, 31, kAttrUnderline},
                          Want{4, 1, kAttrBlink | kAttrReverse},
                          Want{4, 21, kAttrBlink | kAttrUnderline},
                          Want{5, 1, kAttrReverse | kAttrUnderline},
                          Want{5, 21, kAttrBlink | kAttrReverse | kAttrUnderline}, Want{7, 1, 0},
                          Want{7, 29, 0}})
      EXPECT_EQ(attr_at(p, w.row, w.col), w.attr) << w.row << "," << w.col;
    for (int g = 1; g <= 4; ++g) EXPECT_TRUE(p.glyphs[g].defined) << g;
    // The six definition numbers are kept as bytes, in the order they were sent.
    EXPECT_EQ(p.glyphs[3].bits, (std::array<std::uint8_t, 6>{32, 48, 56, 60, 62, 63}));
  }
}

// " 1)" fills columns 1..3, so glyph 6 lands in column 4, which is index 3 of the glyph string.
// Writing X there afterwards removes the glyph, leaving that row's glyph string all blanks.
TEST(PanelDisplayTest, MenuCheckMarkGlyph) {
  Panel p;
  panel::panel_init(p, PanelConfig{});
  feed(p, "\x1b[2J\x1bP6[4;3;12;48;192;0f\x1b[3;2f1)\x1b[<6VClock\x1b[4;2f2) Datakey", Split::kPerByte);
  EXPECT_EQ(trimmed(p, 3), " 1)~Clock");
  EXPECT_EQ(trimmed(p, 4), " 2) Datakey");
  EXPECT_EQ(panel::panel_row_glyphs(p, 3).find('6'), 3u);
  EXPECT_TRUE(p.glyphs[6].defined);
  EXPECT_EQ(p.glyphs[6].bits, (std::array<std::uint8_t, 6>{4, 3, 12, 48, 192, 0}));
  // Text written over a glyph cell replaces the glyph.
  feed(p, "\x1b[3;4fX", Split::kWhole);
  EXPECT_EQ(panel::panel_row_glyphs(p, 3), std::string(40, ' '));
  EXPECT_EQ(trimmed(p, 3), " 1)XClock");
}

TEST(PanelDisplayTest, MalformedGlyphDefinitionsIgnored) {
  // Each definition is off in one way: glyph number 9 or 0, five or seven values, a value of 256,
  // an empty value, a different final byte, or an extra byte before '['.
  for (const char* def : {"\x1bP9[1;2;3;4;5;6f", "\x1bP0[1;2;3;4;5;6f", "\x1bP6[1;2;3;4;5f",
                          "\x1bP6[1;2;3;4;5;256f", "\x1bP6[1;2;3;4;5;6;7f", "\x1bP6[1;2;;4;5;6f",
                          "\x1bP6[1;2;3;4;5;6g", "\x1bP6x[1;2;3;4;5;6f"}) {
    Panel p;
    panel::panel_init(p, PanelConfig{});
    feed(p, std::string(def) + "ok", Split::kWhole);
    for (int g = 1; g <= panel::kGlyphs; ++g) EXPECT_FALSE(p.glyphs[g].defined) << def;
    // Whatever the definition did, the "ok" after it must still reach the screen as text, so the
    // last two characters of row 1 must be "ok".
    EXPECT_EQ(trimmed(p, 1).substr(trimmed(p, 1).size() - 2), "ok") << def;
  }
  Panel p;
  panel::panel_init(p, PanelConfig{});
  // Showing glyph 0, glyph 9 or a glyph with no number puts nothing on the screen, so the cursor
  // stays at column 1.
  feed(p, "\x1b[<0V\x1b[<9V\x1b[<V", Split::kWhole);
  EXPECT_EQ(p.col, 1);
}

// Blank mode is turned on and "countdown" is written while it is on. The fill turns blank mode
// off, turns wrap off and writes glyph 5 into all 640 cells, using 15 CR LF pairs and none after
// row 16. Writing column 40 of row 16 therefore neither scrolls the screen nor moves the cursor,
// which ends at 16;40.
TEST(PanelDisplayTest, FillSixteenRowsWithoutScrolling) {
  Panel p;
  panel::panel_init(p, config_with('N', 16));
  std::string fill = "\x1bP5[255;255;255;255;255;255f\x1b[<47l\x1b[?7l\x1b[H";
  for (int r = 1; r <= 16; ++r) {
    for (int c = 0; c < 40; ++c) fill += "\x1b[<5V";
    if (r < 16) fill += "\r\n";
  }
  feed(p, "\x1b[<47h\x1b[8;1fcountdown", Split::kWhole);
  // Writing text while blank is on does not clear blank mode.
  EXPECT_TRUE(p.blank);
  feed(p, fill, Split::kWhole);
  EXPECT_FALSE(p.blank);
  for (int r = 1; r <= 16; ++r) {
    EXPECT_EQ(panel::panel_row_text(p, r), std::string(40, panel::kGlyphMarker)) << r;
    EXPECT_EQ(panel::panel_row_glyphs(p, r), std::string(40, '5')) << r;
  }
  EXPECT_EQ(p.row, 16);
  EXPECT_EQ(p.col, 40);
}

// Two tabs from column 1 reach 17; \x1b[0g clears that stop, and the next tab reaches 25, which is
// cleared too. Row 5 therefore puts "1" at 9 and "2" at 33. After \x1b[3g clears every stop,
// \x1b[15C from column 1 reaches 16 and \x1bH sets a stop there; another 15 columns set a stop at
// 31, giving row 7.
TEST(PanelDisplayTest, TabTest) {
  Panel p;
  panel::panel_init(p, PanelConfig{});
  feed(p,
       "\x1b[2J\x1b[1;17fTab Test\x1b[<5h"
       "\r\nDefault Tabs:\r\n"
       "\t1\t2\t3\t4"
       "\r\t\t\x1b[0g\t\x1b[0g"
       "\r\nTabs 2 and 3 Cleared:\r\n"
       "\t1\t2"
       "\r\x1b[3g"
       "\r\nCustom Tabs:\r\n"
       "\x1b[15C\x1bH\x1b[15C\x1bH\r"
       "\t1\t2"
       "\x1b[8;1fPress a key to continue...",
       Split::kPerByte);
  EXPECT_EQ(trimmed(p, 1), at(17, "Tab Test"));
  EXPECT_EQ(trimmed(p, 2), "Default Tabs:");
  EXPECT_EQ(trimmed(p, 3), at(9, "1") + at(8, "2") + at(8, "3") + at(8, "4"));
  EXPECT_EQ(trimmed(p, 4), "Tabs 2 and 3 Cleared:");
  EXPECT_EQ(trimmed(p, 5), at(9, "1") + at(24, "2"));
  EXPECT_EQ(trimmed(p, 6), "Custom Tabs:");
  EXPECT_EQ(trimmed(p, 7), at(16, "1") + at(15, "2"));
  EXPECT_EQ(trimmed(p, 8), "Press a key to continue...");
}

TEST(PanelDisplayTest, ModesAndSoftReset) {
  Panel p;
  panel::panel_init(p, PanelConfig{});
  // \x1b[?25l hides the cursor, \x1b[33l selects the non-block cursor and \x1b[<5h turns the
  // backlight on.
  feed(p, "\x1b[?25l\x1b[33l\x1b[<5h", Split::kWhole);
  EXPECT_FALSE(p.cursor_visible);
  EXPECT_FALSE(p.cursor_block);
  EXPECT_TRUE(p.backlight);
  feed(p, "\x1b[1B\x1b[<5l\x1b[?25h\x1b[33h", Split::kPerByte);
  EXPECT_FALSE(p.backlight);
  EXPECT_TRUE(p.cursor_visible);
  EXPECT_TRUE(p.cursor_block);
  feed(p, "\x1b[<47h\x1b[?7l\x1b[24h\x1bP5[1;1;1;1;1;1f\x07\x07", Split::kWhole);
  EXPECT_TRUE(p.blank);
  // Each BEL byte (0x07) adds one to bells; nothing is written to the screen.
  EXPECT_EQ(p.bells, 2u);
  // \x1bc resets the modes: blank off, wrap on, no attribute, non-block cursor and home position.
  // Glyph definitions are kept.
  feed(p, "\x1b""c", Split::kPerByte);
  EXPECT_FALSE(p.blank);
  EXPECT_TRUE(p.wrap);
  EXPECT_EQ(p.attr, 0);
  EXPECT_FALSE(p.cursor_block);
  EXPECT_TRUE(p.glyphs[5].defined);  // definitions survive the reset
  EXPECT_EQ(p.row, 1);
  EXPECT_EQ(p.col, 1);
}

TEST(PanelDisplayTest, ChangeCounterFollowsTheScreen) {
  Panel p;
  panel::panel_init(p, PanelConfig{});
  std::string reply;
  // changes rises when text or modes change, but stays the same for streams that only hold
  // queries.
  auto before = p.changes;
  panel::panel_feed(p, "a", reply);
  EXPECT_GT(p.changes, before);
  before = p.changes;
  panel::panel_feed(p, "\x1b[<47h", reply);
  EXPECT_GT(p.changes, before);
  before = p.changes;
  panel::panel_feed(p, "\x1b[c\x1b[Bn", reply);
  EXPECT_EQ(p.changes, before);
}

// Random bytes must leave a sound screen: no crash, cursor on the screen.
TEST(PanelRobustness, RandomBytes) {
  // A fixed seed makes any failure repeat exactly.
  std::mt19937 rng(12345);
  const std::string alphabet = "\x1b[]P;?<0123456789ABCDHJVSfhlmngcnR\r\n\t\b\x07 ax\x7f\x80\xff";
  for (int rows : {8, 16}) {
    Panel p;
    panel::panel_init(p, config_with('D', rows));
    std::string reply;
    for (int i = 0; i < 200000; ++i) {
      // One byte in three is fully random. The rest come from an alphabet full of sequence
      // starters, parameter bytes and final bytes, so long and malformed sequences turn up often.
      const char b = (i % 3 == 0) ? static_cast<char>(rng() & 0xff) : alphabet[rng() % alphabet.size()];
      panel::panel_feed(p, std::string_view(&b, 1), reply);
      // ASSERT stops at the first byte that puts the cursor off the screen, instead of logging up
      // to 200000 failures.
      ASSERT_GE(p.row, 1);
      ASSERT_LE(p.row, rows);
      ASSERT_GE(p.col, 1);
      ASSERT_LE(p.col, 40);
    }
    for (int r = 1; r <= rows; ++r) EXPECT_EQ(panel::panel_row_text(p, r).size(), 40u);
  }
}

// ---- Keys --------------------------------------------------------------------

struct KeyCase {
  const char* key;
  // Bytes for the key with the default config; an empty string means the key name is not
  // recognised.
  std::string escape_mode;
  // Bytes once single_byte_keys is set; AUX_ON and AUX_OFF have no single-byte form.
  std::string single_byte_mode;
};

TEST(PanelKeys, BytesInBothModes) {
  const std::vector<KeyCase> cases = {
      {"UP", "\x1b[A", "\x80"},       {"DOWN", "\x1b[B", "\x81"},   {"RIGHT", "\x1b[C", "\x82"},
      {"LEFT", "\x1b[D", "\x83"},     {"NEXT", "\x1bOP", "\x84"},   {"YES", "\x1bOQ", "\x85"},
      {"NO", "\x1bOR", "\x86"},       {"ESC", "\x1bOS", "\x87"},    {"AUX_ON", "\x1bOT", ""},
      {"AUX_OFF", "\x1bOU", ""},      {"7", "7", "7"},              {"a", "a", "a"},
      {"\r", "\r", "\r"},             {"\x1a", "\x1a", "\x1a"},     {"+", "+", "+"},
      {"up", "", ""},                 {"BOGUS", "", ""},            {"", "", ""},
  };
  for (const KeyCase& c : cases) {
    Panel p;
    PanelConfig cfg;
    // The same Panel is set up twice, the second time with single_byte_keys set, so the two modes
    // are checked on the same key name.
    panel::panel_init(p, cfg);
    EXPECT_EQ(panel::panel_key_bytes(p, c.key), c.escape_mode) << c.key;
    cfg.single_byte_keys = true;
    panel::panel_init(p, cfg);
    EXPECT_EQ(panel::panel_key_bytes(p, c.key), c.single_byte_mode) << c.key;
  }
}

TEST(PanelKeys, AuxSwitchShowsInStatus) {
  Panel p;
  panel::panel_init(p, PanelConfig{});
  // panel_press returns the key's bytes and also sets the aux switch, which the last field of the
  // status reply reports as h, and later as l after AUX_OFF.
  EXPECT_EQ(panel::panel_press(p, "AUX_ON"), "\x1bOT");
  std::string reply;
  panel::panel_feed(p, "\x1b[Bn", reply);
  EXPECT_EQ(reply, "\x1b[l;l;h;l;15;hR");
  EXPECT_EQ(panel::panel_press(p, "AUX_OFF"), "\x1bOU");
  // The reply must be cleared, because the second feed adds to the same string.
  reply.clear();
  panel::panel_feed(p, "\x1b[Bn", reply);
  EXPECT_EQ(reply, "\x1b[l;l;h;l;15;lR");
}

// ---- A person's terminal ----------------------------------------------------

struct TerminalCase {
  const char* name;
  std::string input;
  // True when no more input is coming: a lone escape then becomes the ESC key, and an unfinished
  // CSI is dropped instead of kept.
  bool idle;
  std::vector<std::string> keys;
  // What must remain in pending afterwards: an unfinished sequence that waits for more bytes.
  std::string left;
};

// Worked examples: "\r\r\n\n" gives three "\r" keys, because CR LF counts as one Enter and a lone
// LF counts as another. F4 maps to AUX_ON both as SS3 S and as 14~. A CSI with 30 parameter digits
// is dropped even when a final byte follows.
TEST(PanelTerminal, MapsKeyboardToPanelKeys) {
  const std::vector<TerminalCase> cases = {
      {"arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", false, {"UP", "DOWN", "RIGHT", "LEFT"}, ""},
      {"application_arrows", "\x1bOA\x1bOD", false, {"UP", "LEFT"}, ""},
      {"modified_arrow", "\x1b[1;5A", false, {"UP"}, ""},
      {"function_keys_ss3", "\x1bOP\x1bOQ\x1bOR\x1bOS", false, {"NEXT", "YES", "NO", "AUX_ON"}, ""},
      {"function_keys_tilde", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~", false,
       {"NEXT", "YES", "NO", "AUX_ON", "AUX_OFF"}, ""},
      {"function_keys_console", "\x1b[[A\x1b[[E", false, {"NEXT", "AUX_OFF"}, ""},
      {"unknown_sequences_dropped", "\x1b[20~\x1b[Z\x1bOx1", false, {"1"}, ""},
      {"double_escape", "\x1b\x1b", false, {"ESC"}, ""},
      {"lone_escape_waits", "\x1b", false, {}, "\x1b"},
      {"lone_escape_when_idle", "\x1b", true, {"ESC"}, ""},
      {"escape_then_letter", "\x1bx", false, {"ESC", "x"}, ""},
      {"unfinished_csi_waits", "5\x1b[1", false, {"5"}, "\x1b[1"},
      {"unfinished_csi_dropped_when_idle", "\x1b[1", true, {}, ""},
      {"unfinished_ss3_waits", "\x1bO", false, {}, "\x1bO"},
      {"overlong_csi_dropped", "\x1b[" + std::string(30, '1'), false, {}, ""},
      {"overlong_csi_with_final_dropped", "\x1b[" + std::string(30, '1') + "A", false, {}, ""},
      {"digits_letters_signs", "09aZ+-*", false, {"0", "9", "a", "Z", "+", "-", "*"}, ""},
      {"enter", "\r\r\n\n", false, {"\r", "\r", "\r"}, ""},
      {"control_z", "\x1a", false, {"\x1a"}, ""},
      {"other_controls_and_high_bytes_dropped", "\x03\t\x01\x7f\xc3\xa9\x84", false, {}, ""},
  };
  for (const TerminalCase& c : cases) {
    // pending is passed by reference and loses the bytes that were used; only an unfinished tail
    // is left.
    std::string pending = c.input;
    EXPECT_EQ(panel::panel_map_terminal_input(pending, c.idle), c.keys) << c.name;
    EXPECT_EQ(pending, c.left) << c.name;
  }
}

TEST(PanelTerminal, SequenceSplitAcrossReads) {
  std::string pending;
  std::vector<std::string> keys;
  // Each piece is appended and mapped at once with the default (not idle) argument, so "\x1b[13"
  // waits until "~" arrives and then gives NO, as 13~ does above.
  for (std::string_view piece : {"\x1b", "[", "1", "3", "~\x1b", "O", "Pq"}) {
    pending += piece;
    for (auto& k : panel::panel_map_terminal_input(pending)) keys.push_back(k);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"NO", "NEXT", "q"}));
  EXPECT_EQ(pending, "");
}

// ---- Drawing for a person --------------------------------------------------

TEST(PanelRender, BoxShowsScreenAndState) {
  // 16 rows with type 'D', so the box must show 16 screen rows and name the type in its legend.
  Panel p;
  panel::panel_init(p, config_with('D', 16));
  feed(p, "\x1b[2J\x1b[1;12fClock Test\x1b[3;1f1)\x1b[<6V\x1b[27hrev\x1b[27l\x1b[5;7f", Split::kWhole);
  std::string box = panel::panel_render_box(p);
  EXPECT_EQ(box.rfind("\x1b[?25l\x1b[H", 0), 0u);
  // Top border, 16 rows, bottom border, legend.
  std::size_t lines = 0;
  for (std::size_t i = 0; (i = box.find("\r\n", i)) != std::string::npos; i += 2) ++lines;
  EXPECT_EQ(lines, 18u);
  EXPECT_NE(box.find("type D"), std::string::npos);
  EXPECT_NE(box.find("Clock Test"), std::string::npos);
  EXPECT_NE(box.find("F1=NEXT"), std::string::npos);
  // The panel cursor at 5;7 is drawn at 6;8 because the frame's border takes one row and one
  // column.
  EXPECT_NE(box.find("\x1b[6;8H\x1b[?25h"), std::string::npos);  // panel cursor, frame offset
  // Glyph cells are drawn with printable characters, never as the raw byte 0x80.
  EXPECT_EQ(box.find('\x80'), std::string::npos);

  // While blank, the box hides the text, shows BLANK and leaves the terminal cursor hidden.
  feed(p, "\x1b[<47h", Split::kWhole);
  box = panel::panel_render_box(p);
  EXPECT_EQ(box.find("Clock Test"), std::string::npos);
  EXPECT_NE(box.find("BLANK"), std::string::npos);
  EXPECT_EQ(box.find("\x1b[?25h"), std::string::npos);
}

TEST(PanelRender, UnprintableBytesAreNotSentToTheTerminal) {
  Panel p;
  panel::panel_init(p, PanelConfig{});
  // Bytes 0xe9 and 0x9b are stored in cells as text; the box must show each as '?'.
  feed(p, "a\xe9\x9b", Split::kWhole);
  const std::string box = panel::panel_render_box(p);
  EXPECT_EQ(box.find('\xe9'), std::string::npos);
  EXPECT_EQ(box.find('\x9b'), std::string::npos);
  EXPECT_NE(box.find("a??"), std::string::npos);
}

}  // namespace
