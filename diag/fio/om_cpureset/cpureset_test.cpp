// om_cpureset's answer keys and the reset pulse on plain files.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "cpureset.h"

namespace {

TEST(CpuresetKeys, OnlyTheConfirmingKeys) {
  // Both cases of Y are accepted, as well as '*' and KEY_YES.
  for (KeyCode k : {KEY_YES, KeyCode{'Y'}, KeyCode{'y'}, KeyCode{'*'}}) EXPECT_TRUE(cpureset_confirmed(k)) << int{k};
  // KEY_TIMEOUT is declined, so a prompt that times out never resets.
  for (KeyCode k : {KEY_NO, KEY_ESC, KEY_TIMEOUT, KeyCode{'n'}, KeyCode{'0'}, KeyCode{'M'}})
    EXPECT_FALSE(cpureset_confirmed(k)) << int{k};
}

TEST(CpuresetPulse, WritesZeroOneZeroOrReportsTheStepThatFailed) {
  // mkstemp fills in the XXXXXX and creates the file, which the pulse then opens without creating
  // it. A pause of 1 ms keeps the three sleeps short.
  char path[] = "/tmp/cpureset-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  ResetResult r = cpureset_pulse(path, 1);
  EXPECT_EQ(r.step, ResetStep::done);
  std::ifstream in(path, std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), std::string("\0\1\0", 3));
  // Removing the file makes the first case below reopen the same path and fail with ENOENT.
  unlink(path);

  struct Case {
    const char* device;
    ResetStep step;
    int error;
    const char* text;
  };
  const Case cases[] = {
      {path, ResetStep::opening, ENOENT, "Fail: Opening /tmp/cpureset-"},
      {"/dev/full", ResetStep::writing, ENOSPC, "Fail: Writing /dev/full: "},
  };
  for (const Case& c : cases) {
    r = cpureset_pulse(c.device, 1);
    EXPECT_EQ(r.step, c.step) << c.device;
    EXPECT_EQ(r.error, c.error) << c.device;
    std::array<char, 256> text{};
    cpureset_failure_text(r, c.device, text);
    // rfind(prefix, 0) == 0 tests for a prefix, which is needed because mkstemp's suffix changes
    // from run to run.
    EXPECT_EQ(std::string(text.data()).rfind(c.text, 0), 0u) << text.data();
    // The text must end with the errno in decimal after its last blank, for example "...: 2" for
    // ENOENT.
    EXPECT_EQ(std::string(text.data()), std::string(text.data()).substr(0, std::string(text.data()).rfind(' ') + 1) +
                                            std::to_string(c.error));
  }
}

}  // namespace
