// The test menus and their launches.
#include "menus.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "continuous.h"
#include "launcher.h"
#include "netset.h"
#include "om/keys.h"
#include "om/nethelp.h"
#include "om/options.h"
#include "om/os.h"
#include "om/screen.h"

// Holds the bits kSp1EchoStarted and kSp2EchoStarted. Only start_sp1_echo and start_sp2_echo set
// them, and nothing clears them, so each echo test is started at most once per run of the process,
// however often its menu is visited.
std::uint32_t background_started = 0;

namespace {

// Passed to sleep_ticks after a KEY_NONE read, and after "Invalid Selection" in the menus built
// with pauses set.
constexpr OsTime kPause1s = 0x80000100;
// The sleep of each pass of the endless loop that follows the start of the burn-in program.
constexpr OsTime kPause10s = 0x80000a00;
// burn_in_menu's key timeout: when key_wait gives KEY_TIMEOUT, the menu shows "Invalid Selection"
// and returns.
constexpr OsTime kWait30s = 0x80001e00;

// Gives the address of a test's flag in continuous_selected. Items hold the address, not the
// value, so a reader of the item sees the flag as it is after any toggle. Rows are fixed per test:
// Datakey uses row 12 though it is listed eighth.
const std::uint8_t* mark(std::size_t row) { return &continuous_selected[row]; }

// What a key of a menu does: a launch (program and arguments; "-S" goes in
// as the second string in SPI mode when spi is set), or a routine, or
// nothing at all (the menu is redrawn). Keys without a row are invalid.
struct MenuAction {
  // common_loop matches it against the read key through key_is, and the first row in table order
  // wins.
  std::uint8_t key;  // letters upper-case
  // Holds the program path, then up to three arguments; the first null ends the list.
  std::array<const char*, 4> argv;
  // When set and spi_mode is nonzero, run_action puts "-S" right after the program path.
  bool spi;
  // Passed to launch_program as 1 when set, else 0.
  bool wait;
  // When set, run_action calls it and ignores argv, spi and wait.
  void (*open)();
};

// How the common loop treats keys that have no action.
struct MenuLoop {
  const MenuHeader* menu;
  const MenuAction* actions;
  // Taken from the array's size by loop(), so it always matches the table.
  std::size_t count;
  bool selection;       // C opens the selection mode
  bool invalid_pauses;  // "Invalid Selection" is followed by a 1 s pause
};

// Builds launch_argv from a row and starts it. With spi_mode nonzero, kFrontPanelActions '2' gives
// {"./om_keys", "-S"} and n = 2. kSyncActions '6' gives four strings and n = 4. At most five
// strings go in: the program, "-S" and three arguments.
void run_action(const MenuAction& a) {
  // A routine opens a submenu or starts a background job; when it returns, the caller's loop
  // redraws.
  if (a.open != nullptr) {
    a.open();
    return;
  }
  // Reserved rows such as processor '7' end here, so the loop only redraws.
  if (a.argv[0] == nullptr) return;
  // Every slot is cleared first, so strings from a longer earlier launch cannot trail the new
  // list.
  launch_argv.fill(nullptr);
  std::size_t n = 0;
  launch_argv[n++] = a.argv[0];
  if (a.spi && spi_mode != 0) launch_argv[n++] = "-S";
  for (std::size_t i = 1; i < a.argv.size() && a.argv[i] != nullptr; ++i) launch_argv[n++] = a.argv[i];
  // n counts only the filled slots.
  launch_program(launch_argv, static_cast<int>(n), a.wait ? 1 : 0);
}

// Every menu but burn_in_menu runs this loop: draw, read one key, act, repeat until '0' or closed
// input. Action rows are searched before the built-in keys, so a row keyed 'C' or '0' would take
// those keys over. No table here has such a row.
void common_loop(const MenuLoop& m) {
  for (;;) {
    // The menu is redrawn after every key, so a test's output or an "Invalid Selection" notice
    // stays only until the next key or pause.
    menu_draw(m.menu, opt_terminal);
    std::fflush(stdout);
    KeyCode key = key_read(-1);
    if (key_input_closed != 0) return;  // no operator left to leave the menu
    // In terminal mode, a newline separates the prompt line from whatever follows.
    if (opt_terminal != 0) std::putchar('\n');
    const MenuAction* action = nullptr;
    for (std::size_t i = 0; i < m.count; ++i) {
      if (key_is(key, static_cast<char>(m.actions[i].key))) {
        action = &m.actions[i];
        break;
      }
    }
    if (action != nullptr) {
      run_action(*action);
    } else if (m.selection && key_is(key, 'C')) {
      toggle_continuous_selection(m.menu);
    } else if (key == '0') {
      return;
    } else if (key == KEY_NONE) {
      sleep_ticks(kPause1s);
    } else {
      scr_show(1, 8, "Invalid Selection");
      std::fflush(stdout);
      if (m.invalid_pauses) sleep_ticks(kPause1s);
    }
  }
}

// The bit is set before the launch and whatever the launch returns, so a second press does
// nothing. Passing 0 runs the echo in the background, and the menu goes on at once.
void start_sp1_echo() {
  if ((background_started & kSp1EchoStarted) != 0) return;
  background_started |= kSp1EchoStarted;
  launch({"./om_sptest", "/dev/sp1"}, 0);
}

// Does the same for SP2, under its own bit.
void start_sp2_echo() {
  if ((background_started & kSp2EchoStarted) != 0) return;
  background_started |= kSp2EchoStarted;
  launch({"./om_sptest", "/dev/sp2"}, 0);
}

// --- processor -------------------------------------------------------------------

const MenuItem kProcessorItems[] = {
    {1, 2, '1', "CPU/OS Test", mark(0)},
    {1, 3, '2', "DRAM Test  ", mark(1)},
    {1, 4, '3', "SRAM Test  ", mark(2)},
    {1, 5, '4', "Flash ROM  ", mark(3)},
    {1, 6, '5', "Boot ROM   ", mark(4)},
    {1, 7, 'A', "Burn In    ", nullptr},
    {21, 2, '6', "TOD Clocks ", mark(5)},
    {21, 3, '7', "Reserved   ", nullptr},
    {21, 4, '8', "Datakey    ", mark(12)},
    {21, 5, '9', "Reserved   ", nullptr},
    {21, 6, 'C', "Select Continuous", nullptr},
    {21, 7, '0', "Previous Menu", nullptr},
    {1, 8, 0, "Enter Selection: ", nullptr},
    {0, 0, 0, nullptr, nullptr},
};
// 'A' opens the burn-in menu. Its Start key never returns here; '0' or a timeout does.
const MenuAction kProcessorActions[] = {
    {'1', {"./om_sysinfo"}, false, true, nullptr},
    {'2', {"./om_dram"}, false, true, nullptr},
    {'3', {"./om_sram"}, false, true, nullptr},
    {'4', {"./om_flash"}, false, true, nullptr},
    {'5', {"./om_eprom"}, false, true, nullptr},
    {'A', {}, false, false, burn_in_menu},
    {'6', {"./om_clk"}, false, true, nullptr},
    {'7', {}, false, false, nullptr},
    {'8', {"./om_dkey"}, false, true, nullptr},
    {'9', {}, false, false, nullptr},
};

// --- front panel -----------------------------------------------------------------

const MenuItem kFrontPanelItems[] = {
    {1, 2, '1', "Display ", mark(14)},
    {1, 3, '2', "Keyboard", nullptr},
    {1, 4, '3', "LED     ", mark(15)},
    {1, 5, '4', "Speed   ", mark(16)},
    {21, 6, 'C', "Select Continuous", nullptr},
    {21, 7, '0', "Previous Menu", nullptr},
    {1, 8, 0, "Enter Selection: ", nullptr},
    {0, 0, 0, nullptr, nullptr},
};
// Only the keyboard test takes "-S" in SPI mode.
const MenuAction kFrontPanelActions[] = {
    {'1', {"./om_disp"}, false, true, nullptr},
    {'2', {"./om_keys"}, true, true, nullptr},
    {'3', {"./om_led"}, false, true, nullptr},
    {'4', {"./om_dspeed"}, false, true, nullptr},
};

// --- field I/O -------------------------------------------------------------------

const MenuItem kFieldIoItems[] = {
    {1, 2, '1', "I/O Status    ", mark(17)},
    {1, 3, '2', "I/O Loopback  ", mark(18)},
    {1, 4, '3', "I/O Modes     ", mark(19)},
    {1, 5, '4', "I/O Filter    ", mark(20)},
    {1, 6, '5', "CPU Reset     ", mark(21)},
    {21, 2, '6', "I/O Diagnostic", nullptr},
    {21, 6, 'C', "Select Continuous", nullptr},
    {21, 7, '0', "Previous Menu", nullptr},
    {1, 8, 0, "Enter Selection: ", nullptr},
    {0, 0, 0, nullptr, nullptr},
};
// Every field I/O test takes "-S" when spi_mode is set.
const MenuAction kFieldIoActions[] = {
    {'1', {"./om_fiostatus"}, true, true, nullptr},
    {'2', {"./om_fioloop"}, true, true, nullptr},
    {'3', {"./om_fiomode"}, true, true, nullptr},
    {'4', {"./om_fiofilter"}, true, true, nullptr},
    {'5', {"./om_cpureset"}, true, true, nullptr},
    {'6', {"./om_fiodiag"}, true, true, nullptr},
};

// --- ports -----------------------------------------------------------------------

const MenuItem kPortTestItems[] = {
    {1, 2, '1', "Async Loopback Tests", nullptr},
    {1, 3, '2', "Sync Loopback Tests", nullptr},
    {1, 4, '3', "SP1 Port Test", nullptr},
    {1, 5, '4', "SP2 Port Test", nullptr},
    {21, 7, '0', "Previous Menu", nullptr},
    {1, 8, 0, "Enter Selection: ", nullptr},
    {0, 0, 0, nullptr, nullptr},
};
// Holds routines only. '1' and '2' open submenus; '3' and '4' start an echo test in the background
// and return to this menu at once.
const MenuAction kPortTestActions[] = {
    {'1', {}, false, false, async_loopback_menu},
    {'2', {}, false, false, sync_loopback_menu},
    {'3', {}, false, false, start_sp1_echo},
    {'4', {}, false, false, start_sp2_echo},
};

// The reserved rows '5' and '8' have no mark and no action row.
const MenuItem kAsyncItems[] = {
    {1, 2, '1', "SP1", mark(22)},
    {1, 3, '2', "SP2", mark(23)},
    {1, 4, '3', "SP3", mark(24)},
    {1, 5, '4', "SP4", mark(25)},
    {1, 6, '5', "Reserved", nullptr},
    {1, 7, '6', "SP8", mark(27)},
    {21, 2, '7', "SP1-SP2", mark(28)},
    {21, 3, '8', "Reserved", nullptr},
    {21, 5, 'A', "Port Settings", nullptr},
    {21, 6, 'C', "Select Continuous", nullptr},
    {21, 7, '0', "Previous Menu", nullptr},
    {1, 8, 0, "Enter Selection: ", nullptr},
    {0, 0, 0, nullptr, nullptr},
};
// '7' hands both ports to om_sploop2; 'A' opens the per-port settings menu.
const MenuAction kAsyncActions[] = {
    {'1', {"./om_sploop1", "/dev/sp1"}, false, true, nullptr},
    {'2', {"./om_sploop1", "/dev/sp2"}, false, true, nullptr},
    {'3', {"./om_sploop1", "/dev/sp3"}, false, true, nullptr},
    {'4', {"./om_sploop1", "/dev/sp4"}, false, true, nullptr},
    {'6', {"./om_sploop1", "/dev/sp8"}, false, true, nullptr},
    {'7', {"./om_sploop2", "/dev/sp1", "/dev/sp2"}, false, true, nullptr},
    {'A', {}, false, false, port_settings_menu},
};

// The viewer's path has no "./": execv takes it from the working directory too.
const MenuItem kPortSettingsItems[] = {
    {1, 2, '1', "SP1", nullptr},
    {1, 3, '2', "SP2", nullptr},
    {1, 4, '3', "SP3", nullptr},
    {1, 5, '4', "SP4", nullptr},
    {1, 6, '5', "Reserved", nullptr},
    {1, 7, '6', "SP8", nullptr},
    {21, 7, '0', "Previous Menu", nullptr},
    {1, 8, 0, "Select Port: ", nullptr},
    {0, 0, 0, nullptr, nullptr},
};
// Reserved '5' has no row, so pressing it reports "Invalid Selection".
const MenuAction kPortSettingsActions[] = {
    {'1', {"om_spseta", "/dev/sp1"}, false, true, nullptr},
    {'2', {"om_spseta", "/dev/sp2"}, false, true, nullptr},
    {'3', {"om_spseta", "/dev/sp3"}, false, true, nullptr},
    {'4', {"om_spseta", "/dev/sp4"}, false, true, nullptr},
    {'6', {"om_spseta", "/dev/sp8"}, false, true, nullptr},
};

const MenuItem kSyncItems[] = {
    {1, 2, '1', "SP1S", mark(30)},
    {1, 3, '2', "SP2S", mark(31)},
    {1, 4, '3', "SP3S", mark(32)},
    {1, 5, '4', "SP5S", mark(33)},
    {1, 6, '5', "SP8S", mark(34)},
    {21, 2, '6', "SP1S-SP2S", mark(35)},
    {21, 3, '7', "SP3S-SP5S", mark(36)},
    {21, 6, 'C', "Select Continuous", nullptr},
    {21, 7, '0', "Previous Menu", nullptr},
    {1, 8, 0, "Enter Selection: ", nullptr},
    {0, 0, 0, nullptr, nullptr},
};
// The paired tests add "-h" after their two devices.
const MenuAction kSyncActions[] = {
    {'1', {"./om_sploop1", "/dev/sp1s"}, false, true, nullptr},
    {'2', {"./om_sploop1", "/dev/sp2s"}, false, true, nullptr},
    {'3', {"./om_sploop1", "/dev/sp3s"}, false, true, nullptr},
    {'4', {"./om_sploop1", "/dev/sp5s"}, false, true, nullptr},
    {'5', {"./om_sploop1", "/dev/sp8s"}, false, true, nullptr},
    {'6', {"./om_sploop2", "/dev/sp1s", "/dev/sp2s", "-h"}, false, true, nullptr},
    {'7', {"./om_sploop2", "/dev/sp3s", "/dev/sp5s", "-h"}, false, true, nullptr},
};

// --- burn-in and timers ----------------------------------------------------------

const MenuItem kBurnInItems[] = {
    {1, 2, '1', "Start (power cycle to return)", nullptr},
    {1, 3, '2', "set tovlogger IP (must powercycle)", nullptr},
    {21, 7, '0', "Previous Menu", nullptr},
    {1, 8, 0, "Enter Selection: ", nullptr},
    {0, 0, 0, nullptr, nullptr},
};

const MenuItem kTimerItems[] = {
    {1, 2, '1', "timer1", mark(6)},
    {1, 3, '2', "timer2", mark(7)},
    {1, 4, '3', "timer3", mark(8)},
    {1, 5, '4', "timer4", mark(9)},
    {21, 2, '6', "timer12", mark(10)},
    {21, 3, '7', "timer34", mark(11)},
    {21, 6, 'C', "Select Continuous", nullptr},
    {21, 7, '0', "Previous Menu", nullptr},
    {1, 8, 0, "Enter Selection: ", nullptr},
    {0, 0, 0, nullptr, nullptr},
};
// Each timer test passes a path as the single argument to om_timer.
const MenuAction kTimerActions[] = {
    {'1', {"./om_timer", "./timer1"}, false, true, nullptr},
    {'2', {"./om_timer", "./timer2"}, false, true, nullptr},
    {'3', {"./om_timer", "./timer3"}, false, true, nullptr},
    {'4', {"./om_timer", "./timer4"}, false, true, nullptr},
    {'6', {"./om_timer", "./timer12"}, false, true, nullptr},
    {'7', {"./om_timer", "./timer34"}, false, true, nullptr},
};

// N is deduced from the array, so the count always equals the table's rows. pauses defaults to
// true; only the processor menu passes false.
template <std::size_t N>
MenuLoop loop(const MenuHeader& menu, const MenuAction (&actions)[N], bool selection,
              bool pauses = true) {
  return MenuLoop{&menu, actions, N, selection, pauses};
}

}  // namespace

// Defined outside the unnamed namespace because menus.h declares these extern; each points at its
// item table.
const MenuHeader processor_menu_header{10, 1, "ATC Processor Tests", kProcessorItems};
const MenuHeader front_panel_menu_header{9, 1, "ATC Front Panel Tests", kFrontPanelItems};
const MenuHeader field_io_menu_header{13, 1, "ATC Field I/O Tests", kFieldIoItems};
const MenuHeader port_tests_menu_header{12, 1, "ATC Port Tests", kPortTestItems};
const MenuHeader async_loopback_menu_header{7, 1, "ATC Async Loopback Tests", kAsyncItems};
const MenuHeader sync_loopback_menu_header{8, 1, "ATC Sync Loopback Tests", kSyncItems};
const MenuHeader port_settings_menu_header{10, 1, "ATC Async Port Settings", kPortSettingsItems};
const MenuHeader burn_in_menu_header{5, 1, "     Production Continious Test", kBurnInItems};
const MenuHeader timer_menu_header{12, 1, "ATC Timer Tests", kTimerItems};

// The processor menu shows "Invalid Selection" without the pause.
void processor_menu() { common_loop(loop(processor_menu_header, kProcessorActions, true, false)); }
void front_panel_menu() { common_loop(loop(front_panel_menu_header, kFrontPanelActions, true)); }
void field_io_menu() { common_loop(loop(field_io_menu_header, kFieldIoActions, true)); }
// Built without selection mode: the ports menu has no 'C' item and no marks.
void port_tests_menu() { common_loop(loop(port_tests_menu_header, kPortTestActions, false)); }
void async_loopback_menu() { common_loop(loop(async_loopback_menu_header, kAsyncActions, true)); }
void sync_loopback_menu() { common_loop(loop(sync_loopback_menu_header, kSyncActions, true)); }
// Built without selection mode, since no port setting is marked for continuous testing.
void port_settings_menu() {
  common_loop(loop(port_settings_menu_header, kPortSettingsActions, false));
}
void timer_menu() { common_loop(loop(timer_menu_header, kTimerActions, true)); }

void burn_in_menu() {
  NetEdit logging_host = NetEdit::declined;
  for (;;) {
    menu_draw(&burn_in_menu_header, opt_terminal);
    // show_net_edit writes only for bad_address, at column 1, row 5.
    show_net_edit(logging_host, 1, 5);
    logging_host = NetEdit::declined;
    std::fflush(stdout);
    // Unlike common_loop, this waits with a timeout and honours opt_continuous.
    KeyCode key = key_wait(opt_continuous, kWait30s);
    // With no key in time, the menu is left with the notice still on the panel.
    if (key == KEY_TIMEOUT) {
      scr_show(1, 8, "Invalid Selection");
      return;
    }
    if (key == '1') {
      // Passing wait 0 lets the production program run on its own, while this process sleeps from
      // then on.
      launch({"./production"}, 0);
      // The burn-in program owns the panel until the controller is powered off.
      for (;;) sleep_ticks(kPause10s);
    }
    if (key == '2') {
      // The outcome shows on the next draw through show_net_edit.
      logging_host = set_logging_host();
    } else if (key == '0') {
      return;
    } else {
      scr_show(1, 8, "Invalid Selection");
    }
  }
}

void read_interface_fields() {
  std::array<std::array<char, 16>, 2> fields{};
  const char* names[2] = {if_eth0, if_eth1};
  for (std::size_t i = 0; i < 2; ++i) {
    std::array<char, 32> address{}, netmask{}, gateway{};
    // If if_get_addr fails, the field gets the all-zero address text.
    if (if_get_addr(names[i], address.data(), netmask.data(), gateway.data()) != 0)
      std::strcpy(address.data(), "000.000.000.000");
    std::snprintf(fields[i].data(), fields[i].size(), "%-15.15s", address.data());
  }
  (void)fields;
}
