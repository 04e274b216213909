// Fault tables: one text table per program group, one row per fault on the
// device under test. Each row runs on a board of its own (its description
// lines given at the board's start), starts one program, follows its steps
// and then holds the program to the rule every failure path must keep: the
// expected verdict shows, no "Pass:" appears anywhere (screen, output, log),
// and the program ends by itself (or is ended by the row).
//
// A table file: '#' starts a comment line; every other non-blank line is a
// row of four fields separated by '|':
//
//   name | board lines | program and arguments | steps
//
//   name       letters, digits and '_' (the test's name: GROUP.faults.NAME)
//   board      description lines (sim/README.md) separated by ';', or empty
//   program    its arguments separated by blanks (escaped as the control
//              protocol escapes, "\x20" for a blank inside one); with "-t"
//              among them it runs on a terminal, otherwise on the panel
//   steps      separated by ';', done in order, each waiting up to its time-out:
//     see TEXT     TEXT shows: in the output (terminal), on any row (panel)
//     row N TEXT   TEXT shows on panel row N
//     line N TEXT  panel row N holds TEXT and nothing else (blanks after it)
//     log TEXT     a syslog record holds TEXT
//     key NAME     a panel key (UP DOWN ... ESC NEXT YES NO, or one character)
//     send TEXT    bytes to the terminal program's input (escaped)
//     do REQUEST   a control request to the board ("fio fault silent")
//     running      the program has not ended yet
//     kill         ends the program: it need not end by itself
//     exit N       the status it must end with (default 0)
//   A row needs at least one see, row or line step: a fault row expects a
//   verdict.
//
// The CMake side (add_fault_table in cmake/board.cmake) reads the same file
// to register one board test per row with that row's description lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace faulttable {

enum class StepKind { see, row, line, log, key, send, request, running, kill, exit_status };

struct Step {
  StepKind kind = StepKind::see;
  int number = 0;    // row, line: the panel row; exit_status: the status
  std::string text;  // see, row, line, log: the text; key: its name; send, request: the bytes/line
};

struct Row {
  std::string name;
  std::vector<std::string> board;  // description lines
  std::vector<std::string> argv;
  std::vector<Step> steps;
  bool terminal = false;  // "-t" among the arguments
};

// Parses one row line; false with error set when it is malformed.
bool parse_row(std::string_view line, Row& row, std::string& error);

// Finds the row named name in a table's text; false with error set when it
// is missing or any row of the table is malformed (a bad row fails every
// test of its table, not only its own).
bool find_row(std::string_view table, std::string_view name, Row& row, std::string& error);

}  // namespace faulttable
