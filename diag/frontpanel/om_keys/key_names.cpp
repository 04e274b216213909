/*
 * Maps a key code to what the keyboard test shows and does. key_effect scans the table for the
 * code and takes the SPI name and the SPI action when spi_panel is set, falling back to the plain
 * name where none is given. It then pads the name to eight characters. A code missing from the
 * table shows as its own byte and has no action. A row with an empty name leaves the field all
 * zeros, and the caller reads that as "do not touch the field".
 */
#include "key_names.h"

#include <cstdio>
#include <string_view>

namespace {

struct KeyRow {
  KeyCode key;
  const char* name;      // other panels
  const char* spi_name;  // the SPI panel (nullptr: the same)
  KeyAction action;
  KeyAction spi_action;
};

constexpr KeyRow kKeyRows[] = {
    {0, "<none>", nullptr, KeyAction::none, KeyAction::none},
    {KEY_UP, "Up Arrow", nullptr, KeyAction::light_up, KeyAction::light_up},
    {KEY_DOWN, "Dn Arrow", nullptr, KeyAction::light_down, KeyAction::light_down},
    {KEY_RIGHT, "Rt Arrow", nullptr, KeyAction::none, KeyAction::none},
    {KEY_LEFT, "Lf Arrow", nullptr, KeyAction::none, KeyAction::none},
    {KEY_ESC, "ESC", "BACK", KeyAction::escape, KeyAction::escape},
    {KEY_NEXT, "NEXT", nullptr, KeyAction::none, KeyAction::none},
    {KEY_YES, "YES", nullptr, KeyAction::none, KeyAction::none},
    {KEY_NO, "NO", nullptr, KeyAction::none, KeyAction::none},
    {KEY_AUX_ON, "", nullptr, KeyAction::aux_on, KeyAction::aux_on},
    {KEY_AUX_OFF, "", nullptr, KeyAction::aux_off, KeyAction::aux_off},
    {13, "<CR>", nullptr, KeyAction::none, KeyAction::none},
    {'A', "A", nullptr, KeyAction::auto_repeat, KeyAction::auto_repeat},
    {'B', "B", nullptr, KeyAction::bell, KeyAction::bell},
    {'F', "F", "Alt", KeyAction::none, KeyAction::auto_repeat},
    {'L', "Help", nullptr, KeyAction::bell, KeyAction::bell},
    {'M', "Light", nullptr, KeyAction::none, KeyAction::none},
    {'N', "Dark", nullptr, KeyAction::none, KeyAction::none},
    {'+', "+", "Page Dn", KeyAction::none, KeyAction::none},
    {'-', "-", "Page Up", KeyAction::none, KeyAction::none},
    {'*', "*", "Menu", KeyAction::none, KeyAction::none},
    {KEY_NONE, "", nullptr, KeyAction::pause, KeyAction::pause},
};

// The %-8.*s format left-aligns the name and pads it with blanks to eight characters, truncating
// anything longer. The ninth byte holds the terminator. An empty name is not printed, so field[0]
// stays '\0'.
KeyEffect padded(std::string_view name, KeyAction action) {
  KeyEffect e{{}, action};
  if (!name.empty()) std::snprintf(e.field.data(), e.field.size(), "%-8.*s", static_cast<int>(name.size()), name.data());
  return e;
}

}  // namespace

KeyEffect key_effect(KeyCode key, bool spi_panel) {
  for (const KeyRow& r : kKeyRows) {
    if (r.key != key) continue;
    // The name and the action are picked separately. On the SPI panel, 'F' gets the name "Alt" and
    // the auto_repeat action, while M keeps its plain name "Light".
    const char* name = spi_panel && r.spi_name != nullptr ? r.spi_name : r.name;
    return padded(name, spi_panel ? r.spi_action : r.action);
  }
  // A code not in the table is cut to its low byte. For example 'z' gives "z       " with no
  // action.
  const char byte = static_cast<char>(key);
  return padded(std::string_view(&byte, 1), KeyAction::none);
}
