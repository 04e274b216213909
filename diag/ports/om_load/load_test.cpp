// om_load's time words and its stop rule.
#include "load.h"

#include "om/loadtest.h"

#include <gtest/gtest.h>

namespace {

// Minutes are whole and wrap every hour: 3599 s is 0 h 59 min, and exactly 8 h is 8 h 0 min.
TEST(LoadTime, ElapsedSecondsAsHoursAndMinutes) {
  struct Case {
    std::uint64_t elapsed;
    std::uint32_t hours, minutes;
  };
  constexpr Case cases[] = {{0, 0, 0}, {59, 0, 0}, {60, 0, 1}, {3599, 0, 59}, {3725, 1, 2}, {8 * 3600, 8, 0}};
  for (const Case& c : cases) {
    const LoadTime t = load_time_words(c.elapsed);
    EXPECT_EQ(t.hours, c.hours) << c.elapsed;
    EXPECT_EQ(t.minutes, c.minutes) << c.elapsed;
  }
}

// load_go_on holds while the hours stay below 8 and the stop word is not 1: 7 hours with a stop
// word of 2 still goes on.
TEST(LoadTime, GoesOnUntilEightHoursOrTheStopWord) {
  DataModule dm{};
  EXPECT_TRUE(load_go_on(dm));
  dm.load_hours = 7;
  dm.load_stop = 2;  // only 1 stops
  EXPECT_TRUE(load_go_on(dm));
  dm.load_hours = 8;
  EXPECT_FALSE(load_go_on(dm));
  dm.load_hours = 0;
  dm.load_stop = 1;
  EXPECT_FALSE(load_go_on(dm));
}

}  // namespace
