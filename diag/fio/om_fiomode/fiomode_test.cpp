// om_fiomode's frames, transition lines and scrolling list.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "fiomode.h"

namespace {

TEST(FiomodeFrames, OnAndOffDifferOnlyInOutputByteNine) {
  ASSERT_EQ(mode_outputs_on.bytes.size(), 29u);
  ASSERT_EQ(mode_outputs_off.bytes.size(), 29u);
  // The expected frames are built by hand. Three leading bytes come first and output data starts
  // at index 3, so output bytes 9 and 13 sit at indexes 12 and 16.
  std::array<std::uint8_t, 29> on{0x14, 0x83, 0x37, 0x40};
  on[3 + 9] = 0xC0;
  on[3 + 13] = 0xC0;
  std::array<std::uint8_t, 29> off = on;
  off[3 + 9] = 0;
  EXPECT_TRUE(std::equal(on.begin(), on.end(), mode_outputs_on.bytes.begin()));
  EXPECT_TRUE(std::equal(off.begin(), off.end(), mode_outputs_off.bytes.begin()));
  EXPECT_EQ(mode_outputs_on_type1.bytes.size(), 19u);
  // Each configuration frame is four bytes plus a whole number of byte pairs: 3, 7 and 2.
  EXPECT_EQ(mode_config_inputs.bytes.size(), 4u + 2 * 3);
  EXPECT_EQ(mode_config_outputs.bytes.size(), 4u + 2 * 7);
  EXPECT_EQ(mode_config_tracking.bytes.size(), 4u + 2 * 2);
}

TEST(FiomodeList, EntryTextAndScrolling) {
  struct Case {
    FioTransition t;
    const char* text;
  };
  // 0x83 gives input 3 with state 1, and 0x7F gives input 127 with state 0. %3d pads the input to
  // three places.
  const Case cases[] = {
      {{0x83, {0x12, 0x34}}, "Input=  3,State=1,Timestamp=1234"},
      {{0x7F, {0x00, 0x0A}}, "Input=127,State=0,Timestamp=000a"},
  };
  std::array<char, 64> buf{};
  for (const Case& c : cases) {
    fiomode_entry_text(c.t, buf);
    EXPECT_STREQ(buf.data(), c.text);
  }

  ModeList list;
  fiomode_list_init(list);
  EXPECT_EQ(std::string(list.lines[0].data()), std::string(39, ' '));
  fiomode_list_push(list, "a first line that is longer than the next one");
  fiomode_list_push(list, "second");
  // The 45-character first line was cut to 39 and moved up to row 3. "second" is padded to 39 with
  // 33 blanks.
  EXPECT_EQ(std::string(list.lines[3].data()), "a first line that is longer than the ne");
  EXPECT_EQ(std::string(list.lines[4].data()), "second" + std::string(33, ' '));
  // Four more pushes move "second" from row 4 up to row 0.
  for (int i = 0; i < 4; ++i) fiomode_list_push(list, "x");
  EXPECT_EQ(std::string(list.lines[0].data()), "second" + std::string(33, ' '));
}

}  // namespace
