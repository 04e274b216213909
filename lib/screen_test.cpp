// Screen output: the exact bytes each call writes to descriptor 1.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "om/screen.h"
#include "om/options.h"
#include "test_support.h"

namespace {

struct ScreenCase {
  const char* what;
  std::function<void()> draw;
  std::string bytes;
};

const std::vector<ScreenCase>& screen_cases() {
  static const std::vector<ScreenCase> cases{
      {"result line on row 8, no clear", [] { scr_print_at(0, 1, 8, "Pass: ok"); },
       "\x1b[8;1fPass: ok"},
      {"title with clear", [] { scr_print_at(1, 12, 1, "Title"); }, "\x1b[2J\x1b[1;12fTitle"},
      {"row comes first", [] { scr_goto(40, 8); }, "\x1b[8;40f"},
      {"largest position fits", [] { scr_goto(255, 255); }, "\x1b[255;255f"},
      {"null text writes nothing", [] { scr_puts(nullptr); }, ""},
      {"null text still positions", [] { scr_print_at(0, 3, 2, nullptr); }, "\x1b[2;3f"},
      {"text as given", [] { scr_puts("Testing..."); }, "Testing..."},
      {"one byte only", [] { scr_putc("xyz"); }, "x"},
      {"clear moves nothing", [] { scr_clear(); }, "\x1b[2J"},
      {"a shown line on the panel", [] { scr_show(3, 8, "Pass: x"); }, "\x1b[8;3fPass: x"},
      {"a shown line in terminal mode",
       [] {
         opt_terminal = 1;
         scr_show(3, 8, "Pass: x");
         std::fflush(stdout);
       },
       "Pass: x\n"},
  };
  return cases;
}

TEST(Screen, BytesOnAPipe) {
  for (const auto& c : screen_cases()) {
    SCOPED_TRACE(c.what);
    testsupport::ChildResult r = testsupport::run_child(c.draw);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.out, c.bytes);
  }
}

TEST(Screen, BytesOnAPanelPty) {
  std::string got;
  testsupport::run_child_on_pty(
      [] {
        scr_print_at(1, 12, 1, "Title");
        scr_print_at(0, 1, 8, "Fail: x");
        scr_putc("!");
        scr_puts("#end");
      },
      [&](int master) { got = testsupport::read_until(master, "#end", 60000); });
  EXPECT_EQ(got, "\x1b[2J\x1b[1;12fTitle\x1b[8;1fFail: x!#end");
}

}  // namespace
