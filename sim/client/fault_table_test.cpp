// The fault table's rows: what a row says, and the rows it refuses (a row
// that cannot hold a program to its verdict must not run as a pass).
#include "fault_table.h"

#include <gtest/gtest.h>

using faulttable::Row;
using faulttable::StepKind;

// parse_row trims the blanks around each field; "a\\x20b" in the source is the table escape
// "\x20", giving one argument "a b", and "-t" stays in argv while marking the row as a terminal
// row.
TEST(FaultTable, ReadsATerminalRowWithItsBoardLinesAndSteps) {
  Row row;
  std::string error;
  ASSERT_TRUE(faulttable::parse_row(
      " sram_full | r0-size 4k ; file powerdown hex:00 | ./om_sram -t a\\x20b | see Fail: SRAM ; log Fail: ; exit 1 ",
      row, error))
      << error;
  EXPECT_EQ(row.name, "sram_full");
  EXPECT_EQ(row.board, (std::vector<std::string>{"r0-size 4k", "file powerdown hex:00"}));
  EXPECT_EQ(row.argv, (std::vector<std::string>{"./om_sram", "-t", "a b"}));
  EXPECT_TRUE(row.terminal);
  ASSERT_EQ(row.steps.size(), 3u);
  EXPECT_EQ(row.steps[0].kind, StepKind::see);
  EXPECT_EQ(row.steps[0].text, "Fail: SRAM");
  EXPECT_EQ(row.steps[1].kind, StepKind::log);
  EXPECT_EQ(row.steps[2].kind, StepKind::exit_status);
  EXPECT_EQ(row.steps[2].number, 1);
}

// An empty board field gives no description lines, and without "-t" the row runs on the panel;
// "do" reads as a request step.
TEST(FaultTable, ReadsAPanelRowOnTheDefaultBoard) {
  Row row;
  std::string error;
  ASSERT_TRUE(faulttable::parse_row(
      "loop_unplugged | | ./om_sploop1 /dev/sp1 | do attach sp1 none ; row 8 Fail: Receiver timeout ; running ; key ESC ; kill ; line 7 Fail: a  b",
      row, error))
      << error;
  EXPECT_TRUE(row.board.empty());
  EXPECT_FALSE(row.terminal);
  ASSERT_EQ(row.steps.size(), 6u);
  EXPECT_EQ(row.steps[5].kind, StepKind::line);
  EXPECT_EQ(row.steps[5].number, 7);
  // The two blanks inside the text survive, because only the ends of the operand are trimmed.
  EXPECT_EQ(row.steps[5].text, "Fail: a  b");
  EXPECT_EQ(row.steps[0].kind, StepKind::request);
  EXPECT_EQ(row.steps[0].text, "attach sp1 none");
  EXPECT_EQ(row.steps[1].kind, StepKind::row);
  EXPECT_EQ(row.steps[1].number, 8);
  EXPECT_EQ(row.steps[1].text, "Fail: Receiver timeout");
  EXPECT_EQ(row.steps[2].kind, StepKind::running);
  EXPECT_EQ(row.steps[3].kind, StepKind::key);
  EXPECT_EQ(row.steps[4].kind, StepKind::kill);
}

// Each case breaks one rule of parse_row or parse_step and none of them holds a program to a
// verdict, so each must be refused.
TEST(FaultTable, RefusesRowsThatCannotHoldAProgramToAVerdict) {
  struct Case {
    const char* what;
    const char* line;
  } cases[] = {
      {"three fields", "a | | ./om_x -t"},
      {"five fields", "a | | ./om_x -t | see Fail: | more"},
      {"a blank in the name", "a b | | ./om_x -t | see Fail:"},
      {"no program", "a | | | see Fail:"},
      {"no verdict step", "a | | ./om_x -t | log Fail:"},
      {"no steps", "a | | ./om_x -t | "},
      {"an unknown step", "a | | ./om_x -t | look Fail:"},
      {"a row step on a terminal", "a | | ./om_x -t | row 8 Fail:"},
      {"a key step on a terminal", "a | | ./om_x -t | see Fail: ; key ESC"},
      {"a send step on the panel", "a | | ./om_x | see Fail: ; send q"},
      {"row without text", "a | | ./om_x | row 8"},
      {"row past the panel", "a | | ./om_x | row 17 Fail:"},
      {"a line step on a terminal", "a | | ./om_x -t | see Fail: ; line 8 Fail:"},
      {"line without text", "a | | ./om_x | line 8"},
      {"line of row 0", "a | | ./om_x | line 0 Fail:"},
      {"exit not a number", "a | | ./om_x -t | see Fail: ; exit one"},
      {"running with an operand", "a | | ./om_x -t | see Fail: ; running now"},
      {"an empty board line", "a | r0-size 4k ; ; fio none | ./om_x -t | see Fail:"},
      {"an empty step", "a | | ./om_x -t | see Fail: ; ; kill"},
  };
  for (const Case& c : cases) {
    Row row;
    std::string error;
    EXPECT_FALSE(faulttable::parse_row(c.line, row, error)) << c.what;
    // A refusal must also explain itself, so the error text may not be empty.
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

TEST(FaultTable, FindsItsRowAndRefusesATableWithABadRow) {
  const std::string table =
      "# processor faults\n"
      "\n"
      "one | | ./om_a -t | see Fail: A\n"
      "two | fio none | ./om_b -t | see Fail: B\n";
  Row row;
  std::string error;
  ASSERT_TRUE(faulttable::find_row(table, "two", row, error)) << error;
  EXPECT_EQ(row.board, (std::vector<std::string>{"fio none"}));
  // A valid table without the name still fails the lookup.
  EXPECT_FALSE(faulttable::find_row(table, "three", row, error));

  // A second "one" after "two" spoils the lookup for "two" as well, because find_row reads the
  // table to its end.
  EXPECT_FALSE(faulttable::find_row(table + "one | | ./om_c -t | see Fail: C\n", "two", row, error))
      << "two rows of one name";
  EXPECT_FALSE(faulttable::find_row(table + "bad | | ./om_c -t\n", "one", row, error))
      << "a malformed row fails the whole table";
  EXPECT_NE(error.find("line 5"), std::string::npos) << error;
}
