// Package installers and the software update menu.
#include "install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "om/command.h"
#include "om/keys.h"
#include "om/menu.h"
#include "om/options.h"
#include "om/os.h"
#include "om/screen.h"

// Set before each suite stop in this file and never reset here.
std::uint32_t install_guard = 0;

namespace {

// An install screen redraws about twice a second; 50 time-outs leave it.
constexpr OsTime kScreenWait = 0x80000080;
// The count is kept in Screen and no key resets it, so the screen is left after 50 time-outs in
// total, not 50 in a row.
constexpr int kScreenTimeouts = 50;
// The update menu waits 30.72 s (512 ms with -c).
constexpr OsTime kMenuWait = 0x80001e00;
// Pause after a refused archive, so its message can be read before the screen changes.
constexpr unsigned kBadZipPauseSeconds = 5;
// Used only by update_linux: when the update program cannot be started, the shell waits this long
// and then exits.
constexpr unsigned kFailedUpdatePauseSeconds = 30;
// Longer paths make zip_is_bad return 2 without starting unzip.
constexpr std::size_t kZipPathMax = 1000;

bool exists(const char* path) {
  struct stat st{};
  return stat(path, &st) == 0;
}

// Takes seconds; sleep_ms gets the value times 1000.
void pause_seconds(unsigned seconds) { sleep_ms(seconds * 1000u); }

// "cd /opt;./SCRIPT ARG>/dev/null": a package script run in /opt, its
// standard output dropped unless `quiet` is false.
void run_script(const char* script, const char* arg, bool quiet = true) {
  // The working directory is /opt, so a "./name" script is one in /opt.
  CmdRun how;
  how.cwd = "/opt";
  how.out = quiet ? CmdOutput::discard : CmdOutput::inherit;
  cmd_run({script, arg}, &how);
}

// Scripts that root runs are made executable for everyone but writable by
// root alone.
void make_executable(const char* path, bool quiet = false) {
  // With quiet false (the default), chmod's output reaches the screen.
  CmdRun how;
  how.out = quiet ? CmdOutput::discard : CmdOutput::inherit;
  cmd_run({"chmod", "755", path}, &how);
}

// Sets the guard and stops the running suite; its stop script signals the
// shell, which the guard keeps alive.
void stop_suite(bool quiet = true) {
  // The guard is set before the halt script runs; the other order could let the script's signal
  // end the shell before the guard is in place.
  install_guard = kInstallGuardMark;
  run_script("./oir.sh", "halt", quiet);
}

void unzip_member(const char* archive, const char* member) {
  CmdRun how;
  how.cwd = "/opt";
  // -o overwrites an existing member without asking; the archive name is relative to /opt.
  cmd_run({"unzip", "-o", archive, member}, &how);
}

// The archive is relative to /opt and unpacks there.
void untar(const char* archive) {
  CmdRun how;
  how.cwd = "/opt";
  cmd_run({"tar", "xzf", archive}, &how);
}

// Replaces the shell with a program; when that fails the shell ends.
[[noreturn]] void hand_over(const char* path, const char* arg0, const char* arg1, unsigned pause) {
  // A successful execv replaces the process, so the disks are synced and all buffered output is
  // written first.
  sync();
  std::fflush(nullptr);
  char* const argv[] = {const_cast<char*>(arg0), const_cast<char*>(arg1), nullptr};
  execv(path, argv);
  // Reached only when execv failed: sync again, wait `pause` seconds if one is given, then end the
  // shell with 0.
  sync();
  if (pause != 0) pause_seconds(pause);
  std::exit(0);
}

// ---- the install screens ----------------------------------------------------

constexpr MenuItem install_items[] = {
    {1, 2, 0, "Insert USB", nullptr},
    {21, 7, '0', "Previous Menu", nullptr},
    {1, 8, 0, "Enter Selection: ", nullptr},
    {0, 0, 0, nullptr, nullptr},
};

// All five install screens share one item list; their choices 1 and 2 are drawn separately by
// show_choice at rows 4 and 5.
constexpr MenuHeader linux_menu = {10, 1, "Update Linux ", install_items};
constexpr MenuHeader control_menu = {10, 1, "     Install Control", install_items};
constexpr MenuHeader kro_menu = {10, 1, "     Install KRO ", install_items};
constexpr MenuHeader tyx_menu = {10, 1, "     Install TYX ", install_items};
constexpr MenuHeader suite_menu = {10, 1, "     Install Ombrisca", install_items};

// A choice on an install screen: its panel and terminal texts and row.
struct Choice {
  const char* panel;
  const char* terminal;
  std::uint8_t row;
};

// In terminal mode puts adds a line break; on the panel the text goes to column 1 of its row.
void show_choice(const Choice& c) {
  if (opt_terminal != 0) {
    std::puts(c.terminal);
  } else {
    scr_print_at(0, 1, c.row, c.panel);
  }
}

void invalid_selection() { scr_show(1, 8, "Invalid Selection"); }

// One pass of the screen loop: draw, show what is available, wait. Returns
// the key, or 0 when the screen is to be left.
struct Screen {
  const MenuHeader* menu;
  int timeouts = 0;
};

// '1' and '2' come back even when that choice was not shown, so callers check their own can_*
// flags. Any other key, a time-out included, shows "Invalid Selection" and yields KEY_NONE, which
// callers pass over as they loop.
KeyCode screen_key(Screen& s, const Choice* restore, const Choice* install) {
  menu_draw(s.menu, opt_terminal);
  if (restore != nullptr) show_choice(*restore);
  if (install != nullptr) show_choice(*install);
  std::fflush(stdout);
  KeyCode key = key_wait(opt_continuous, kScreenWait);
  if (key == '0') return 0;
  if (key == '1' || key == '2') return key;
  invalid_selection();
  if (key == KEY_TIMEOUT && ++s.timeouts >= kScreenTimeouts) return 0;
  return KEY_NONE;
}

// ---- kro and tyx: one behaviour, two string sets -------------------------------

struct PackageStrings {
  const MenuHeader* menu;
  const char* opt_zip;       // /opt/kro.zip
  const char* medium_zip;    // /media/sda1/tovrin/kro.zip
  const char* old_tgz;       // /opt/old_kro.tgz
  const char* old_tgz_rel;   // ./old_kro.tgz
  const char* mark;          // /opt/tovrin/kro/kro
  Choice install;
  Choice restore;
  const char* script;        // ./kir.sh
  const char* script_path;   // /opt/kir.sh
  const char* zip_name;      // kro.zip
  const char* script_name;   // kir.sh
};

constexpr PackageStrings kro_strings = {
    &kro_menu,
    "/opt/kro.zip",
    "/media/sda1/tovrin/kro.zip",
    "/opt/old_kro.tgz",
    "./old_kro.tgz",
    "/opt/tovrin/kro/kro",
    {"2) Install KRO ", "2) Install KRO", 5},
    {"1) Restore old KRO ", "1) Restore KRO", 4},
    "./kir.sh",
    "/opt/kir.sh",
    "kro.zip",
    "kir.sh",
};

constexpr PackageStrings tyx_strings = {
    &tyx_menu,
    "/opt/tyx.zip",
    "/media/sda1/tovrin/tyx.zip",
    "/opt/old_tyx.tgz",
    "./old_tyx.tgz",
    "/opt/tovrin/tyx/tyx",
    {"2) Install TYX ", "2) Install TYX", 5},
    {"1) Restore old TYX ", "1) Restore TYX", 4},
    "./tyx.sh",
    "/opt/tyx.sh",
    "tyx.zip",
    "tyx.sh",
};

// in_opt is checked once before the loop, so an archive copied in on this screen does not count as
// already present; the other checks are repeated every pass, so a medium inserted meanwhile shows
// its choice.
void install_package(const PackageStrings& p) {
  const bool in_opt = exists(p.opt_zip);
  Screen screen{p.menu};
  for (;;) {
    const bool can_install = exists(p.medium_zip) || in_opt;
    const bool can_restore = exists(p.old_tgz) || exists(p.mark);
    KeyCode key = screen_key(screen, can_restore ? &p.restore : nullptr,
                             can_install ? &p.install : nullptr);
    if (key == 0) return;
    if (key == '1') {
      // watchdog_reboot never returns, so the old archive is unpacked only when no installed
      // package is found; key '1' is not gated by can_restore but by these same two checks.
      if (exists(p.mark)) {
        stop_suite();
        run_script(p.script, "restart");
        watchdog_reboot();
      }
      if (exists(p.old_tgz)) {
        stop_suite();
        untar(p.old_tgz_rel);
        run_script(p.script, "restart");
        watchdog_reboot();
      }
    } else if (key == '2' && can_install) {
      stop_suite();
      // An archive the browser put into /opt is not copied again.
      if (!in_opt) cmd_run({"cp", p.medium_zip, p.opt_zip});
      // unzip runs in /opt, so the bare zip_name finds the copy made at opt_zip.
      unzip_member(p.zip_name, p.script_name);
      make_executable(p.script_path);
      run_script(p.script, "install");
      watchdog_reboot();
    }
  }
}

// ---- the controller application ---------------------------------------------------

constexpr Choice control_install = {"2) Install Control", "2) Install Control", 5};
constexpr Choice control_restore = {"1) Restore old Control", "1) Restore Control", 4};

// True if either controller directory is present.
bool controller_installed() { return exists("/opt/tovrin/lumexox") || exists("/opt/tovrin/control"); }

// The load-failed message, the archive removed, a pause for reading.
void refuse_archive(const char* path, const char* shown_name) {
  // snprintf cuts a long name to fit the 64 bytes.
  std::array<char, 64> text{};
  std::snprintf(text.data(), text.size(), "bad file, load failed %s   ", shown_name);
  scr_show(1, 5, text.data());
  std::fflush(stdout);
  cmd_run({"rm", "-rf", path});
  pause_seconds(kBadZipPauseSeconds);
}

}  // namespace

// Each step comes first for a reason: sync before the watchdog write, then reboot; exit(0) ends
// the shell if reboot returns.
void watchdog_reboot() {
  sync();
  int fd = open("/dev/watchdog", O_RDWR);
  // The descriptor stays open: closing it could stop the watchdog.
  if (fd >= 0 && write(fd, "ok", 2) < 0) {
  }
  cmd_run({"reboot"});
  std::exit(0);
}

// Example: a 1001-character path gives 2; an archive unzip cannot read gives 1 through its exit
// status.
int zip_is_bad(const char* path) {
  if (std::strlen(path) > kZipPathMax) return 2;
  // Zero-filled, so the captured text ends in a zero byte as long as the capture stops short of
  // the end.
  std::array<char, 4096> complaints{};
  CmdRun how;
  how.out = CmdOutput::discard;
  how.err = CmdOutput::capture;
  how.capture = complaints;
  int status = cmd_run({"unzip", "-p", path}, &how);
  // A nonzero status counts as bad without looking at the captured text.
  if (status != 0) return 1;
  // Every member is unpacked to nowhere; a complaint on any line is enough.
  return std::strstr(complaints.data(), "unzip:") != nullptr ? 1 : 0;
}

// Example: kind 0 with only /opt/control.zip present picks "control"; kind 0 with none of the four
// paths, or kind 1, picks "lumexo".
int install_controller_package(int kind) {
  const char* name = "lumexo";
  if (kind == 2 ||
      (kind == 0 && (exists("/media/sda1/tovrin/control.zip") || exists("/opt/control.zip") ||
                     exists("/opt/tovrin/control") || exists("/opt/old_control.tgz"))))
    name = "control";
  // All paths derive from the chosen name, e.g. "/opt/control.zip" and "/opt/old_control.tgz".
  const std::string opt_zip = std::string("/opt/") + name + ".zip";
  const std::string medium_zip = std::string("/media/sda1/tovrin/") + name + ".zip";
  const std::string zip_name = std::string(name) + ".zip";
  const std::string old_tgz = std::string("/opt/old_") + name + ".tgz";
  // Checked once: an archive copied on an earlier pass is not copied again, but it is also not
  // treated as being present at entry.
  const bool in_opt = exists(opt_zip.c_str());

  Screen screen{&control_menu};
  for (;;) {
    const bool can_install = exists(medium_zip.c_str()) || in_opt;
    // Independent of name: any controller install or the old lumexo archive enables the restore
    // choice.
    const bool can_restore =
        exists("/opt/old_lumexo.tgz") || exists("/opt/tovrin/lumexox") || exists("/opt/tovrin/control");
    KeyCode key = screen_key(screen, can_restore ? &control_restore : nullptr,
                             can_install ? &control_install : nullptr);
    if (key == 0) return 0;
    if (key == '2' && can_install) {
      if (!in_opt) cmd_run({"cp", medium_zip.c_str(), "/opt"});
      // The archive is tested after copying into /opt, so a bad copy is what is found and removed.
      int bad = zip_is_bad(opt_zip.c_str());
      if (bad != 0) {
        syslog(LOG_INFO, "bad zip rm %s done %d", opt_zip.c_str(), in_opt ? 0 : -1);
        refuse_archive(opt_zip.c_str(), name);
        return 0;
      }
      install_guard = kInstallGuardMark;
      // The old lir.sh is removed first, so the check on lir.sh below proves that this archive
      // supplied one.
      cmd_run({"rm", "/opt/lir.sh"});
      unzip_member(zip_name.c_str(), "lir.sh");
      // grep returns 0 when lir.sh mentions lumexo.zip.
      int status = cmd_run({"/bin/grep", "lumexo.zip", "/opt/lir.sh"});
      syslog(LOG_INFO, "grep returned lumexo %d %s", status, name);
      // The script installs from lumexo.zip: the archive must carry that name.
      if (status == 0 && std::string_view(name) != "lumexo")
        cmd_run({"mv", "/opt/control.zip", "/opt/lumexo.zip"});
      // Without a lir.sh in the archive nothing is installed and the screen loops again.
      if (exists("/opt/lir.sh")) {
        // The suite is halted before the new script is made executable and run; the guard was
        // already set above.
        run_script("./oir.sh", "halt");
        make_executable("/opt/lir.sh");
        run_script("./lir.sh", "install");
        watchdog_reboot();
      }
    } else if (key == '1') {
      // An installed controller is restarted first; only without one is the old archive for the
      // chosen name unpacked.
      if (controller_installed()) {
        stop_suite();
        run_script("./lir.sh", "restart");
        watchdog_reboot();
      }
      if (exists(old_tgz.c_str())) {
        stop_suite();
        const std::string rel = std::string("./old_") + name + ".tgz";
        untar(rel.c_str());
        run_script("./lir.sh", "restart");
        watchdog_reboot();
      }
    }
  }
}

void install_kro_package() { install_package(kro_strings); }
void install_tyx_package() { install_package(tyx_strings); }

void update_suite_package() {
  constexpr Choice update = {"2) Update  Ombrisca", "2) Update Ombrisca", 5};
  constexpr Choice restore = {"1) Restore old Ombrisca", "1) Restore Ombrisca", 4};
  // Checked once, as in install_package; copy and check happen only for '2'.
  const bool in_opt = exists("/opt/ombrisca.zip");
  Screen screen{&suite_menu};
  for (;;) {
    const bool can_update = exists("/media/sda1/tovrin/ombrisca.zip") || in_opt;
    const bool can_restore = exists("/opt/old_ombrisca.tgz");
    KeyCode key = screen_key(screen, can_restore ? &restore : nullptr, can_update ? &update : nullptr);
    if (key == 0) return;
    if (key == '1' && can_restore) {
      // The suite's own script takes the process over; nothing to stop first.
      hand_over("/opt/oir.sh", "./oir.sh", "rollback", 0);
    }
    if (key == '2' && can_update) {
      syslog(LOG_INFO, " ii = %d", in_opt ? 0 : -1);
      if (!in_opt) {
        // Synced so the copied archive is on disk before unzip tests it.
        cmd_run({"cp", "/media/sda1/tovrin/ombrisca.zip", "/opt/ombrisca.zip"});
        sync();
        syslog(LOG_INFO, " copy done");
      }
      // A bad archive is removed and the screen left; the running suite has not been stopped yet.
      int bad = zip_is_bad("/opt/ombrisca.zip");
      if (bad != 0) {
        syslog(LOG_INFO, "bad zip, rm %s done %d", "/opt/ombrisca.zip", bad);
        refuse_archive("/opt/ombrisca.zip", "ombrisca.zip");
        return;
      }
      syslog(LOG_INFO, " load it now");
      // Stopped only after the archive passed; oir.sh is then taken from the new archive and run
      // in place of the shell.
      stop_suite();
      unzip_member("ombrisca.zip", "oir.sh");
      make_executable("/opt/oir.sh", true);
      hand_over("/opt/oir.sh", "./oir.sh", "update", 0);
    }
  }
}

namespace {

// The boot hook that the updated system runs once: the saved interfaces
// file back, the update's image files gone, the suite set up again. The
// "*" is for the hook's own shell at boot.
constexpr std::string_view kBootHook =
    "#! /bin/sh\n"
    "cp /opt/interfaces /etc/network/interfaces\n"
    "rm /opt/rootfs*\n"
    "/opt/oir.sh setup\n"
    "\n";

void write_boot_hook() {
  // An existing directory is fine; any other failure writes no hook.
  if (mkdir("/opt/install-rcP.d", 0755) != 0 && errno != EEXIST) return;
  const char* path = "/opt/install-rcP.d/I10oir";
  // O_TRUNC replaces any earlier hook.
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  if (fd < 0) return;
  std::size_t done = 0;
  // Handles partial writes and retries after EINTR; any other error or a zero-length write stops,
  // leaving the hook short.
  while (done < kBootHook.size()) {
    ssize_t n = write(fd, kBootHook.data() + done, kBootHook.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  close(fd);
  // chmod sets the mode to 755 whatever the umask did to the creation mode.
  make_executable(path);
}

}  // namespace

void update_linux() {
  constexpr Choice update = {"1) Update Linux", "1) Update Linux", 4};
  Screen screen{&linux_menu};
  for (;;) {
    // The choice appears only while the medium carries the update program; the loop is left only
    // by '1' with it present.
    const bool can_update = exists("/media/sda1/linux/update");
    KeyCode key = screen_key(screen, can_update ? &update : nullptr, nullptr);
    if (key == 0) return;
    if (key == '1' && can_update) break;
  }
  install_guard = kInstallGuardMark;
  // Saved to the place the boot hook copies it back from after the update.
  cmd_run({"cp", "/etc/network/interfaces", "/opt/interfaces"});
  // Quiet is false, so the halt script's output stays on screen.
  stop_suite(false);
  write_boot_hook();
  // On success the update program replaces the shell; on failure the shell waits 30 seconds, then
  // exits.
  hand_over("/media/sda1/linux/update", "./update", "-f/media/sda1/linux", kFailedUpdatePauseSeconds);
}

namespace {

// The keys match the cases of software_update_menu.
constexpr MenuItem update_items[] = {
    {1, 2, '1', "Update Ombrisca", nullptr},
    {1, 3, '2', "Control        ", nullptr},
    {1, 4, '3', "Update Linux   ", nullptr},
    {1, 5, '4', "Boot to Burn In", nullptr},
    {1, 6, '5', "reboot         ", nullptr},
    {21, 2, '6', "KRO           ", nullptr},
    {21, 3, '7', "TYX           ", nullptr},
    {1, 8, 0, "Enter Selection: ", nullptr},
    {0, 0, 0, nullptr, nullptr},
};

constexpr MenuHeader update_menu = {9, 1, "Update or Intall Menu  ", update_items};

// The next boot starts the burn-in test; no watchdog write on the way.
[[noreturn]] void boot_to_burn_in() {
  // The burn-in script is copied from the suite's directory into /opt so that run_script finds it
  // there.
  stop_suite();
  cmd_run({"cp", "/opt/tovrin/ombrisca/zir.sh", "/opt/zir.sh"});
  run_script("./zir.sh", "restart");
  sync();
  cmd_run({"/sbin/reboot"});
  std::exit(0);
}

}  // namespace

// The menu is drawn again after every key, so the screens return to a fresh menu.
void software_update_menu() {
  for (;;) {
    menu_draw(&update_menu, opt_terminal);
    std::fflush(stdout);
    KeyCode key = key_wait(opt_continuous, kMenuWait);
    switch (key) {
      case '1':
        update_suite_package();
        break;
      case '2':
        // Kind 0 picks the archive by what is present; the result is not used.
        install_controller_package(0);
        break;
      case '3':
        update_linux();
        break;
      case '4':
        // No break is needed: boot_to_burn_in never returns.
        boot_to_burn_in();
      case '5':
        // Syncs, reboots without the watchdog write, and ends the shell.
        sync();
        cmd_run({"reboot"});
        std::exit(0);
      case '6':
        install_kro_package();
        break;
      case '7':
        install_tyx_package();
        break;
      // '0' or a time-out leaves to the caller.
      case '0':
      case KEY_TIMEOUT:
        return;
      default:
        invalid_selection();
        break;
    }
  }
}
