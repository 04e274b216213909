/*
 * Checks led_action for both arrows, for time-outs with and without continuous mode, and for keys
 * that end the test. It also checks both status texts in both modes and the three failure lines.
 */
#include "led.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

TEST(LedAction, KeysAndTimeOutsInBothModes) {
  struct Case {
    const char* what;
    KeyCode key;
    bool continuous;
    bool led_on;
    LedStep step;
    bool last;
  };
  // UP while the LED is on still asks for a write of 1, because arrows do not look at the state
  // read.
  const Case cases[] = {
      {"up", KEY_UP, false, false, LedStep::on, false},
      {"down", KEY_DOWN, false, true, LedStep::off, false},
      {"up while on", KEY_UP, false, true, LedStep::on, false},
      {"up in continuous mode", KEY_UP, true, true, LedStep::on, false},
      {"time-out ends, LED unchanged", KEY_TIMEOUT, false, true, LedStep::end, true},
      {"continuous time-out, on: off", KEY_TIMEOUT, true, true, LedStep::off, true},
      {"continuous time-out, off: on", KEY_TIMEOUT, true, false, LedStep::on, true},
      {"escape ends", KEY_ESC, false, false, LedStep::end, true},
      {"right arrow ends", KEY_RIGHT, true, false, LedStep::end, true},
      {"letter ends", 'x', false, false, LedStep::end, true},
  };
  for (const Case& c : cases) {
    LedAction a = led_action(c.key, c.continuous, c.led_on);
    EXPECT_EQ(a.step, c.step) << c.what;
    EXPECT_EQ(a.last, c.last) << c.what;
  }
}

TEST(LedTexts, StatusAndFailures) {
  EXPECT_STREQ(led_status_text(true, false), "LED Status: ON ");
  EXPECT_STREQ(led_status_text(true, true), "LED Status: ON");
  EXPECT_STREQ(led_status_text(false, false), "LED Status: OFF");
  EXPECT_STREQ(led_status_text(false, true), "LED Status: OFF");
  // The buffer is reused: each snprintf rewrites it with its own terminator, so no earlier text
  // remains.
  std::array<char, 64> buf{};
  led_failure_text(LedFailure::open, 2, buf);
  EXPECT_EQ(std::string(buf.data()), "Fail: Opening /led path: 2");
  led_failure_text(LedFailure::read, 5, buf);
  EXPECT_EQ(std::string(buf.data()), "Fail: Error 5 reading led status");
  led_failure_text(LedFailure::write, 28, buf);
  EXPECT_EQ(std::string(buf.data()), "Fail: Error 28 writing led status");
}

}  // namespace
