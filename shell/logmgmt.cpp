// Log management: the system log daemon and the local log /r0/testinfo.
#include "logmgmt.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "om/command.h"
#include "om/keys.h"
#include "om/menu.h"
#include "om/options.h"
#include "om/screen.h"

namespace {

// 30.72 s, not shortened by -c.
constexpr OsTime kMenuWait = 0x80001e00;
// syslogd writes this file through -O, and clear_log truncates it.
constexpr const char* kLocalLog = "/r0/testinfo";

constexpr MenuItem log_items[] = {
    {1, 2, '1', "Enable", nullptr},
    {1, 3, '2', "Disable", nullptr},
    {1, 4, '3', "Clear", nullptr},
    {1, 8, 0, "Enter Selection:", nullptr},
    {0, 0, 0, nullptr, nullptr},
};

constexpr MenuHeader log_menu = {5, 1, "Log Management", log_items};

// Nothing checks for a running daemon first. Disable ends every one that pidof lists.
void enable_log() {
  // Locally, rotated at 100 kB with one old file kept, and to tovlogger.
  cmd_run({"/sbin/syslogd", "-L", "-Rtovlogger", "-s100", "-b1", "-O", kLocalLog});
}

// Ends every running log daemon: its ids from pidof, as kill's arguments.
void disable_log() {
  // The ids come back through how.captured bytes of `out`. When how.cut is set, every word is
  // dropped below, so no kill runs.
  std::array<char, 512> out{};
  CmdRun how;
  how.out = CmdOutput::capture;
  how.err = CmdOutput::discard;
  how.capture = out;
  cmd_run({"pidof", "syslogd"}, &how);
  std::vector<std::string_view> ids;
  std::string_view rest(out.data(), how.captured);
  // The output is split on blanks, tabs and newlines: "123 456\n" gives "123" and "456". A word
  // holding any non-digit is skipped.
  while (!rest.empty()) {
    std::size_t start = rest.find_first_not_of(" \t\n");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    std::size_t end = rest.find_first_of(" \t\n");
    std::string_view word = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    bool digits = true;
    for (char c : word) digits = digits && std::isdigit(static_cast<unsigned char>(c)) != 0;
    if (digits && !how.cut) ids.push_back(word);
  }
  if (ids.empty()) return;
  // The views point into `out` and are not NUL-terminated per word, so owned strings supply the
  // c_str pointers that kill's argv needs.
  std::vector<std::string> words(ids.begin(), ids.end());
  std::vector<const char*> argv{"kill"};
  for (const std::string& w : words) argv.push_back(w.c_str());
  // For the example above this runs "kill 123 456".
  cmd_run(std::span<const char* const>(argv.data(), argv.size()));
}

// The local log holds the single line "clearlog" afterwards.
void clear_log() {
  // O_TRUNC empties the log and O_CREAT makes it when missing. When open fails, the log is left as
  // it was, and the menu still shows "Cleared log".
  int fd = open(kLocalLog, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // 9 is the length of "clearlog\n".
  if (write(fd, "clearlog\n", 9) < 0) {
  }
  close(fd);
}

void show(const char* text) {
  scr_show(1, 7, text);
  std::fflush(stdout);
}

}  // namespace

// key_wait takes 0 rather than opt_continuous, so -c does not shorten the wait. A time-out leaves
// the menu without touching the cursor.
void log_management_menu() {
  menu_draw(&log_menu, opt_terminal);
  std::fflush(stdout);
  for (;;) {
    KeyCode key = key_wait(0, kMenuWait);
    if (key == KEY_TIMEOUT) return;
    if (opt_terminal == 0) scr_print_at(0, 1, 7, "                                        ");
    bool stay = true;
    switch (key) {
      case '1':
        enable_log();
        show("Enabled log");
        break;
      case '2':
        disable_log();
        show("Disabled log");
        break;
      case '3':
        clear_log();
        show("Cleared log");
        break;
      // Any other key leaves the menu, after the cursor goes back to the prompt row.
      default:
        stay = false;
        break;
    }
    if (opt_terminal == 0) scr_goto(18, 8);
    if (!stay) return;
  }
}
