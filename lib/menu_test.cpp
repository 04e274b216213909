// Menus: the bytes of the panel form and the lines of the terminal form.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "om/menu.h"
#include "om/options.h"
#include "test_support.h"

namespace {

// Every panel case starts with these bytes: the screen clear, then the glyph definition
// draw_on_panel sends each time.
constexpr std::string_view clear_and_glyph = "\x1b[2J\x1bP6[4;3;12;48;192;0f";

// Items point their mark here; nonzero draws the check glyph on the panel and '*' on the terminal,
// while 0 or a null mark gives a plain separator.
std::uint8_t marked = 1;
std::uint8_t unmarked = 0;

// A zero column ends the list; a key of 0 draws no label, and {2, 3, ...} is sent as ESC [ 3 ; 2
// f, row before column.
constexpr std::array<MenuItem, 6> test_items{{
    {2, 3, '1', "Clock", &marked},
    {2, 4, '2', "Datakey", &unmarked},
    {2, 5, '3', "Timer", nullptr},
    {1, 7, 0, "Select a test", nullptr},
    {22, 7, 'b', "Back", nullptr},
    {0, 0, 0, nullptr, nullptr},
}};
constexpr MenuHeader test_menu{5, 1, "Test Menu", test_items.data()};

// The only entry has column 0, so only the title is drawn even though it has a key and text.
constexpr std::array<MenuItem, 1> no_items{{{0, 0, '1', "never drawn", nullptr}}};
constexpr MenuHeader title_only{10, 2, "Nothing here", no_items.data()};

// In SPI mode the keys a, b, c, + and * are labelled A, D, H, U and M on the panel; x keeps its
// own label.
constexpr std::array<MenuItem, 7> spi_items{{
    {1, 2, 'a', "A", nullptr},
    {1, 3, 'b', "B", nullptr},
    {1, 4, 'c', "C", nullptr},
    {1, 5, '+', "up", nullptr},
    {1, 6, '*', "more", nullptr},
    {1, 7, 'x', "x", &marked},
    {0, 0, 0, nullptr, nullptr},
}};
constexpr MenuHeader spi_menu{1, 1, "SPI", spi_items.data()};

struct MenuCase {
  const char* what;
  const MenuHeader* menu;
  std::uint8_t terminal;
  std::uint32_t spi;
  std::string bytes;
};

TEST(Menu, DrawnBytes) {
  const std::string panel_head(clear_and_glyph);
  const MenuCase cases[] = {
      {"panel form", &test_menu, 0, 0,
       panel_head +
           "\x1b[1;5fTest Menu"
           "\x1b[3;2f1)\x1b[<6VClock"
           "\x1b[4;2f2) Datakey"
           "\x1b[5;2f3) Timer"
           "\x1b[7;1fSelect a test"
           "\x1b[7;22fb) Back"},
      {"terminal form", &test_menu, 1, 0,
       "\nTest Menu\n"
       "1)*Clock\n"
       "2) Datakey\n"
       "3) Timer\n"
       "Select a test\n"
       "b) Back\n"},
      {"panel form, SPI labels", &test_menu, 0, 1,
       panel_head +
           "\x1b[1;5fTest Menu"
           "\x1b[3;2f1)\x1b[<6VClock"
           "\x1b[4;2f2) Datakey"
           "\x1b[5;2f3) Timer"
           "\x1b[7;1fSelect a test"
           "\x1b[7;22fD) Back"},
      {"terminal form keeps the keys in SPI mode", &test_menu, 1, 1,
       "\nTest Menu\n1)*Clock\n2) Datakey\n3) Timer\nSelect a test\nb) Back\n"},
      {"all SPI labels", &spi_menu, 0, 1,
       panel_head +
           "\x1b[1;1fSPI"
           "\x1b[2;1fA) A"
           "\x1b[3;1fD) B"
           "\x1b[4;1fH) C"
           "\x1b[5;1fU) up"
           "\x1b[6;1fM) more"
           "\x1b[7;1fx)\x1b[<6Vx"},
      {"title only, panel", &title_only, 0, 0, panel_head + "\x1b[2;10fNothing here"},
      {"title only, terminal", &title_only, 1, 0, "\nNothing here\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case runs in a child, so spi_mode set here stays out of the test process and r.out
    // holds what menu_draw wrote to standard output.
    testsupport::ChildResult r = testsupport::run_child([&c] {
      spi_mode = c.spi;
      menu_draw(c.menu, c.terminal);
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.out, c.bytes);
  }
}

}  // namespace
