// The CPU/OS lines against this machine's own uname record, in both modes.
#include <gtest/gtest.h>

#include <string>
#include <sys/utsname.h>

#include "om/options.h"
#include "sysinfo_lines.h"
#include "test_support.h"

namespace {

TEST(SysinfoLines, UnameFieldsAsLinesOrOnRowsTwoToFive) {
  utsname u{};
  ASSERT_EQ(uname(&u), 0);
  const std::string cpu = std::string("CPU Type:  ") + u.machine;
  const std::string os[] = {std::string("OS: ") + u.sysname, std::string("OS: ") + u.release,
                            std::string("OS: ") + u.version};

  // Each mode runs in its own child through run_child, with opt_terminal set inside it, and its
  // captured output is compared.
  testsupport::ChildResult terminal = testsupport::run_child([&] {
    opt_terminal = 1;
    sysinfo_show(u);
  });
  ASSERT_TRUE(terminal.exited);
  EXPECT_EQ(terminal.out, cpu + "\n" + os[0] + "\n" + os[1] + "\n" + os[2] + "\n");

  testsupport::ChildResult panel = testsupport::run_child([&] {
    opt_terminal = 0;
    sysinfo_show(u);
  });
  ASSERT_TRUE(panel.exited);
  // On the panel each line follows a cursor move to its row and column 1, and no newline is
  // printed.
  EXPECT_EQ(panel.out, "\x1b[2;1f" + cpu + "\x1b[3;1f" + os[0] + "\x1b[4;1f" + os[1] +
                           "\x1b[5;1f" + os[2]);
}

}  // namespace
