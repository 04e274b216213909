// The A/C power test's time value, frequency and terminal line.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "acpwr.h"

namespace {

// Zero seconds leaves only the tick, whatever the high half holds.
TEST(AcpwrTime, SecondsTimesTicksPerSecondPlusTheTick) {
  EXPECT_EQ(acpwr_time_value(10, (256u << 16) | 17), 2577u);
  EXPECT_EQ(acpwr_time_value(0, (256u << 16) | 255), 255u);
}

// Results are compared as "%6.3f" text, so infinity and negative values need no special handling.
TEST(AcpwrFrequency, FromTwoSamples) {
  struct Case {
    const char* what;
    AcpwrSample first, latest;
    const char* text;  // "%6.3f"
  };
  // Trace for 60 Hz: 1280 / 131072 x 6144 = 60; for 50 Hz, 128 / 15729 x 6144 is about 49.9988.
  const Case cases[] = {
      {"60 Hz: five seconds per 131072 counts", {1000, 5000}, {1000 + 131072, 5000 + 1280}, "60.000"},
      {"50 Hz", {0, 0}, {15729, 128}, "49.999"},
      {"counter stood still: infinity", {7, 100}, {7, 228}, "   inf"},
      {"counter ran backwards: negative", {131072, 0}, {0, 1280}, "-60.000"},
      {"unsigned values, not their wrapped difference", {0xfffffff0u, 0}, {0x10u, 256}, "-0.000"},
  };
  // In the last case the count difference is 16 - 4294967280 in doubles, so 256 over it times 6144
  // is a tiny negative number.
  for (const Case& c : cases) {
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%6.3f", acpwr_frequency(c.first, c.latest));
    EXPECT_EQ(std::string(text.data()), c.text) << c.what;
  }
  // With no change in either value, 0 / 0 gives NaN.
  EXPECT_TRUE(std::isnan(acpwr_frequency({5, 5}, {5, 5}))) << "nothing moved";
}

TEST(AcpwrText, TerminalLine) {
  std::array<char, 128> out{};
  acpwr_terminal_text(59.9871, false, 0, out);
  EXPECT_EQ(std::string(out.data()), "Linesync Freq: 59.987  S/O Status: NORMAL    S/O Time   0  ");
  // A period of 1234 is wider than %3d and widens the field instead of being cut.
  acpwr_terminal_text(60.0, true, 1234, out);
  EXPECT_EQ(std::string(out.data()), "Linesync Freq: 60.000  S/O Status: A/C FAIL  S/O Time 1234  ");
}

}  // namespace
