// The shell's test menus end to end on the station board: every item starts
// the installed program, which shows its first screen, is ended the way it
// allows and hands the panel back to the shell's menu.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "shell_e2e.h"

using namespace shelle2e;

namespace {

constexpr Screen kProcessorMenu{1, "ATC Processor Tests"};
constexpr Nav kToProcessor{"1", 1, "ATC Processor Tests"};

// Main-menu key 1. The Reserved keys 7 and 9 start nothing; the timer menu
// is opened by no menu (its programs run only from the continuous table).
const MenuRow kProcessorRows[] = {
    {"om_sysinfo",
     {kToProcessor, {"1", 1, "CPU/OS Test"}},
     {{{7, "CPU/OS Test Completed Successfully", nullptr}, {8, "Press a key", "x"}}},
     kProcessorMenu},
    {"om_dram",
     {kToProcessor, {"2", 1, "DRAM Test"}},
     {{{8, "Pass: DRAM Test", "x"}}},
     kProcessorMenu},
    {"om_sram",
     {kToProcessor, {"3", 1, "SRAM Test"}},
     {{{8, "Pass: SRAM Test", "x"}}},
     kProcessorMenu},
    {"om_flash",
     {kToProcessor, {"4", 1, "FLASH Test"}},
     {{{8, "Press a key to continue", "x"}}},
     kProcessorMenu,
     "any key but 1 ends it without a test file"},
    {"om_eprom",
     {kToProcessor, {"5", 1, "Boot ROM Test"}},
     {{{4, "u-boot verify PASS", nullptr}, {8, "Press a key to continue", "x"}}},
     kProcessorMenu},
    {"om_clk",
     {kToProcessor, {"6", 1, "TOD Clock Tests"}},
     {{{3, "RTC TOD:", "x"}}},
     kProcessorMenu,
     "a key it does not assign ends it"},
    {"om_dkey",
     {kToProcessor, {"8", 1, "Datakey Tests"}},
     // Its pattern test against the station's prepared key, then out.
     {{{8, "Enter Selection:", "1"},
       {8, "Datakey matches test pattern.", "x"},
       {1, "Datakey Tests", "x"}}},
     kProcessorMenu},
    {"tovlogger_entry",
     {kToProcessor, {"A", 1, "Production Continious Test"}, {"2", 1, "Internet Logging Server Entry"}},
     {{{1, "Internet Logging Server Entry", "B"}}},
     {1, "Production Continious Test"},
     "the shell's own address entry, left with B (forget it)"},
    {"production",
     {kToProcessor, {"A", 1, "Production Continious Test"}, {"1", kSyslog, "Found a 2070-8 FIO"}},
     {{{kSyslog, "Found a 2070-8 FIO", "kill:production"}}},
     {0, nullptr},
     "burn-in start: the shell sleeps until a power cycle and never shows a menu "
     "again; the burn-in program runs until a stop signal"},
};

constexpr Screen kFrontPanelMenu{1, "ATC Front Panel Tests"};
constexpr Nav kToFrontPanel{"2", 1, "ATC Front Panel Tests"};

// Main-menu key 2.
const MenuRow kFrontPanelRows[] = {
    {"om_disp",
     {kToFrontPanel, {"1", 1, "Display Test"}},
     // A key ends each phase: the cursor sweep, the blank countdown, the
     // blank screen, the fill countdown, the filled screen, the tab screen.
     {{{8, "Press a key to continue display test", "x"},
       {0, "Screen Blank Test in", "x"},
       {kPanelSetting, "blank=1", "x"},
       {0, "Screen Fill Test in", "x"},
       {kPanelSetting, "wrap=0", "x"},
       {1, "Tab Test", nullptr},
       {8, "Press a key to continue...", "x"}}},
     kFrontPanelMenu},
    {"om_keys",
     {kToFrontPanel, {"2", 1, "Keyboard Test"}},
     // Two escape keys in a row end it.
     {{{3, "<none>", "ESC"}, {3, "ESC", "ESC"}}},
     kFrontPanelMenu},
    {"om_led",
     {kToFrontPanel, {"3", 1, "FPA LED Test"}},
     {{{3, "LED Status:", "x"}}},
     kFrontPanelMenu,
     "a key but the arrows ends it"},
    {"om_dspeed",
     {kToFrontPanel, {"4", 1, "Display Speed Test"}},
     {},  // its countdown, its lines, then it ends by itself
     kFrontPanelMenu},
};

constexpr Screen kFieldIoMenu{1, "ATC Field I/O Tests"};
constexpr Nav kToFieldIo{"3", 1, "ATC Field I/O Tests"};

// Main-menu key 3, with the station's 2070-8 module on sp5s and its
// loopback harness.
const MenuRow kFieldIoRows[] = {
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
     // A key but 0 ends the cycles; the pass line waits for one more. The
     // prompt stands on row 8 only until the next cycle's first text.
     {{{kSent, "Press 0 to Re-Init Timestamp", "x"}, {8, "Pass: FIO Modes Test", "x"}}},
     kFieldIoMenu},
    {"om_fiofilter",
     {kToFieldIo, {"4", 1, "FIO Filtered I/O Test"}},
     {{{4, "Raw Inputs:", "x"}, {8, "Done: FIO Filter Test", "x"}}},
     kFieldIoMenu},
    {"om_cpureset",
     {kToFieldIo, {"5", 1, "CPURESET Test"}},
     {{{3, "Press YES to perform CPURESET", "x"}}},
     kFieldIoMenu,
     "a key but YES leaves the reset device alone"},
    {"om_cpureset_yes",
     {kToFieldIo, {"5", 1, "CPURESET Test"}},
     // The simulated reset device keeps the writes and the board runs on,
     // so the program says so after its pauses.
     {{{3, "Press YES to perform CPURESET", "YES"},
       {8, "Initiating CPURESET", nullptr},
       {8, "CPURESET completed...", "x"}}},
     kFieldIoMenu},
    {"om_fiodiag",
     {kToFieldIo, {"6", 1, "FIO I/O Diagnostic"}},
     {{{3, "Module ID:", "ESC"}}},
     kFieldIoMenu,
     "the escape key is its only end"},
};

using MenuPath = MenuPathTest;

TEST_P(MenuPath, StartsTheProgramAndTheShellComesBack) {
  ASSERT_TRUE(start_shell(board, shell));
  EXPECT_TRUE(run_row(shell, GetParam())) << (GetParam().note ? GetParam().note : "");
}

INSTANTIATE_TEST_SUITE_P(Processor, MenuPath, ::testing::ValuesIn(kProcessorRows), row_name);
INSTANTIATE_TEST_SUITE_P(FrontPanel, MenuPath, ::testing::ValuesIn(kFrontPanelRows), row_name);
INSTANTIATE_TEST_SUITE_P(FieldIo, MenuPath, ::testing::ValuesIn(kFieldIoRows), row_name);

// The harness itself: a row whose program does not start, or prints a usage
// text, fails at once instead of waiting for a screen that never comes.
class MenuPathCheck : public MenuPath {
 protected:
  void replace_program(const char* name, const char* text, mode_t mode) {
    std::string path = std::string("/opt/tovrin/ombrisca/") + name;
    std::remove(path.c_str());
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << path;
    std::fputs(text, f);
    std::fclose(f);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
  }
};

TEST_F(MenuPathCheck, ARowFailsWhenItsProgramDoesNotStartOrPrintsItsUsage) {
  const MenuRow& eprom = kProcessorRows[4];
  ASSERT_STREQ(eprom.name, "om_eprom");
  replace_program("om_eprom", "#!/bin/sh\n", 0644);
  ASSERT_TRUE(start_shell(board, shell));
  auto start = std::chrono::steady_clock::now();
  ::testing::AssertionResult r = run_row(shell, eprom);
  EXPECT_FALSE(r);
  EXPECT_NE(std::string(r.message()).find("Fail: Error running ./om_eprom"), std::string::npos)
      << r.message();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kWaitMs / 2));

  Shell again;
  stop_shell(shell);
  replace_program("om_eprom", "#!/bin/sh\necho 'Usage: om_eprom'\n", 0755);
  ASSERT_TRUE(start_shell(board, again));
  r = run_row(again, eprom);
  stop_shell(again);
  EXPECT_FALSE(r);
  EXPECT_NE(std::string(r.message()).find("Usage: om_eprom"), std::string::npos) << r.message();
}

}  // namespace
