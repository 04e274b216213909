// Test entry into the shell's install code on a board: runs one of the
// installers or menus as the shell would, with the shell's syslog identity
// and its rule for the termination signals (survive them while the install
// guard is set). Ends by logging what the call returned.
//   shell_install_entry [-c] [-t] WHAT [ARG]
//   WHAT: update-menu, more, log, controller KIND, kro, tyx, suite, linux,
//         browse DIR, zip PATH
#include <signal.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "install.h"
#include "logmgmt.h"
#include "medium.h"
#include "more.h"
#include "om/options.h"

const char* opt_string = "SctT:";
char prog_name[32] = "ombrisca";

namespace {

void on_terminate(int) {
  show_about(opt_terminal);
  if (install_guard == kInstallGuardMark) return;
  _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  int first = opt_parse(argc, argv);
  openlog("Ombrisca ", 0, LOG_USER);
  struct sigaction sa{};
  sa.sa_handler = on_terminate;
  for (int sig : {SIGINT, SIGTERM, SIGQUIT}) sigaction(sig, &sa, nullptr);
  if (first >= argc) return 2;
  std::string_view what = argv[first];
  const char* arg = first + 1 < argc ? argv[first + 1] : "";
  int result = 0;
  if (what == "update-menu") {
    software_update_menu();
  } else if (what == "more") {
    more_options_menu();
  } else if (what == "log") {
    log_management_menu();
  } else if (what == "controller") {
    result = install_controller_package(std::atoi(arg));
  } else if (what == "kro") {
    install_kro_package();
  } else if (what == "tyx") {
    install_tyx_package();
  } else if (what == "suite") {
    update_suite_package();
  } else if (what == "linux") {
    update_linux();
  } else if (what == "browse") {
    result = browse_install_dir(arg);
  } else if (what == "zip") {
    result = zip_is_bad(arg);
  } else {
    return 2;
  }
  if (opt_terminal != 0) std::printf("result %d guard %x\n", result, install_guard);
  std::fflush(stdout);
  syslog(LOG_INFO, "entry %s returned %d guard %x", argv[first], result, install_guard);
  return 0;
}
