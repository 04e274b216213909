// The load test's start, status and abort, and the summary test.
#include "loadtest.h"

#include <algorithm>
#include <cstdio>

#include "launcher.h"
#include "om/datamod.h"
#include "om/keys.h"
#include "om/options.h"
#include "om/os.h"
#include "om/screen.h"

namespace {

// Any key pressed during this wait ends the status page.
constexpr OsTime kStatusRefresh = 0x80000080;  // 512 ms

constexpr MenuItem kLoadItems[] = {
    {1, 2, '1', "Start", nullptr},
    {1, 3, '2', "Status", nullptr},
    {1, 4, '3', "Abort", nullptr},
    {1, 8, 0, "Enter Selection: ", nullptr},
    {0, 0, 0, nullptr, nullptr},
};

// The seven programs in start order.
constexpr const char* kLoadPrograms[][2] = {
    {"./om_load", "/dev/sp1"},  {"./om_load", "/dev/sp2"},  {"./om_load", "/dev/sp8"},
    {"./om_load", "/dev/sp3s"}, {"./om_load", "/dev/sp5s"}, {"./om_loadserver", nullptr},
    {"./om_loadclient", nullptr},
};

// One error count on the status page: printed at col/row with `format`, taking
// load_errors[channel].
struct StatusLine {
  std::uint8_t col;
  std::uint8_t row;
  const char* format;
  LoadChannel channel;
};
// Row 4 stays empty.
constexpr StatusLine kStatusLines[] = {
    {1, 2, "sp1  errs: %d", LOAD_SP1},   {1, 3, "sp2  errs: %d", LOAD_SP2},
    {1, 5, "sp8  errs: %d", LOAD_SP8},   {1, 6, "sp3s errs: %d", LOAD_SP3S},
    {1, 7, "sp5s errs: %d", LOAD_SP5S},  {21, 2, "eth0 errs: %d", LOAD_ETH0},
    {21, 3, "eth1 errs: %d", LOAD_ETH1},
};

// The shell attaches the data module at start; attach here too when it
// has not, so that the block is never reached through a null pointer.
DataModule* load_block() {
  // When dm_attach fails, dm_ptr stays null and every caller does nothing. The next call tries to
  // attach again.
  if (dm_ptr == nullptr && dm_attach(&dm_ptr) != 0) return nullptr;
  return dm_ptr;
}

}  // namespace

const MenuHeader load_test_menu_header{10, 1, "     Load Test", kLoadItems};

// Any nonzero word in load_running refuses the start. The refusal text goes on row 7, which the
// menu loop blanks after the next key. load_stop is cleared so that an earlier Abort's 1 is not
// left in the block for the new run.
void load_test_start() {
  DataModule* dm = load_block();
  if (dm == nullptr) return;
  if (std::any_of(dm->load_running.begin(), dm->load_running.end(),
                  [](std::uint32_t w) { return w != 0; })) {
    scr_print_at(0, 1, 7, "Already running");
    return;
  }
  dm->load_stop = 0;
  dm->load_running.fill(1);
  // launch declares exactly the slots it fills: 2 for a device program, 1 for the server and
  // client. No slot is left free, so "-f" and "-t" are never added to these programs. Each launch
  // has wait 0 and returns without waiting for the program.
  for (const auto& program : kLoadPrograms) {
    if (program[1] != nullptr) {
      launch({program[0], program[1]}, 0);
    } else {
      launch({program[0]}, 0);
    }
  }
}

void load_test_status() {
  DataModule* dm = load_block();
  std::array<char, 48> line{};
  // Without a data module only the clear runs, every 512 ms, until a key comes.
  for (;;) {
    scr_clear();
    if (dm != nullptr) {
      std::snprintf(line.data(), line.size(), "Elapsed time (hr:min): %d:%d",
                    static_cast<int>(dm->load_hours), static_cast<int>(dm->load_minutes));
      scr_print_at(0, 1, 1, line.data());
      for (const StatusLine& s : kStatusLines) {
        std::snprintf(line.data(), line.size(), s.format,
                      static_cast<int>(dm->load_errors[s.channel]));
        scr_print_at(0, s.col, s.row, line.data());
      }
    }
    KeyCode key = key_wait(0, kStatusRefresh);
    // A closed input would time out forever, so it ends the page as a key does.
    if (key != KEY_TIMEOUT || key_input_closed != 0) return;
  }
}

void load_test_menu() {
  menu_draw(&load_test_menu_header, opt_terminal);
  for (;;) {
    std::fflush(stdout);
    // key_read(-1) blocks until a key. Any key other than '1' to '3' leaves the menu.
    KeyCode key = key_read(-1);
    scr_print_at(0, 1, 7, "                                        ");
    switch (key) {
      case '1':
        load_test_start();
        break;
      case '2':
        load_test_status();
        // The status page cleared the screen, so the menu is drawn again.
        menu_draw(&load_test_menu_header, opt_terminal);
        break;
      case '3':
        // Abort only sets load_stop. This function leaves load_running as it is.
        if (DataModule* dm = load_block(); dm != nullptr) dm->load_stop = 1;
        break;
      default:
        return;
    }
    // The prompt "Enter Selection: " is 17 characters from column 1, so column 18 puts the cursor
    // just after it.
    scr_goto(18, 8);
  }
}

// summary_on_panel set to 1 makes launch_add_flags add "-f"; in terminal mode opt_terminal makes
// it add "-t". With SPI, 3 slots are declared and slot 2 is free for that flag. Without SPI, slot
// 1 already holds "-f" and only 2 slots are declared, so nothing is added, in terminal mode too.
int run_summary_test() {
  if (opt_terminal == 0) summary_on_panel = 1;
  launch_argv.fill(nullptr);
  launch_argv[0] = "./om_prod";
  int code;
  if (spi_mode != 0) {
    launch_argv[1] = "-S";
    code = launch_program(launch_argv, 3, 1);  // the third slot takes "-f" or "-t"
  } else {
    launch_argv[1] = "-f";
    code = launch_program(launch_argv, 2, 1);
  }
  // Reset so that later launches from other menus get no "-f".
  summary_on_panel = 0;
  return code;
}
