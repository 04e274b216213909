// om_clk: shows the battery-backed RTC beside the system clock, continuously
// updated, and lets the operator set the system time, choose the time zone,
// copy the system time into the RTC or the RTC into the system time, and
// open the TOD device sub-menu. It shows values only, no verdict; it ends
// after about 31 s without a key, on any unassigned key, or right after a
// time-zone change.
// usage: om_clk [-c] [-t] [-p N]     (a comment, not printed)
//   -c continuous   -t terminal mode   -p N accepted, no effect
#include <cstdio>
#include <ctime>
#include <initializer_list>

#include "clock.h"
#include "om/command.h"
#include "om/datamod.h"
#include "om/keys.h"
#include "om/options.h"
#include "om/os.h"
#include "om/screen.h"
#include "om/testframe.h"
#include "tod.h"

const char* opt_string = "ctp:";
char prog_name[32] = "om_clk";

namespace {

constexpr OsTime kPass52ms = 0x8000000d;   // one idle pass on the panel
constexpr OsTime kPass512ms = 0x80000080;  // one idle pass in terminal mode
constexpr OsTime kPause10s = 0x80000a00;

// Idle passes before the program ends by itself: about 31 s at the start;
// after an action 600 in both modes (in terminal mode that is about 5 minutes).
constexpr std::int32_t kIdlePanel = 600;
constexpr std::int32_t kIdleTerminal = 60;
constexpr std::int32_t kIdleAfterAction = 600;

void show_failure() {
  if (opt_terminal != 0)
    std::puts(msg_buf.data());
  else
    scr_print_at(0, 1, 8, msg_buf.data());
}

// The RTC is closed around hwclock, which opens it itself.
void run_hwclock(int& rtc_fd, const char* direction) {
  os_close(rtc_fd);
  cmd_run({"/sbin/hwclock", "-u", direction});
  os_open(clk_rtc_device, 0, &rtc_fd);
}

}  // namespace

int main(int argc, char** argv) {
  tzset();
  opt_parse(argc, argv);

  if (const int error = dm_attach(&dm_ptr); error != 0) {
    std::snprintf(msg_buf.data(), msg_buf.size(), "Fail: opening data module: %d", error);
    show_failure();
    if (opt_terminal == 0) key_wait(0, kPause10s);
    os_exit(0);
  }
  spi_mode = dm_ptr->t38_found;
  fpApi = dm_ptr->fpApi;

  std::int32_t idle = kIdlePanel;
  if (opt_terminal != 0) {
    idle = kIdleTerminal;
    for (const char* line : {"Start: TOD Clock Test", "2) Set Time", "3) Sync HW RTC", "4) Sync OS  TOD",
                             "Press any other key to return..."})
      std::puts(line);
  } else {
    menu_draw(&clk_main_menu, 0);
  }

  os_intercept(alarm_handler);
  int rtc_fd = -1;
  const int open_error = os_open(clk_rtc_device, 0, &rtc_fd);
  if (open_error != 0 || rtc_fd <= 0) {
    std::snprintf(msg_buf.data(), msg_buf.size(), "Fail: opening path to /dstclock: %d", open_error);
    show_failure();
    if (opt_terminal == 0) key_wait(opt_continuous, kPause10s);
    test_exit(opt_continuous);
  }

  ClkEntryText entry{};
  bool done = false;
  while (!done) {
    clk_show_times(rtc_fd);
    const KeyCode key = key_wait(0, opt_terminal != 0 ? kPass512ms : kPass52ms);
    switch (key) {
      case KEY_TIMEOUT:
        done = --idle <= 0;
        break;
      case '1':
        if (clk_time_entry(entry) == 0) {
          ClkEntryText words{};
          const char* date_argv[clk_entry_max + 2];
          const std::size_t n = clk_date_argv(entry, words, date_argv);
          cmd_run(std::span<const char* const>(date_argv, n));
        }
        menu_draw(&clk_main_menu, opt_terminal);
        idle = kIdleAfterAction;
        break;
      case '2':
        clk_timezone_menu(rtc_fd);
        menu_draw(&clk_main_menu, opt_terminal);
        idle = kIdleAfterAction;
        break;
      case '3':
        idle = kIdleAfterAction;
        run_hwclock(rtc_fd, "-w");
        break;
      case '4':
        idle = kIdleAfterAction;
        run_hwclock(rtc_fd, "-s");
        break;
      case '9':
        tod_menu();
        menu_draw(&clk_main_menu, opt_terminal);
        break;
      default:
        done = true;
        break;
    }
  }

  os_close(rtc_fd);
  if (opt_terminal != 0) std::puts("End: TOD Clock Test");
  test_exit(opt_continuous);
}
