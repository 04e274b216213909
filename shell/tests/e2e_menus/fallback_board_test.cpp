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

INSTANTIATE_TEST_SUITE_P(Processor, FallbackMenuPath, ::testing::ValuesIn(processor_rows()),
                         row_name);
INSTANTIATE_TEST_SUITE_P(FrontPanel, FallbackMenuPath,
                         ::testing::ValuesIn(front_panel_rows(false, true)), row_name);
INSTANTIATE_TEST_SUITE_P(FieldIo, FallbackMenuPath, ::testing::ValuesIn(field_io_rows(false)),
                         row_name);

}  // namespace
