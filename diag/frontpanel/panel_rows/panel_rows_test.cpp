/*
 * Checks panel_rows_for against a table of reported types and SPI words, asserting the row count
 * and the type used for each case.
 */
#include "panel_rows.h"

#include <gtest/gtest.h>

namespace {

TEST(PanelRows, TypeAndSpiDecideTheRows) {
  struct Case {
    const char* what;
    std::uint8_t reported;
    std::uint32_t spi;
    int rows;
    char type;
  };
  // Any nonzero spi counts as the module present: both 1 and 2 turn a 'D' or 'N' panel back to 8
  // rows, type 'B'.
  const Case cases[] = {
      {"B panel", 'B', 0, 8, 'B'},
      {"D panel", 'D', 0, 16, 'D'},
      {"N panel", 'N', 0, 16, 'N'},
      {"N panel with SPI", 'N', 1, 8, 'B'},
      {"D panel with SPI", 'D', 2, 8, 'B'},
      {"lower-case d is another type", 'd', 0, 8, 'B'},
      {"no answer (a key's byte)", 'A', 0, 8, 'B'},
      {"nothing read", 0, 0, 8, 'B'},
  };
  for (const Case& c : cases) {
    PanelRows r = panel_rows_for(c.reported, c.spi);
    EXPECT_EQ(r.rows, c.rows) << c.what;
    EXPECT_EQ(r.type, c.type) << c.what;
  }
}

}  // namespace
