// om_keys: shows the name of every front-panel key pressed and the aux
// switch, sets the backlight time-out with the arrows, toggles key
// auto-repeat and rings the bell. No verdict; ESC (BACK) twice ends it.
// usage: om_keys [-S] [-t]
//   -S the SPI front panel (its own key labels)
//   -t refused: the test needs the panel's keys
#include <cstdio>

#include "key_names.h"
#include "om/keys.h"
#include "om/options.h"
#include "om/os.h"
#include "om/screen.h"

const char* opt_string = "tS";
char prog_name[32] = "om_keys";

// The SPI panel's labels are named here, so the library's SPI remap stays off.
std::uint32_t keys_spi_panel = 0;

namespace {

constexpr std::uint8_t kField = 20;  // the value column of every row

const char* switch_text(std::uint8_t status) {
  switch (status) {
    case 'h': return "ON      ";
    case 'l': return "OFF     ";
    case 0: return "N/A     ";
    default: return "";
  }
}

void show_backlight(int timeout) {
  char text[32];
  std::snprintf(text, sizeof text, "%2d\x1b[<%dS\x1b[<5h", timeout, timeout);
  scr_print_at(0, kField, 6, text);
}

}  // namespace

int main(int argc, char** argv) {
  opt_parse(argc, argv);
  keys_spi_panel = spi_mode;
  spi_mode = 0;

  if (opt_terminal != 0) {
    std::puts("Key Test not available in Terminal mode!!");
    os_exit(0);
  }

  os_intercept(alarm_handler);
  // An unanswered query leaves the bytes 0: the fields then show "N/A",
  // "OFF" and 0.
  std::uint8_t status[6] = {};
  fp_query_status(status);

  const bool spi = keys_spi_panel != 0;
  scr_puts("\x1b[?8l");
  scr_print_at(1, 14, 1, "Keyboard Test");
  scr_print_at(0, 1, 3, "Key Pressed:       <none>");
  scr_print_at(0, 1, 4, "Aux Switch:");
  scr_print_at(0, kField, 4, switch_text(status[5]));
  scr_print_at(0, 1, 5, spi ? "\x1b[24hAlt\x1b[24l Auto-Repeat:" : "\x1b[24hA\x1b[24luto-Repeat:");
  std::uint8_t auto_repeat = status[2] == 'h' ? 1 : 0;
  scr_print_at(0, kField, 5, auto_repeat != 0 ? "ON" : "OFF");
  scr_print_at(0, 1, 6, "Backlight Timeout:");
  char number[8];
  std::snprintf(number, sizeof number, "%2d", status[4]);
  scr_print_at(0, kField, 6, number);
  scr_print_at(0, 1, 7, spi ? "Sound \x1b[24hHelp\x1b[24l Bell" : "Sound \x1b[24hB\x1b[24lell");
  scr_print_at(0, 1, 8, spi ? "Press BACK twice to exit.." : "Press ESC twice to exit...");

  int timeout = status[4];
  bool escaped = false;
  for (;;) {
    const KeyCode key = key_read(-1);
    const KeyEffect e = key_effect(key, spi);
    if (e.field[0] != '\0') scr_print_at(0, kField, 3, e.field.data());
    if (e.action != KeyAction::escape && e.action != KeyAction::pause) escaped = false;
    switch (e.action) {
      case KeyAction::none:
        break;
      case KeyAction::light_up:
        if (timeout < 63) show_backlight(++timeout);
        break;
      case KeyAction::light_down:
        if (timeout > 0) show_backlight(--timeout);
        break;
      case KeyAction::escape:
        if (escaped) {
          scr_goto(1, 7);
          os_exit(0);
        }
        escaped = true;
        break;
      case KeyAction::aux_on:
        scr_print_at(0, kField, 4, "ON      ");
        break;
      case KeyAction::aux_off:
        scr_print_at(0, kField, 4, "OFF     ");
        break;
      case KeyAction::auto_repeat:
        auto_repeat ^= 1;
        scr_print_at(0, kField, 5, auto_repeat != 0 ? "ON      \x1b[?8h" : "OFF     \x1b[?8l");
        break;
      case KeyAction::bell:
        scr_print_at(0, kField, 7, "\x07");
        break;
      case KeyAction::pause:
        sleep_ticks(0x80000100);  // 1 s
        break;
    }
  }
}
