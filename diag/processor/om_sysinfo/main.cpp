// om_sysinfo: shows the processor type and the operating system's name,
// release and version; it always passes.
#include <cstdio>
#include <sys/utsname.h>
#include <syslog.h>

#include "om/keys.h"
#include "om/options.h"
#include "om/os.h"
#include "om/screen.h"
#include "om/testframe.h"
#include "sysinfo_lines.h"

// These are the options opt_parse reads: c for continuous and t for terminal mode, as the board
// tests run them.
const char* opt_string = "ct";
char prog_name[32] = "om_sysinfo";

int main(int argc, char** argv) {
  opt_parse(argc, argv);
  os_intercept(alarm_handler);

  if (opt_terminal != 0) {
    std::puts("Start: CPU/OS Test");
  } else {
    scr_print_at(1, 14, 1, "CPU/OS Test");
  }

  utsname u{};
  uname(&u);
  sysinfo_show(u);

  // The pass is logged unconditionally in both modes, before the end text is shown.
  syslog(LOG_INFO, "%s", "Pass: CPU/OS Test");

  if (opt_terminal != 0) {
    std::puts("End: CPU/OS Test Successful");
  } else {
    scr_print_at(0, 1, 7, "CPU/OS Test Completed Successfully");
    scr_print_at(0, 1, 8, "Press a key to continue     ");
    // On the panel the result and prompt stay up during key_wait; the board tests expect exit code
    // 1 only when escape ends a continuous run.
    key_wait(opt_continuous, 0x80001e00);
  }
  test_exit(opt_continuous);
}
