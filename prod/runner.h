// The runner's test table, its selection from the command line and the pass
// loop. Selection and loop take the table as data, so that they can be
// driven with stand-in routines.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "om/keys.h"

// The option letters. -t is the shell's terminal mode: its summary test
// passes it with -S and nothing else, and without a test selected the
// runner then runs the production set in a loop, as on the panel, in the
// human table.
inline constexpr const char* kProdOptions = "aihPpfT:St";

struct ProdTestRow {
  int (*run)();              // 0 pass, anything else fail
  std::uint8_t production;   // in the production set (-p, -f, a unit name)
};

// The built-in tests in test-number order.
extern const std::array<ProdTestRow, 20> prod_tests;

// The unit name from the operand: at most 39 characters, printed as data.
extern char unit_name[40];

// Selection and mode (start-up steps up to the production set), after
// opt_parse returned first_operand. false when the usage text is to be
// shown instead (no argument at all and no -f).
bool prod_select(std::span<const ProdTestRow, 20> tests, int argc, char** argv, int first_operand);
void prod_usage();
// Zeroes the counters of every row and the flash reference.
void prod_reset_counters();
// The pass loop: until '*' after a test in loop mode, the end of the single
// pass, or a loop pass in which no test ran. key_poll waits for a key.
void prod_run(std::span<const ProdTestRow, 20> tests, KeyCode (*key_poll)());
// After test row i ran with result (0 pass): its counters, END line,
// printing in the current style and the emptied line list.
void prod_test_done(std::size_t i, int result);
// key_wait for 52 ms, continuous mode off.
KeyCode prod_key_poll();
