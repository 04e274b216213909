// The launcher's trace line and where "-f" and "-t" land.
#include "launcher.h"

#include <gtest/gtest.h>

#include <string>

#include "om/options.h"

namespace {

// Each slot is shown as "[text]", or "[-]" when null, so slots are compared by content rather than
// by pointer, and a failed case prints all five slots.
std::string show(const LaunchVector& v) {
  std::string s;
  for (const char* slot : v) s += std::string("[") + (slot ? slot : "-") + "]";
  return s;
}

// launch_add_flags only fills a null slot below `slots`. In "empty slot outside the declared
// ones", slot 1 is null but `slots` is 1, so nothing lands there. In "both flags, room for one",
// "-f" takes slot 1 and "-t" finds no slot left.
TEST(LaunchFlags, LandOnlyInTheFirstEmptyDeclaredSlot) {
  struct Case {
    const char* what;
    LaunchVector in;
    int slots;
    std::uint8_t summary;
    std::uint8_t terminal;
    LaunchVector out;
  };
  const Case cases[] = {
      {"one filled slot, terminal", {"./om_dram"}, 1, 0, 1, {"./om_dram"}},
      {"one filled slot, panel", {"./om_dram"}, 1, 0, 0, {"./om_dram"}},
      {"summary SPI on the panel", {"./om_prod", "-S"}, 3, 1, 0, {"./om_prod", "-S", "-f"}},
      {"summary SPI in terminal mode", {"./om_prod", "-S"}, 3, 0, 1, {"./om_prod", "-S", "-t"}},
      {"summary without SPI, panel", {"./om_prod", "-f"}, 2, 1, 0, {"./om_prod", "-f"}},
      {"summary without SPI, terminal", {"./om_prod", "-f"}, 2, 0, 1, {"./om_prod", "-f"}},
      {"empty slot outside the declared ones", {"./x"}, 1, 1, 1, {"./x"}},
      {"both flags, room for one", {"./x"}, 2, 1, 1, {"./x", "-f"}},
      {"both flags, room for both", {"./x"}, 3, 1, 1, {"./x", "-f", "-t"}},
      {"continuous row, terminal", {"./om_sploop2", "/dev/sp1", "/dev/sp2", "-c"}, 4, 0, 1,
       {"./om_sploop2", "/dev/sp1", "/dev/sp2", "-c"}},
  };
  // opt_terminal and summary_on_panel are globals that the whole shell shares. The first is put
  // back as it was found. The second goes back to 0, its value between launches.
  const std::uint8_t saved_terminal = opt_terminal;
  for (const Case& c : cases) {
    LaunchVector v = c.in;
    summary_on_panel = c.summary;
    opt_terminal = c.terminal;
    launch_add_flags(v, c.slots);
    EXPECT_EQ(show(v), show(c.out)) << c.what;
  }
  summary_on_panel = 0;
  opt_terminal = saved_terminal;
}

// The scan starts at slot 1 and stops before `slots`. A "-c" in slot 0, or one beyond the declared
// count, does not make a start continuous.
TEST(LaunchContinuous, DashCAmongTheDeclaredArguments) {
  struct Case {
    LaunchVector v;
    int slots;
    bool continuous;
  };
  const Case cases[] = {
      {{"./om_dram", "-c"}, 2, true},
      {{"./om_sploop2", "/dev/sp1", "/dev/sp2", "-c"}, 4, true},
      {{"./om_dram"}, 1, false},
      {{"./om_prod", "-S"}, 3, false},
      {{"./om_dram", "-c"}, 1, false},  // outside the declared slots
      {{"-c"}, 1, false},               // the path is no argument
  };
  for (const Case& c : cases) EXPECT_EQ(launch_is_continuous(c.v, c.slots), c.continuous) << show(c.v) << c.slots;
}

TEST(LaunchTrace, ShowsFourSlotsWithNullForEmptyOnes) {
  struct Case {
    LaunchVector v;
    const char* line;
  };
  const Case cases[] = {
      {{"./om_dram"}, "ForkTest (./om_dram)((null))((null))((null))\n"},
      {{"./om_sploop2", "/dev/sp1s", "/dev/sp2s", "-h"},
       "ForkTest (./om_sploop2)(/dev/sp1s)(/dev/sp2s)(-h)\n"},
      {{}, "ForkTest ((null))((null))((null))((null))\n"},
  };
  for (const Case& c : cases) {
    // launch_trace writes slots 0 to 3 only. The third case, an all-null vector, gives "(null)"
    // four times.
    std::array<char, 256> line{};
    launch_trace(c.v, line);
    EXPECT_STREQ(line.data(), c.line);
  }
}

}  // namespace
