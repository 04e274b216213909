// The More menu, the version screen and the line-sync switch.
#include "more.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <string_view>

#include "launcher.h"
#include "logmgmt.h"
#include "medium.h"
#include "om/command.h"
#include "om/keys.h"
#include "om/menu.h"
#include "om/options.h"
#include "om/screen.h"

namespace {

// The menu waits 10.24 s, a page of the browser or a message 30.72 s (512
// ms each with -c).
constexpr OsTime kMenuWait = 0x80000a00;
constexpr OsTime kReadWait = 0x80001e00;
// A failure of the browser stays up as a failed start's does (10.24 s, a
// key cuts it short, continuous or not): the menu drawn next covers it.
constexpr OsTime kFailurePause = 0x80000a00;

// ---- the version screen -------------------------------------------------------

struct ContactLine {
  std::uint8_t column;
  std::uint8_t row;
  std::string_view text;
};

constexpr ContactLine kContacts[] = {
    {14, 4, "  Tovrin Controls"},
    {11, 5, "Test and Validation"},
    {8, 6, "Tel  +1 555 0100 ext 2070"},
    {13, 7, "Fax  +1 555 0101"},
    {9, 8, "support@tovrin.example"},
};

// A text composed at compile time, so that the signal handler only writes.
struct Precomposed {
  std::array<char, 512> bytes{};
  std::size_t size = 0;
  constexpr void add(std::string_view s) {
    for (char c : s) bytes[size++] = c;
  }
  constexpr void add_number(unsigned n) {
    if (n >= 10) add_number(n / 10);
    bytes[size++] = static_cast<char>('0' + n % 10);
  }
  // The panel's cursor sequence takes the row first.
  constexpr void go(std::uint8_t column, std::uint8_t row) {
    add("\x1b[");
    add_number(row);
    add(";");
    add_number(column);
    add("f");
  }
};

constexpr Precomposed about_panel() {
  Precomposed p;
  p.add("\x1b[2J");
  p.go(9, 1);
  p.add("ATC Ombrisca");
  p.go(14, 2);
  p.add("Version ");
  p.add(kSuiteVersion);
  for (const ContactLine& c : kContacts) {
    p.go(c.column, c.row);
    p.add(c.text);
  }
  return p;
}

constexpr Precomposed about_terminal() {
  Precomposed p;
  p.add(" ATC Ombrisca\n");
  p.add("     ");
  p.add(kSuiteVersion);
  // The first contact line continues the version line.
  for (const ContactLine& c : kContacts) {
    p.add(c.text);
    p.add("\n");
  }
  p.add("\n");
  return p;
}

constexpr Precomposed kAboutPanel = about_panel();
constexpr Precomposed kAboutTerminal = about_terminal();

void write_all(const Precomposed& p) {
  std::size_t done = 0;
  while (done < p.size) {
    ssize_t n = write(1, p.bytes.data() + done, p.size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// ---- the menu -------------------------------------------------------------------

constexpr MenuItem more_items[] = {
    {1, 2, '1', "USB dir        ", nullptr},
    {1, 3, '2', "Agregate thruput tests", nullptr},
    {1, 4, '3', "Log management", nullptr},
    {1, 5, '4', "Version info     ", nullptr},
    {1, 6, '5', "NFS mount", nullptr},
    {1, 7, '6', "Toggle linesync tracking", nullptr},
    {1, 8, 0, "Enter Selection: ", nullptr},
    {0, 0, 0, nullptr, nullptr},
};

constexpr MenuHeader more_menu = {9, 1, "More Options        ", more_items};

void draw_menu() {
  menu_draw(&more_menu, opt_terminal);
  std::fflush(stdout);
}

// The medium is mounted (again) and browsed from its package directory.
void browse_medium() {
  mount_usb_medium();
  const int result = browse_install_dir(medium_package_dir);
  if (result == 0) {
    // A last page stays up until the operator has read it.
    key_wait(opt_continuous, kReadWait);
  } else if (result < 0 && opt_terminal == 0) {
    // No medium, no package directory, or an entry that cannot be opened:
    // the browser's text says which.
    key_wait(0, kFailurePause);
  }
  draw_menu();
}

}  // namespace

void show_about(std::uint8_t terminal) { write_all(terminal != 0 ? kAboutTerminal : kAboutPanel); }

void toggle_linesync() {
  // The script that holds "16" is the one that turns tracking off.
  int status = cmd_run({"/bin/grep", "16", "/etc/init.d/linesync"});
  cmd_run({"/bin/mount", "-n", "-o", "remount,rw", "/"});
  const char* message;
  if (status == 0) {
    cmd_run({"cp", "/opt/tovrin/ombrisca/linesync.sh", "/etc/init.d/linesync"});
    message = "Turn on  linesync, now press key";
  } else {
    cmd_run({"cp", "/opt/tovrin/ombrisca/nolinesync.sh", "/etc/init.d/linesync"});
    message = "Turn off linesync, now press key";
  }
  cmd_run({"/bin/mount", "-n", "-o", "remount,ro", "/"});
  if (opt_terminal != 0) {
    std::puts(message);
    std::fflush(stdout);
  } else {
    scr_print_at(1, 1, 8, message);
  }
  key_wait(opt_continuous, kReadWait);
}

void more_options_menu() {
  draw_menu();
  for (;;) {
    KeyCode key = key_wait(opt_continuous, kMenuWait);
    switch (key) {
      case '0':
      case KEY_TIMEOUT:
        return;
      case '1':
        browse_medium();
        break;
      case '2':
        // The stress tester's production edition, in the foreground.
        launch_argv[0] = "./production";
        launch_program(launch_argv, 1, 1);
        break;
      case '3':
        log_management_menu();
        draw_menu();
        break;
      case '4':
        std::fflush(stdout);
        show_about(opt_terminal);
        break;
      case '5':
        if (opt_terminal != 0) {
          std::printf("Mounting NFS to %s \n", "/media/sda1/");
          std::fflush(stdout);
        } else {
          scr_print_at(1, 1, 8, "Mounting NFS and..");
        }
        mount_nfs_medium();
        browse_medium();
        break;
      case '6':
        toggle_linesync();
        draw_menu();
        break;
      default:
        draw_menu();
        scr_show(1, 8, "Invalid Selection");
        std::fflush(stdout);
        break;
    }
  }
}
