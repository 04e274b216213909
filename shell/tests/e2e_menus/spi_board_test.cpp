// The front-panel and field-I/O menus end to end with the SPI field-I/O
// module fitted (type 219 on SPI, its loopback harness): the shell finds it,
// and the keyboard test and every field-I/O program get "-S" from their items.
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

INSTANTIATE_TEST_SUITE_P(FrontPanel, SpiMenuPath, ::testing::ValuesIn(front_panel_rows(true)),
                         row_name);
INSTANTIATE_TEST_SUITE_P(FieldIo, SpiMenuPath, ::testing::ValuesIn(field_io_rows(true)), row_name);

}  // namespace
