// The test menus end to end with the SPI field-I/O module fitted (type 219
// on SPI, its loopback harness): the shell finds it, the keyboard test and
// every field-I/O program get "-S" from their items, and the burn-in program
// runs the plan of that module.
#include <gtest/gtest.h>

#include "menu_rows.h"
#include "shell_e2e.h"

using namespace shelle2e;
using namespace e2emenus;

namespace {

using SpiMenuPath = MenuPathTest;

TEST_P(SpiMenuPath, StartsTheProgramAndTheShellComesBack) {
  ASSERT_TRUE(start_shell(board, shell));
  ASSERT_TRUE(boardclient::board_wait_syslog(board, "T38 found"));
  EXPECT_TRUE(run_row(shell, GetParam())) << (GetParam().note ? GetParam().note : "");
}

// Of the processor menu only the burn-in start changes with the module.
INSTANTIATE_TEST_SUITE_P(Processor, SpiMenuPath,
                         ::testing::ValuesIn(rows_named(processor_rows(true), {"production"})),
                         row_name);
// Of the front-panel menu only the keyboard test gets "-S".
INSTANTIATE_TEST_SUITE_P(FrontPanel, SpiMenuPath,
                         ::testing::ValuesIn(rows_named(front_panel_rows(true), {"om_keys"})),
                         row_name);
INSTANTIATE_TEST_SUITE_P(FieldIo, SpiMenuPath, ::testing::ValuesIn(field_io_rows(true)), row_name);

}  // namespace
