// The shell's installers, install medium, More menu and log management on a
// simulated controller: real zip archives holding stub package scripts that
// log their calls to /tmp/calls, the board's mount, reboot, syslogd and kill
// stubs, and its watchdog node.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "zip_writer.h"

using namespace boardclient;

namespace {

// Every stub script appends one line per call to this file, and calls() reads it back in order;
// the cases clear it with rm so each one sees only its own calls.
constexpr const char* kCalls = "/tmp/calls";

// The stream is a temporary, so it is flushed and closed at the end of the statement, before chmod
// sets the mode; failures of either step are not reported.
void write_file(const std::string& path, const std::string& content, mode_t mode = 0644) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  chmod(path.c_str(), mode);
}

// A missing or unreadable file reads as an empty string, so calls() is empty until some stub
// script has run, and a comparison against a missing file sees "".
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// True for any kind of entry (file, directory or other) that stat can reach.
bool exists(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0;
}

// A package script that logs how it was called ("NAME ARGS", NAME the
// script's own label) and then runs `then`.
std::string logging_script(const std::string& label, const std::string& then = "") {
  // The label and $* sit inside double quotes, so a call with "halt" logs "old-oir halt", while a
  // call with no arguments still leaves a trailing space, as in "production ". `then` runs after
  // the log line and the script exits 0 unless `then` ends it first.
  return "#!/bin/sh\necho \"" + label + " $*\" >> " + kCalls + "\n" + then + "\nexit 0\n";
}

// The running suite's package script: its halt ends the suite, which
// signals the shell.
std::string running_oir() {
  // $PPID is the process that started the script. Only on the halt argument does the script send
  // SIGTERM there, which the tests expect the shell to outlive.
  return logging_script("old-oir", "[ \"$1\" = halt ] && kill -TERM $PPID");
}

// One entry per line of the calls file, in the order the scripts appended them.
std::vector<std::string> calls() {
  std::vector<std::string> lines;
  std::istringstream in(read_file(kCalls));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A USB stick with the package directory holding `files`, put into the
// slot: the board's hot-plug mounts it at /media/sda1.
void make_stick(Board& board, const std::vector<std::pair<std::string, std::string>>& files) {
  // mkdir results are ignored because the directories may be left from an earlier case; files of
  // the same name are overwritten. A failed ASSERT here returns only from this helper, so the
  // calling test goes on.
  mkdir("/tmp/stick", 0755);
  mkdir("/tmp/stick/tovrin", 0755);
  for (const auto& [name, content] : files) write_file("/tmp/stick/tovrin/" + name, content);
  ASSERT_TRUE(board_medium(board, "usb", "/tmp/stick")) << board.error;
}

// Only an exact match counts: the same number of arguments, each equal and in the same order, so
// "reboot" and "/sbin/reboot" are different commands.
bool has_command(Board& b, const std::vector<std::string>& argv) {
  for (const auto& c : board_commands(b))
    if (c == argv) return true;
  return false;
}

// Counts every recorded command equal to argv, so repeated runs of one command add up.
int count_commands(Board& b, const std::vector<std::string>& argv) {
  int n = 0;
  for (const auto& c : board_commands(b)) n += c == argv ? 1 : 0;
  return n;
}

// A failed read is recorded as a test failure, and the string is returned as it stands, empty if
// nothing was read.
std::string watchdog(Board& b) {
  std::string w;
  EXPECT_TRUE(board_file_read(b, "watchdog", w)) << b.error;
  return w;
}

// Waits until no process named syslogd is left on the board (a killed
// daemon lingers until it is scheduled and its parent has reaped it).
bool wait_no_syslogd(int timeout_ms = 60000) {
  // Polls every 20 ms; waited counts only the sleeps, so the real time can exceed timeout_ms
  // (60000 ms is 3000 polls) by the time spent scanning /proc.
  for (int waited = 0; waited < timeout_ms; waited += 20) {
    bool found = false;
    if (DIR* d = opendir("/proc")) {
      while (dirent* e = readdir(d)) {
        // Only entries whose names start with a digit are processes; the others are skipped.
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        std::string comm = read_file(std::string("/proc/") + e->d_name + "/comm");
        // comm holds the process name followed by a newline, hence the "\n" in the comparison.
        found = found || comm == "syslogd\n";
      }
      closedir(d);
    }
    if (!found) return true;
    usleep(20000);
  }
  return false;
}

// The installer entry program is always argv[0] and the given arguments follow it; the panel
// console is used unless another one is named.
bool start_entry(Program& p, const std::vector<std::string>& args, Console console = Console::panel) {
  std::vector<std::string> argv = {INSTALL_ENTRY};
  argv.insert(argv.end(), args.begin(), args.end());
  return program_start(p, argv, console);
}

// Presses a key once the screen shows `text` (any row).
void press_after(Board& b, const char* text, const char* key) {
  ASSERT_TRUE(board_wait_text(b, 0, text)) << text << "\n" << board_screen_dump(b);
  ASSERT_TRUE(board_press(b, key));
}

using InstallBoard = BoardTest;

// Path: More menu, key 1 opens the browser on the stick, the archive is item 3 of the first page,
// and key 2 on the installer screen chooses Update.
TEST_F(InstallBoard, SuitePackageFromTheUsbStickRunsItsScriptsInOrderAndReboots) {
  const std::string new_oir = logging_script("new-oir", "[ \"$1\" = update ] && reboot");
  make_stick(board, {{"ombrisca.zip", ziptest::archive({{"oir.sh", new_oir}})}});
  write_file("/opt/oir.sh", running_oir(), 0755);

  Program p;
  ASSERT_TRUE(start_entry(p, {"more"}));
  press_after(board, "More Options", "1");
  // Row 3 is the browser's third entry; the page offers items 1 to 3 or another key for the next
  // page.
  ASSERT_TRUE(board_wait_text(board, 3, "3)ombrisca.zip")) << board_screen_dump(board);
  press_after(board, "Press 1 to 3 or other for next", "3");
  ASSERT_TRUE(board_wait_text(board, 5, "2) Update  Ombrisca")) << board_screen_dump(board);
  EXPECT_NE(board_row(board, 1).find("Install Ombrisca"), std::string::npos) << board_screen_dump(board);
  ASSERT_TRUE(board_press(board, "2"));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);

  // The running suite stopped (the shell survived its signal), then the new
  // package's own script took the process over and rebooted.
  EXPECT_EQ(calls(), (std::vector<std::string>{"old-oir halt", "new-oir update"}));
  // After the update the new package's script has replaced the running one, and the archive in
  // /opt is byte-equal to the one on the stick.
  EXPECT_EQ(read_file("/opt/oir.sh"), new_oir);
  EXPECT_EQ(read_file("/opt/ombrisca.zip"), read_file("/tmp/stick/tovrin/ombrisca.zip"));
  EXPECT_TRUE(has_command(board, {"/bin/mount", "/dev/sda1", "/media/sda1"}));
  EXPECT_TRUE(has_command(board, {"reboot"}));
  // An empty watchdog node means the reboot came without a watchdog write.
  EXPECT_EQ(watchdog(board), "");
  // The browser had put the archive into /opt: it is not copied again.
  EXPECT_TRUE(board_wait_syslog(board, "Ombrisca :  ii = 0"));
  EXPECT_TRUE(board_wait_syslog(board, " load it now"));
  for (const std::string& r : board_syslog(board)) EXPECT_EQ(r.find("copy done"), std::string::npos) << r;
}

// Without make_stick there is no medium, so the browser reports a failure at once on row 1.
TEST_F(InstallBoard, BrowserFailureWithoutAStickStaysUpUntilAKey) {
  Program p;
  ASSERT_TRUE(start_entry(p, {"more"}));
  press_after(board, "More Options", "1");
  ASSERT_TRUE(board_wait_text(board, 1, "USB device or tovrin dir failed")) << board_screen_dump(board);
  // The menu drawn next would cover it at once: it must still be up a
  // while later, long enough to be read.
  usleep(1500 * 1000);
  EXPECT_NE(board_row(board, 1).find("USB device or tovrin dir failed"), std::string::npos)
      << board_screen_dump(board);
  press_after(board, "USB device or tovrin dir failed", "x");
  press_after(board, "More Options", "0");
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
}

TEST_F(InstallBoard, PickedFileNamesAreCopiedByteExactAndRunNothing) {
  // A shell would run the touches in the shell's working directory.
  const char* names[] = {"kro;touch pwned1;.zip", "kro $(touch pwned2) `touch pwned3`.zip",
                         "kro\x1b[2J|touch pwned4&.zip"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    // Removes the previous case's stick tree and copied archive so that each name starts with
    // neither present.
    system("rm -rf /tmp/stick /opt/kro.zip");  // the test's own clean-up, fixed text
    const std::string archive = ziptest::archive({{"kir.sh", logging_script(name)}});
    make_stick(board, {{name, archive}});
    Program p;
    ASSERT_TRUE(start_entry(p, {"more"}));
    press_after(board, "More Options", "1");
    press_after(board, "Press 1 to 3 or other for next", "3");
    // The kro installer opened on the copy; leave it and the menu.
    press_after(board, "2) Install KRO", "0");
    press_after(board, "More Options", "0");
    ExitStatus s = program_wait(p);
    EXPECT_TRUE(s.exited);
    // The copy in /opt keeps the kro.zip name and is byte-equal to the archive on the stick
    // whatever name it was picked under.
    EXPECT_EQ(read_file("/opt/kro.zip"), archive);
    // Four marker names checked in four directories, sixteen paths in all; none of them may exist.
    for (const char* ran : {"pwned1", "pwned2", "pwned3", "pwned4"})
      for (const std::string dir : {"/opt/tovrin/ombrisca/", "/opt/", "/", "/tmp/"})
        EXPECT_FALSE(exists(dir + ran)) << dir + ran;
    Program u;
    // Unmounts the stick from the working directory "/" before the next case replaces /tmp/stick.
    ASSERT_TRUE(program_start(u, {"/bin/umount", "/media/sda1"}, Console::terminal, "/"));
    program_wait(u);
  }
}

TEST_F(InstallBoard, ZipCheckRefusesDamagedArchives) {
  const std::string good = ziptest::archive({{"lir.sh", logging_script("lir")}, {"data.bin", std::string(3000, 'd')}});
  // The second member's header claims a name longer than the archive.
  std::string bad_header = good;
  // The search starts at offset 4, past the first member's local header signature at offset 0, so
  // it finds the second member's header.
  std::size_t second = good.find(std::string("PK\x03\x04", 4), 4);
  // In a ZIP local file header, offsets 26 and 27 hold the little-endian 16-bit name length;
  // 0xffff claims 65535 bytes, far beyond an archive of a few thousand bytes.
  bad_header[second + 26] = '\xff';
  bad_header[second + 27] = '\xff';
  write_file("/tmp/good.zip", good);
  write_file("/tmp/bad_header.zip", bad_header);
  // Keeps only the first half of the bytes, which drops the central directory a standard ZIP keeps
  // at the end.
  write_file("/tmp/cut.zip", good.substr(0, good.size() / 2));
  write_file("/tmp/text.zip", "not an archive at all\n");
  struct Case {
    const char* what;
    std::string path;
    int result;
  } cases[] = {
      {"good archive", "/tmp/good.zip", 0},
      {"damaged member header", "/tmp/bad_header.zip", 1},
      {"cut short", "/tmp/cut.zip", 1},
      {"no archive", "/tmp/text.zip", 1},
      {"missing", "/tmp/none.zip", 1},
      {"path over 1000 characters", "/tmp/" + std::string(1000, 'a') + ".zip", 2},
  };
  for (const Case& c : cases) {
    Program p;
    ASSERT_TRUE(start_entry(p, {"-t", "zip", c.path}, Console::terminal));
    program_wait(p);
    // The space after the number keeps "result 1 " from matching output such as "result 10".
    EXPECT_NE(p.output.find("result " + std::to_string(c.result) + " "), std::string::npos)
        << c.what << ": " << p.output;
  }
}

// unzip that exits 0 but complains, as BusyBox's does on some damage.
TEST_F(InstallBoard, ZipCheckTakesAnUnzipComplaintAsBad) {
  write_file("/tmp/good.zip", ziptest::archive({{"lir.sh", logging_script("lir")}}));
  // Removing the entry first means the stub replaces /bin/unzip itself; writing through an
  // existing link would change whatever file the link points to.
  unlink("/bin/unzip");
  write_file("/bin/unzip", "#!/bin/sh\necho 'unzip: short read' >&2\nexit 0\n", 0755);
  Program p;
  ASSERT_TRUE(start_entry(p, {"-t", "zip", "/tmp/good.zip"}, Console::terminal));
  program_wait(p);
  // The stub exits 0 and writes only to stderr, yet the check is expected to report 1.
  EXPECT_NE(p.output.find("result 1 "), std::string::npos) << p.output;
}

TEST_F(InstallBoard, DamagedControllerArchiveIsRefusedAndRemoved) {
  std::string archive = ziptest::archive({{"lir.sh", logging_script("lir")}});
  // Cutting the archive in half leaves a file that the zip check refuses.
  archive.resize(archive.size() / 2);
  make_stick(board, {{"control.zip", archive}});
  write_file("/opt/oir.sh", running_oir(), 0755);

  Program p;
  ASSERT_TRUE(start_entry(p, {"controller", "0"}));
  press_after(board, "2) Install Control", "2");
  ASSERT_TRUE(board_wait_text(board, 5, "bad file, load failed control")) << board_screen_dump(board);
  EXPECT_TRUE(board_wait_syslog(board, "bad zip rm /opt/control.zip done -1"));
  EXPECT_TRUE(board_wait_syslog(board, "entry controller returned 0 guard 0"));
  program_wait(p);
  EXPECT_FALSE(exists("/opt/control.zip"));
  EXPECT_FALSE(exists("/opt/lir.sh"));
  // The calls file stays empty, so the running suite's script is never invoked: the archive is
  // refused before the suite is halted.
  EXPECT_TRUE(calls().empty());
  EXPECT_FALSE(has_command(board, {"reboot"}));
}

TEST_F(InstallBoard, ControllerPackageInstallsUnderTheNameItsScriptNames) {
  struct Case {
    const char* what;
    const char* stick_zip;    // the archive on the stick
    std::string script_then;  // what lir.sh holds besides its log line
    const char* opt_zip;      // the archive's name when lir.sh runs
  } cases[] = {
      {"script names lumexo.zip", "control.zip", "# installs from lumexo.zip", "/opt/lumexo.zip"},
      {"script names no archive", "control.zip", "# installs what it finds", "/opt/control.zip"},
      {"no control anywhere: the name is lumexo", "lumexo.zip", "# installs what it finds", "/opt/lumexo.zip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    system("rm -f /opt/*.zip /opt/lir.sh /tmp/calls");
    const std::string lir = logging_script("lir", c.script_then + "\nls /opt/*.zip >> /tmp/calls");
    system("rm -rf /tmp/stick");
    make_stick(board, {{c.stick_zip, ziptest::archive({{"lir.sh", lir}})}});
    write_file("/opt/oir.sh", running_oir(), 0755);
    // Empties the watchdog node so that the "ok" checked later can only come from this case's
    // install.
    ASSERT_TRUE(board_file_write(board, "watchdog", ""));

    Program p;
    ASSERT_TRUE(start_entry(p, {"controller", "0"}));
    press_after(board, "2) Install Control", "2");
    ExitStatus s = program_wait(p);
    EXPECT_TRUE(s.exited);
    EXPECT_EQ(calls(), (std::vector<std::string>{"old-oir halt", "lir install", c.opt_zip}));
    struct stat st{};
    ASSERT_EQ(stat("/opt/lir.sh", &st), 0);
    // The extracted script must be mode 0755 exactly, with no setuid, setgid or sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(watchdog(board), "ok");
    EXPECT_TRUE(has_command(board, {"reboot"}));
    Program u;
    ASSERT_TRUE(program_start(u, {"/bin/umount", "/media/sda1"}, Console::terminal, "/"));
    program_wait(u);
  }
}

// A controller archive without an install script: back to the screen,
// the guard left set for the rest of the run.
TEST_F(InstallBoard, ControllerArchiveWithoutItsScriptLeavesTheGuardSet) {
  make_stick(board, {{"control.zip", ziptest::archive({{"readme.txt", "no script here\n"}})}});
  write_file("/opt/oir.sh", running_oir(), 0755);
  Program p;
  ASSERT_TRUE(start_entry(p, {"controller", "2"}));
  press_after(board, "2) Install Control", "2");
  // Waits for the shell's syslog record of what grep returned before leaving the screen with key
  // 0.
  ASSERT_TRUE(board_wait_syslog(board, "grep returned lumexo"));
  press_after(board, "Install Control", "0");
  EXPECT_TRUE(board_wait_syslog(board, "entry controller returned 0 guard aa55"));
  program_wait(p);
  // The same applies to the reboot: with no script in the archive neither the halt nor the reboot
  // occurs.
  EXPECT_TRUE(calls().empty());  // the suite was not stopped
  EXPECT_FALSE(has_command(board, {"reboot"}));
}

TEST_F(InstallBoard, KroAndTyxInstallAndRestore) {
  struct Case {
    const char* what;
    const char* entry;
    const char* zip;
    const char* script;
    const char* mark;
    const char* key;
    std::vector<std::string> calls;
  } cases[] = {
      {"kro install", "kro", "kro.zip", "kir.sh", nullptr, "2", {"old-oir halt", "kir install"}},
      {"tyx install", "tyx", "tyx.zip", "tyx.sh", nullptr, "2", {"old-oir halt", "tyx install"}},
      {"kro restore, installed", "kro", nullptr, "kir.sh", "/opt/tovrin/kro/kro", "1",
       {"old-oir halt", "kir restart"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    system("rm -rf /opt/*.zip /opt/kir.sh /opt/tyx.sh /tmp/calls /opt/tovrin/kro");
    // The label is the script name's first three characters: "kir.sh" gives "kir" and "tyx.sh"
    // gives "tyx", matching the expected "kir install" and "tyx install".
    const std::string label = std::string(c.script).substr(0, 3);
    // A case without a zip is the restore case: the script and the mark file are put into /opt
    // directly, with no stick.
    if (c.zip != nullptr) {
      make_stick(board, {{c.zip, ziptest::archive({{c.script, logging_script(label)}})}});
    } else {
      write_file(std::string("/opt/") + c.script, logging_script(label), 0755);
      mkdir("/opt/tovrin/kro", 0755);
      write_file(c.mark, "");
    }
    write_file("/opt/oir.sh", running_oir(), 0755);
    ASSERT_TRUE(board_file_write(board, "watchdog", ""));
    Program p;
    ASSERT_TRUE(start_entry(p, {c.entry}));
    // Key "2" waits for the install item, any other key waits for the restore item.
    press_after(board, c.key[0] == '2' ? "2) Install" : "1) Restore old", c.key);
    ExitStatus s = program_wait(p);
    EXPECT_TRUE(s.exited);
    EXPECT_EQ(calls(), c.calls);
    EXPECT_EQ(watchdog(board), "ok");
    // Only the cases that made a stick unmount it.
    if (c.zip != nullptr) {
      Program u;
      ASSERT_TRUE(program_start(u, {"/bin/umount", "/media/sda1"}, Console::terminal, "/"));
      program_wait(u);
    }
  }
}

// The install screens look for the stick twice a second: one put into the
// slot while a screen waits is offered, with no mount by the shell.
TEST_F(InstallBoard, StickPutInWhileTheScreenWaitsIsOffered) {
  Program p;
  ASSERT_TRUE(start_entry(p, {"kro"}));
  ASSERT_TRUE(board_wait_text(board, 2, "Insert USB")) << board_screen_dump(board);
  // Before the stick is inserted, row 5 does not offer the install item.
  EXPECT_EQ(board_row(board, 5).find("2) Install KRO"), std::string::npos) << board_screen_dump(board);
  make_stick(board, {{"kro.zip", ziptest::archive({{"kir.sh", logging_script("kir")}})}});
  press_after(board, "2) Install KRO", "0");
  EXPECT_TRUE(board_wait_syslog(board, "entry kro returned 0 guard 0"));
  program_wait(p);
  EXPECT_TRUE(calls().empty());
  // The stick is mounted by the board's hot-plug, so no recorded command may start with
  // /bin/mount.
  for (const auto& c : board_commands(board)) EXPECT_NE(c.at(0), "/bin/mount");
}

TEST_F(InstallBoard, SuiteRollbackHandsTheProcessOver) {
  write_file("/opt/old_ombrisca.tgz", "old");
  write_file("/opt/oir.sh", logging_script("oir"), 0755);
  Program p;
  ASSERT_TRUE(start_entry(p, {"suite"}));
  press_after(board, "1) Restore old Ombrisca", "1");
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  // Only the rollback call is logged; no halt comes before it.
  EXPECT_EQ(calls(), std::vector<std::string>{"oir rollback"});
  // Without a halt: the suite's own script does the rest.
  EXPECT_FALSE(has_command(board, {"reboot"}));
}

TEST_F(InstallBoard, SuiteHandOverWithoutItsScriptEndsTheShell) {
  struct Case {
    const char* what;
    const char* choice;
    const char* key;
  } cases[] = {
      {"rollback", "1) Restore old Ombrisca", "1"},
      {"update from an archive without oir.sh", "2) Update  Ombrisca", "2"},
  };
  write_file("/opt/old_ombrisca.tgz", "old");
  write_file("/opt/ombrisca.zip", ziptest::archive({{"readme.txt", "no script\n"}}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removed before each case, so neither hand-over finds the suite's script.
    unlink("/opt/oir.sh");
    Program p;
    ASSERT_TRUE(start_entry(p, {"suite"}));
    press_after(board, c.choice, c.key);
    ExitStatus s = program_wait(p);
    EXPECT_TRUE(s.exited);
    EXPECT_EQ(s.code, 0);
  }
  // Neither returned into the menus, nor rebooted.
  for (const std::string& r : board_syslog(board)) EXPECT_EQ(r.find("entry suite returned"), std::string::npos) << r;
  EXPECT_FALSE(has_command(board, {"reboot"}));
}

TEST_F(InstallBoard, OperatingSystemUpdateWritesTheHookAndHandsOver) {
  mkdir("/tmp/stick", 0755);
  mkdir("/tmp/stick/linux", 0755);
  write_file("/tmp/stick/linux/update", logging_script("update"), 0755);
  ASSERT_TRUE(board_medium(board, "usb", "/tmp/stick")) << board.error;
  write_file("/opt/oir.sh", running_oir(), 0755);
  // Removes the hook directory so that the checks below see it created by this run.
  system("rm -rf /opt/install-rcP.d");

  Program p;
  ASSERT_TRUE(start_entry(p, {"linux"}));
  press_after(board, "1) Update Linux", "1");
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  // The update script gets the stick's linux directory as a single "-f" argument with no space.
  EXPECT_EQ(calls(), (std::vector<std::string>{"old-oir halt", "update -f/media/sda1/linux"}));
  EXPECT_EQ(read_file("/opt/install-rcP.d/I10oir"),
            "#! /bin/sh\n"
            "cp /opt/interfaces /etc/network/interfaces\n"
            "rm /opt/rootfs*\n"
            "/opt/oir.sh setup\n"
            "\n");
  struct stat st{};
  ASSERT_EQ(stat("/opt/install-rcP.d", &st), 0);
  // Both the hook directory and the hook script must be exactly 0755.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  ASSERT_EQ(stat("/opt/install-rcP.d/I10oir", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  // The shell saves a copy of the current interfaces file in /opt, which the hook copies back.
  EXPECT_EQ(read_file("/opt/interfaces"), read_file("/etc/network/interfaces"));
}

TEST_F(InstallBoard, BootToBurnInRebootsWithoutTheWatchdog) {
  write_file("/opt/oir.sh", running_oir(), 0755);
  Program p;
  ASSERT_TRUE(start_entry(p, {"update-menu"}));
  ASSERT_TRUE(board_wait_text(board, 1, "Update or Intall Menu")) << board_screen_dump(board);
  // Key 4 on the update menu is the boot-to-burn-in item.
  ASSERT_TRUE(board_press(board, "4"));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(calls(), std::vector<std::string>{"old-oir halt"});
  // The suite's burn-in boot script was delivered and ran.
  EXPECT_EQ(read_file("/opt/zir.sh"), read_file("/opt/tovrin/ombrisca/zir.sh"));
  // The next burn-in run is recorded as "production" with a trailing newline.
  EXPECT_EQ(read_file("/opt/tovrin/burnin_next"), "production\n");
  // This reboot is the full-path /sbin/reboot; the exact match in has_command keeps it apart from
  // a plain "reboot".
  EXPECT_TRUE(has_command(board, {"/sbin/reboot"}));
  EXPECT_FALSE(has_command(board, {"reboot"}));
  EXPECT_EQ(watchdog(board), "");
}

TEST_F(InstallBoard, RebootItemRebootsWithoutTheWatchdog) {
  Program p;
  ASSERT_TRUE(start_entry(p, {"update-menu"}));
  press_after(board, "Update or Intall Menu", "5");
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_TRUE(has_command(board, {"reboot"}));
  EXPECT_EQ(watchdog(board), "");
  EXPECT_TRUE(calls().empty());
}

using MoreBoard = BoardTest;

TEST_F(MoreBoard, LogManagementStartsStopsAndClearsTheLog) {
  Program p;
  ASSERT_TRUE(start_entry(p, {"log"}));
  press_after(board, "Log Management", "1");
  ASSERT_TRUE(board_wait_text(board, 7, "Enabled log")) << board_screen_dump(board);
  // The exact argument list syslogd is started with; any change in order or value makes this check
  // fail.
  const std::vector<std::string> start = {"/sbin/syslogd", "-L", "-Rtovlogger", "-s100", "-b1", "-O", "/r0/testinfo"};
  EXPECT_TRUE(has_command(board, start));

  ASSERT_TRUE(board_press(board, "2"));
  ASSERT_TRUE(board_wait_text(board, 7, "Disabled log")) << board_screen_dump(board);
  bool killed = false;
  for (const auto& c : board_commands(board))
    killed = killed || (c.size() == 2 && c[0] == "kill" && c[1].find_first_not_of("0123456789") == std::string::npos);
  EXPECT_TRUE(killed);

  // Without a daemon there is nothing to kill: no kill runs.
  ASSERT_TRUE(wait_no_syslogd());
  ASSERT_TRUE(board_press(board, "2"));
  // Waiting for the text to go and then return makes sure the row was drawn again after the key.
  ASSERT_TRUE(board_wait_gone(board, 7, "Disabled log"));
  ASSERT_TRUE(board_wait_text(board, 7, "Disabled log")) << board_screen_dump(board);
  int kills = 0;
  // Counts kill commands over the whole test, so a total of 1 means the second stop ran no kill.
  for (const auto& c : board_commands(board)) kills += c[0] == "kill" ? 1 : 0;
  EXPECT_EQ(kills, 1);

  write_file("/r0/testinfo", "old records\nmore\n");
  ASSERT_TRUE(board_press(board, "3"));
  ASSERT_TRUE(board_wait_text(board, 7, "Cleared log")) << board_screen_dump(board);
  // Clearing replaces the old records with the single line "clearlog".
  EXPECT_EQ(read_file("/r0/testinfo"), "clearlog\n");

  ASSERT_TRUE(board_press(board, "x"));
  // Records still reach the board's collector after the restarts.
  EXPECT_TRUE(board_wait_syslog(board, "entry log returned 0"));
  program_wait(p);
}

TEST_F(MoreBoard, NfsShareIsMountedOncePerShellRun) {
  mkdir("/tmp/share", 0755);
  mkdir("/tmp/share/tovrin", 0755);
  write_file("/tmp/share/tovrin/notes.txt", "x");
  ASSERT_TRUE(board_medium(board, "nfs", "/tmp/share")) << board.error;
  write_file("/opt/old.zip", "left from before");

  Program p;
  ASSERT_TRUE(start_entry(p, {"more"}));
  press_after(board, "More Options", "5");
  ASSERT_TRUE(board_wait_text(board, 3, "3)notes.txt")) << board_screen_dump(board);
  // The first visit deletes the archive left in /opt from before.
  EXPECT_FALSE(exists("/opt/old.zip"));
  press_after(board, "Press 1 to 3 or other for next", "x");  // the browser returns 0
  ASSERT_TRUE(board_press(board, "x"));                       // the key to read the last page
  ASSERT_TRUE(board_wait_text(board, 1, "More Options")) << board_screen_dump(board);

  // A file put into /opt after the first visit survives the second, so the clearing happens only
  // on the first visit.
  write_file("/opt/again.zip", "copied since");
  ASSERT_TRUE(board_press(board, "5"));
  ASSERT_TRUE(board_wait_text(board, 3, "3)notes.txt")) << board_screen_dump(board);
  press_after(board, "Press 1 to 3 or other for next", "x");
  ASSERT_TRUE(board_press(board, "x"));
  press_after(board, "More Options", "0");
  program_wait(p);

  EXPECT_TRUE(exists("/opt/again.zip"));
  // The share is mounted once over both visits.
  EXPECT_EQ(count_commands(board, {"mount", "-o", "nolock", "-t", "nfs", "10.20.70.1:/linux_install", "/media/sda1/"}), 1);
  // The stick mount by the shell runs once per visit, twice in all.
  EXPECT_EQ(count_commands(board, {"/bin/mount", "/dev/sda1", "/media/sda1"}), 2);
}

TEST_F(MoreBoard, LineSyncSwitchTwiceBringsTheFirstScriptBack) {
  const std::string tracking = read_file("/opt/tovrin/ombrisca/linesync.sh");
  const std::string free_running = read_file("/opt/tovrin/ombrisca/nolinesync.sh");
  // The two scripts are told apart only by whether they contain "16".
  ASSERT_EQ(tracking.find("16"), std::string::npos);
  ASSERT_NE(free_running.find("16"), std::string::npos);
  mkdir("/etc/init.d", 0755);
  // Starting from the free-running script, the first switch installs the tracking one and the
  // second brings the free-running one back.
  write_file("/etc/init.d/linesync", free_running, 0755);

  Program p;
  ASSERT_TRUE(start_entry(p, {"more"}));
  press_after(board, "More Options", "6");
  ASSERT_TRUE(board_wait_text(board, 8, "Turn on  linesync, now press key")) << board_screen_dump(board);
  EXPECT_EQ(read_file("/etc/init.d/linesync"), tracking);
  ASSERT_TRUE(board_press(board, "x"));
  press_after(board, "More Options", "6");
  ASSERT_TRUE(board_wait_text(board, 8, "Turn off linesync, now press key")) << board_screen_dump(board);
  EXPECT_EQ(read_file("/etc/init.d/linesync"), free_running);
  ASSERT_TRUE(board_press(board, "x"));
  press_after(board, "More Options", "0");
  program_wait(p);
  // Each switch makes the root filesystem writable once and read-only once again, two of each over
  // both switches.
  EXPECT_EQ(count_commands(board, {"/bin/mount", "-n", "-o", "remount,rw", "/"}), 2);
  EXPECT_EQ(count_commands(board, {"/bin/mount", "-n", "-o", "remount,ro", "/"}), 2);
}

TEST_F(MoreBoard, ThroughputTestRunsTheProductionEditionInTheForeground) {
  // The stub prints a line, waits for a single key with read -n 1 and exits 3.
  write_file("/opt/tovrin/ombrisca/production",
             "#!/bin/sh\necho \"production $*\" >> /tmp/calls\necho 'Throughput running'\nread -n 1 key\nexit 3\n", 0755);
  Program p;
  ASSERT_TRUE(start_entry(p, {"more"}));
  press_after(board, "More Options", "2");
  ASSERT_TRUE(board_wait_text(board, 0, "Throughput running")) << board_screen_dump(board);
  // The shell waits: the program owns the panel until it ends.
  ASSERT_TRUE(board_press(board, "\r"));
  ASSERT_TRUE(board_press(board, "0"));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  // The program got no arguments, so its log line keeps the trailing space.
  EXPECT_EQ(calls(), std::vector<std::string>{"production "});
  // The program's exit code 3 does not show in the entry's result, which is still 0.
  EXPECT_TRUE(board_wait_syslog(board, "entry more returned 0"));
}

TEST_F(MoreBoard, VersionScreenOverTheMenu) {
  Program p;
  ASSERT_TRUE(start_entry(p, {"more"}));
  press_after(board, "More Options", "4");
  // Row 2 of the version screen shows the version and row 1 the product name.
  ASSERT_TRUE(board_wait_text(board, 2, "Version 0.18")) << board_screen_dump(board);
  EXPECT_NE(board_row(board, 1).find("ATC Ombrisca"), std::string::npos);
  // The next key acts on the More menu although it is not on the screen.
  ASSERT_TRUE(board_press(board, "0"));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_TRUE(board_wait_syslog(board, "entry more returned 0"));
}

}  // namespace
