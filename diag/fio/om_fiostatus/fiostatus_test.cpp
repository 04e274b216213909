// om_fiostatus's watchdog steps and lines.
#include <gtest/gtest.h>

#include <array>

#include "fiostatus.h"

namespace {

TEST(FiostatusWatchdog, ArrowsStepWithinTheLimitsOtherKeysEnd) {
  struct Case {
    KeyCode key;
    std::uint8_t from, to;
    bool goes_on;
  };
  // Both limits are covered, each held on a further press. KEY_TIMEOUT counts as "any other key",
  // so a timeout also ends the loop and leaves the value alone.
  constexpr Case cases[] = {{KEY_UP, 99, 100, true},  {KEY_UP, 100, 100, true}, {KEY_DOWN, 11, 10, true},
                            {KEY_DOWN, 10, 10, true}, {KEY_LEFT, 50, 50, false}, {KEY_TIMEOUT, 50, 50, false},
                            {'a', 50, 50, false}};
  for (const Case& c : cases) {
    std::uint8_t v = c.from;
    EXPECT_EQ(fiostatus_step(c.key, v), c.goes_on) << int{c.key};
    EXPECT_EQ(v, c.to) << int{c.key};
  }
}

TEST(FiostatusLines, FlagsAndWatchdog) {
  std::array<char, 64> buf{};
  // 0xA5 is 10100101, so bits 7, 5, 2 and 0 show P, K, M and W. Each clear bit leaves a blank in
  // its letter's place.
  fiostatus_flags_text(0xA5, buf);
  EXPECT_STREQ(buf.data(), "P   K     M   W");
  fiostatus_flags_text(0xFF, buf);
  EXPECT_STREQ(buf.data(), "P E K R T M L W");
  fiostatus_watchdog_text(false, 100, buf);
  EXPECT_STREQ(buf.data(), "Watchdog Set:  NO   Value: 100");
  // %3d right-aligns 9 as two blanks and the digit.
  fiostatus_watchdog_text(true, 9, buf);
  EXPECT_STREQ(buf.data(), "Watchdog Set:  YES  Value:   9");
}

}  // namespace
