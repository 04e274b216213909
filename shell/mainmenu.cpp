// The shell's main menu.
#include "mainmenu.h"

#include <cstdio>

#include "continuous.h"
#include "ethernet.h"
#include "install.h"
#include "loadtest.h"
#include "menus.h"
#include "more.h"
#include "om/keys.h"
#include "om/options.h"
#include "om/os.h"
#include "om/screen.h"
#include "startup.h"

namespace {

// ASCII control-Z quits both on the panel and in terminal mode.
constexpr KeyCode kControlZ = 0x1a;

constexpr MenuItem kMainItems[] = {
    {1, 2, '1', "Processor", nullptr},
    {1, 3, '2', "Front Panel", nullptr},
    {1, 4, '3', "Field I/O", nullptr},
    {1, 5, '4', "Ports", nullptr},
    {1, 6, '5', "Ethernet", nullptr},
    {21, 2, '6', "Summary Test", nullptr},
    {21, 3, '7', "Softwar Update", nullptr},
    {21, 5, '9', "More          ", nullptr},
    {21, 6, 'C', "Run Continuous", nullptr},
    {21, 7, 'D', "Load Test", nullptr},
    {1, 8, 0, "Enter Selection: ", nullptr},
    {0, 0, 0, nullptr, nullptr},
};

struct MainAction {
  KeyCode key;
  void (*run)();
};

// Lower-case 'c' and 'd' reach the same handlers as their capitals. The summary test's exit code
// is dropped, as each handler returns nothing.
constexpr MainAction kActions[] = {
    {'1', processor_menu},
    {'2', front_panel_menu},
    {'3', field_io_menu},
    {'4', port_tests_menu},
    {'5', ethernet_menu},
    {'6', [] { run_summary_test(); }},
    {'7', software_update_menu},
    {'9', more_options_menu},
    {'C', run_continuous},
    {'c', run_continuous},
    {'D', load_test_menu},
    {'d', load_test_menu},
};

}  // namespace

const MenuHeader main_menu_header{10, 1, "ATC Ombrisca", kMainItems};

void main_menu_loop() {
  bool quit = false;
  while (!quit) {
    // Every handler draws its own screens, so the menu is redrawn on each pass.
    menu_draw(&main_menu_header, opt_terminal);
    std::fflush(stdout);
    KeyCode key = key_read(-1);
    // In terminal mode the reply starts on a fresh line after the typed key.
    if (opt_terminal != 0) std::printf("\n");
    if (key_input_closed != 0) {
      // A terminal that ended is the operator leaving; the panel's line may
      // come back, so it is read again after a pause rather than in a loop.
      if (opt_terminal != 0) break;
      // On the panel the flag is cleared after one second and the input is read again.
      sleep_ms(1000);
      key_input_closed = 0;
      continue;
    }
    // '0' quits only in terminal mode. On the panel it is ignored by the next check, as KEY_NONE
    // is.
    if (key == kControlZ || (key == '0' && opt_terminal != 0)) {
      quit = true;
      continue;
    }
    if (key == '0' || key == KEY_NONE) continue;
    const MainAction* action = nullptr;
    // The keys are unique, so keeping the last match picks the only one.
    for (const MainAction& a : kActions)
      if (a.key == key) action = &a;
    if (action != nullptr)
      action->run();
    else
      scr_show(1, 8, "Invalid Selection");
  }
}

int shell_main(int argc, char** argv) {
  // Cleared before opt_parse, so only -S sets SPI mode.
  spi_mode = 0;
  opt_parse(argc, argv);
  shell_start();
  main_menu_loop();
  shell_shutdown();
  return 0;
}
