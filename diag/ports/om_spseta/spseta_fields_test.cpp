// The names of a port record's fields and the flow-control step.
#include "spseta_fields.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each table is checked at its first and last code and just past its end, so a shifted or
// shortened table fails.
TEST(SpsetaNames, EveryCodeHasAName) {
  struct Case {
    const char* what;
    const char* got;
    const char* expected;
  };
  // Case 0x3b sets the parity and stop bits too, proving the size name reads bits 2..3 alone.
  const Case cases[] = {
      {"speed 0", spseta_speed_name(0), "0    "},
      {"speed 4", spseta_speed_name(4), "134.5"},
      {"speed 13", spseta_speed_name(13), "9600 "},
      {"speed 15", spseta_speed_name(15), "38400"},
      {"speed 16", spseta_speed_name(16), "Error"},
      {"speed 17", spseta_speed_name(17), "Error"},
      {"speed 255", spseta_speed_name(255), "Error"},
      {"parity 0", spseta_parity_name(0x00), "NONE"},
      {"parity 1", spseta_parity_name(0x01), "ODD"},
      {"parity 2", spseta_parity_name(0x02), "EVEN"},
      {"parity 3, the library's odd", spseta_parity_name(0x03), "ODD"},
      {"stop 0", spseta_stop_name(0x00), "1"},
      {"stop 1", spseta_stop_name(0x10), "1 1/2"},
      {"stop 2", spseta_stop_name(0x20), "2"},
      {"stop 3", spseta_stop_name(0x30), "?"},
      {"size 0", spseta_size_name(0x00), "8 bit"},
      {"size 3", spseta_size_name(0x0c), "5 bit"},
      {"fields apart: size bits only", spseta_size_name(0x3b), "6 bit"},
      {"yes", spseta_yes_no(2), "YES"},
      {"no", spseta_yes_no(0), "NO"},
  };
  // The what string names the failing case in the message.
  for (const Case& c : cases) EXPECT_EQ(std::string(c.got), c.expected) << c.what;
}

// Mode 9 is outside 0..5 but still steps to 0 rather than to 10.
TEST(SpsetaNames, FlowControlModeStepsRoundAfterFive) {
  EXPECT_EQ(spseta_next_fc_mode(0), 1u);
  EXPECT_EQ(spseta_next_fc_mode(4), 5u);
  EXPECT_EQ(spseta_next_fc_mode(5), 0u);
  EXPECT_EQ(spseta_next_fc_mode(9), 0u);  // a record out of range comes back into it
}

// The record is value-initialised, so echo stays 0 and shows "NO".
TEST(SpsetaNames, FieldLinesAndPlaces) {
  DmPortRecord r{};
  r.opts.speed = 13;
  r.opts.line_format = 0x2b;  // odd (3), 6 bits, 2 stop bits
  r.opts.pause = 1;
  r.opts.xoff = 1;
  SpsetaField f[SPSETA_FIELDS];
  // The seven-element array converts to the fixed-extent span spseta_fields takes.
  spseta_fields(r, f);
  const char* expected[] = {"Baude:    9600 ", "Parity:  ODD",  "Stop:    2",   "Data:    6 bit",
                            "Pause:   YES",    "Echo:    NO",   "X-Off:   YES"};
  for (int i = 0; i < SPSETA_FIELDS; ++i) EXPECT_EQ(std::string(f[i].text), expected[i]) << i;
  // The first and last fields check both columns, 4 and 24, and the rows they start and end on.
  EXPECT_EQ(f[0].column, 4);
  EXPECT_EQ(f[0].row, 4);
  EXPECT_EQ(f[6].column, 24);
  EXPECT_EQ(f[6].row, 6);
  char mode[32];
  // The 32-char array converts to a span of 32, the bound snprintf gets.
  spseta_mode_text(5, mode);
  EXPECT_EQ(std::string(mode), "1) FC Mode: 5");
}

}  // namespace
