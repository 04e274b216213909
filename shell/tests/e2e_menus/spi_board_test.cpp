// The test menus end to end with the SPI field-I/O module fitted (type 219
// on SPI, its loopback harness): the shell finds it, and the keyboard test
// and every field-I/O program get "-S" from their menu items.
#include <gtest/gtest.h>

#include <string>

#include "shell_e2e.h"

using namespace shelle2e;

namespace {

constexpr Screen kFrontPanelMenu{1, "ATC Front Panel Tests"};
constexpr Nav kToFrontPanel{"2", 1, "ATC Front Panel Tests"};
constexpr Screen kFieldIoMenu{1, "ATC Field I/O Tests"};
constexpr Nav kToFieldIo{"3", 1, "ATC Field I/O Tests"};

// The rows whose vectors change with the module: the others start the same
// programs the same way as without it.
const MenuRow kSpiRows[] = {
    {"om_keys",
     {kToFrontPanel, {"2", 1, "Keyboard Test"}},
     // The SPI panel's escape key is labelled BACK.
     {{{3, "<none>", "ESC"}, {3, "BACK", "ESC"}}},
     kFrontPanelMenu},
    {"om_fiostatus",
     {kToFieldIo, {"1", 1, "FIO I/O Status Test"}},
     {{{8, "Press any other key to exit", "x"}}},
     kFieldIoMenu},
    {"om_fioloop",
     {kToFieldIo, {"2", 1, "FIO I/O Loopback Test"}},
     {{{8, "Pass: FIO I/O Loopback Test", "x"}}},
     kFieldIoMenu},
    {"om_fiomode",
     {kToFieldIo, {"3", 1, "FIO I/O Mode Test"}},
     {{{kSent, "Press 0 to Re-Init Timestamp", "x"}, {8, "Pass: FIO Modes Test", "x"}}},
     kFieldIoMenu},
    {"om_fiofilter",
     {kToFieldIo, {"4", 1, "FIO Filtered I/O Test"}},
     {{{4, "Raw Inputs:", "x"}, {8, "Done: FIO Filter Test", "x"}}},
     kFieldIoMenu},
    {"om_cpureset",
     {kToFieldIo, {"5", 1, "CPURESET Test"}},
     {{{3, "Press MENU to perform CPURESET", "x"}}},
     kFieldIoMenu},
    {"om_fiodiag",
     {kToFieldIo, {"6", 1, "FIO I/O Diagnostic"}},
     {{{3, "Module ID:", "ESC"}}},
     kFieldIoMenu},
};

using SpiMenuPath = MenuPathTest;

TEST_P(SpiMenuPath, StartsTheProgramWithTheSpiFlagAndTheShellComesBack) {
  ASSERT_TRUE(start_shell(board, shell));
  ASSERT_TRUE(boardclient::board_wait_syslog(board, "T38 found"));
  EXPECT_TRUE(run_row(shell, GetParam()));
  std::string launched = std::string("ForkTest (./") + GetParam().name + ")(-S)((null))";
  EXPECT_NE(read_file(shell.errors_path).find(launched), std::string::npos)
      << read_file(shell.errors_path);
}

INSTANTIATE_TEST_SUITE_P(Spi, SpiMenuPath, ::testing::ValuesIn(kSpiRows), row_name);

}  // namespace
