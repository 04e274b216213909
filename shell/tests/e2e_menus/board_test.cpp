// The shell's test menus end to end on the station board: every item starts
// the installed program, which shows its first screen, is ended the way it
// allows and hands the panel back to the shell's menu.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "menu_rows.h"
#include "shell_e2e.h"

using namespace shelle2e;
using namespace e2emenus;

namespace {

using MenuPath = MenuPathTest;

TEST_P(MenuPath, StartsTheProgramAndTheShellComesBack) {
  ASSERT_TRUE(start_shell(board, shell));
  EXPECT_TRUE(run_row(shell, GetParam())) << (GetParam().note ? GetParam().note : "");
}

INSTANTIATE_TEST_SUITE_P(Processor, MenuPath, ::testing::ValuesIn(processor_rows()), row_name);
INSTANTIATE_TEST_SUITE_P(FrontPanel, MenuPath, ::testing::ValuesIn(front_panel_rows(false)),
                         row_name);
INSTANTIATE_TEST_SUITE_P(FieldIo, MenuPath, ::testing::ValuesIn(field_io_rows(false)), row_name);

// The harness itself: a row whose program does not start, or prints a usage
// text, fails at once instead of waiting for a screen that never comes.
class MenuPathCheck : public MenuPathTest {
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
  const MenuRow eprom = processor_rows()[4];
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
