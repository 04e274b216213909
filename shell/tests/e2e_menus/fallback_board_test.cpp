// The test menus end to end on a station without the panel's display device
// /dev/sci: the shell and every program it starts work the panel through
// its serial port /dev/sp6.
#include <gtest/gtest.h>

#include "menu_rows.h"
#include "shell_e2e.h"

using namespace shelle2e;
using namespace e2emenus;

namespace {

using FallbackMenuPath = MenuPathTest;

TEST_P(FallbackMenuPath, StartsTheProgramAndTheShellComesBack) {
  shell.console = boardclient::Console::fallback;
  ASSERT_TRUE(start_shell(board, shell));
  EXPECT_TRUE(run_row(shell, GetParam())) << (GetParam().note ? GetParam().note : "");
}

// The programs that work the panel otherwise than through the descriptors
// the shell hands them: the display tests ask it and om_disp takes it
// itself, the burn-in program takes its serial port. The rest of the
// menus' programs only use those descriptors, as on the station.
INSTANTIATE_TEST_SUITE_P(FrontPanel, FallbackMenuPath,
                         ::testing::ValuesIn(front_panel_rows(false, true)), row_name);
INSTANTIATE_TEST_SUITE_P(Processor, FallbackMenuPath,
                         ::testing::ValuesIn(rows_named(processor_rows(), {"production"})),
                         row_name);

}  // namespace
