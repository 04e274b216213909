/*
 * Checks key_effect row by row on both panels: the padded name in the key field and the action for
 * each key. This covers the SPI renames, letters and digits missing from the table, and the aux
 * switch and KEY_NONE rows, whose field stays empty.
 */
#include "key_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(KeyEffect, NamesAndActionsOnBothPanels) {
  struct Case {
    KeyCode key;
    bool spi;
    const char* field;
    KeyAction action;
  };
  // F and + are checked on both panels, because each shows a different name there. F also gets
  // auto_repeat only on SPI.
  const Case cases[] = {
      {0, false, "<none>  ", KeyAction::none},
      {KEY_UP, false, "Up Arrow", KeyAction::light_up},
      {KEY_DOWN, true, "Dn Arrow", KeyAction::light_down},
      {KEY_RIGHT, false, "Rt Arrow", KeyAction::none},
      {KEY_LEFT, false, "Lf Arrow", KeyAction::none},
      {KEY_ESC, false, "ESC     ", KeyAction::escape},
      {KEY_ESC, true, "BACK    ", KeyAction::escape},
      {KEY_NEXT, false, "NEXT    ", KeyAction::none},
      {KEY_YES, true, "YES     ", KeyAction::none},
      {KEY_NO, false, "NO      ", KeyAction::none},
      {KEY_AUX_ON, false, "", KeyAction::aux_on},
      {KEY_AUX_OFF, true, "", KeyAction::aux_off},
      {13, false, "<CR>    ", KeyAction::none},
      {'A', false, "A       ", KeyAction::auto_repeat},
      {'A', true, "A       ", KeyAction::auto_repeat},
      {'B', false, "B       ", KeyAction::bell},
      {'F', false, "F       ", KeyAction::none},
      {'F', true, "Alt     ", KeyAction::auto_repeat},
      {'L', false, "Help    ", KeyAction::bell},
      {'M', true, "Light   ", KeyAction::none},
      {'N', false, "Dark    ", KeyAction::none},
      {'+', false, "+       ", KeyAction::none},
      {'+', true, "Page Dn ", KeyAction::none},
      {'-', true, "Page Up ", KeyAction::none},
      {'*', true, "Menu    ", KeyAction::none},
      {'*', false, "*       ", KeyAction::none},
      {'z', false, "z       ", KeyAction::none},
      {'7', true, "7       ", KeyAction::none},
      {KEY_NONE, false, "", KeyAction::pause},
  };
  for (const Case& c : cases) {
    KeyEffect e = key_effect(c.key, c.spi);
    std::string what = "key " + std::to_string(c.key) + (c.spi ? " spi" : "");
    // EXPECT_STREQ compares up to the terminator, so "" matches a field left all zeros.
    EXPECT_STREQ(e.field.data(), c.field) << what;
    EXPECT_EQ(e.action, c.action) << what;
  }
}

}  // namespace
