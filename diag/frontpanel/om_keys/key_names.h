// The keyboard test's table: the name each key shows in the key field and
// what else it does.
#pragma once

#include <array>
#include <cstdint>

#include "om/keys.h"

enum class KeyAction : std::uint8_t {
  none,
  light_up,     // backlight time-out + 1, up to 63
  light_down,   // backlight time-out - 1, down to 0
  escape,       // the second in a row ends the test
  aux_on,       // "ON      " in the aux field
  aux_off,      // "OFF     " in the aux field
  auto_repeat,  // toggles key auto-repeat
  bell,         // rings the panel's bell
  pause,        // no key came: sleep a second, the escape count unchanged
};

struct KeyEffect {
  std::array<char, 9> field;  // the key field, padded to eight; "" leaves it unchanged
  KeyAction action;
};

// The effect of a key as key_read returns it (no SPI remap), on the SPI
// panel or another one.
KeyEffect key_effect(KeyCode key, bool spi_panel);
