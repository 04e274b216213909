// om_cpureset: after a confirmation, resets the processor board through its
// reset device. Should the board keep running, says "CPURESET completed...";
// a reset device that cannot be opened or written ends with "Fail:".
// usage: om_cpureset [-c] [-t] [-S]     (a comment, not printed)
//   -c continuous (resets without asking)   -t terminal mode   -S the SPI panel's key label
#include <cstdio>
#include <syslog.h>

#include "cpureset.h"
#include "om/keys.h"
#include "om/options.h"
#include "om/os.h"
#include "om/screen.h"
#include "om/testframe.h"

const char* opt_string = "ctS";
char prog_name[32] = "om_cpureset";

namespace {

constexpr const char* kResetDevice = "/dev/cpureset";
constexpr OsTime kHalfSecond = 0x80000080;
constexpr OsTime kPause1s = 0x80000100;
constexpr OsTime kPause10s = 0x80000a00;
constexpr OsTime kPause30s = 0x80001e00;
constexpr std::uint32_t kPulseMs = 125;

}  // namespace

int main(int argc, char** argv) {
  opt_parse(argc, argv);
  os_intercept(alarm_handler);
  if (opt_terminal != 0) {
    std::puts("Start: CPURESET Test");
    std::puts("Press Y to perform CPURESET");
    std::puts("Any other key to exit");
  } else {
    scr_print_at(1, 14, 1, "CPURESET Test");
    scr_print_at(0, 1, 3, spi_mode != 0 ? "Press MENU to perform CPURESET" : "Press YES to perform CPURESET");
    scr_print_at(0, 1, 4, "Any other key to exit");
  }

  const KeyCode key = opt_continuous != 0 ? KEY_YES : key_wait(0, kPause30s);
  if (!cpureset_confirmed(key)) test_exit(opt_continuous);

  scr_show(1, 8, "Initiating CPURESET...");
  sleep_ticks(kHalfSecond);
  const ResetResult result = cpureset_pulse(kResetDevice, kPulseMs);
  if (result.step != ResetStep::done) {
    cpureset_failure_text(result, kResetDevice, msg_buf);
    syslog(LOG_INFO, "%s", msg_buf.data());
    if (opt_terminal != 0) {
      std::puts(msg_buf.data());
    } else {
      scr_print_at(0, 1, 8, msg_buf.data());
      key_wait(opt_continuous, kPause10s);
    }
    test_exit(opt_continuous);
  }

  // Still running: the reset did not take.
  if (opt_terminal != 0) std::puts("");
  else key_wait(opt_continuous, kPause10s);
  key_wait(0, kPause1s);
  if (opt_terminal != 0) {
    std::puts("Done: CPURESET completed...");
  } else {
    scr_print_at(1, 14, 1, "CPURESET Test");
    scr_print_at(0, 1, 8, "CPURESET completed...");
    key_wait(opt_continuous, kPause30s);
  }
  test_exit(opt_continuous);
}
