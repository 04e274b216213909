// The install medium behind the mount stub and the stick's hot-plug, the log
// daemon's stand-in and the reboot stub that returns, as a program on the
// board meets them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <syslog.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "board_fixture.h"

using namespace boardclient;

namespace {

struct Ran {
  int code = -1;
  std::string output;
};

// A command on the board (found in PATH), its output and error collected
// from a terminal.
[[maybe_unused]] Ran run(const std::vector<std::string>& argv) {
  std::vector<std::string> wrapped = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1"};
  wrapped.insert(wrapped.end(), argv.begin(), argv.end());
  Program p;
  Ran r;
  if (!program_start(p, wrapped, Console::terminal, "/")) return r;
  ExitStatus s = program_wait(p);
  r.code = s.exited ? s.code : 128 + s.signal;
  r.output = p.output;
  return r;
}

bool has_command(Board& b, const std::vector<std::string>& argv) {
  for (const auto& c : board_commands(b))
    if (c == argv) return true;
  return false;
}

std::string stick_file() {
  std::ifstream in("/media/sda1/tovrin/kro.zip");
  std::string s;
  std::getline(in, s);
  return s;
}

[[maybe_unused]] void make_medium(const std::string& dir, const std::string& content) {
  mkdir(dir.c_str(), 0755);
  mkdir((dir + "/tovrin").c_str(), 0755);
  std::ofstream(dir + "/tovrin/kro.zip") << content << "\n";
}

const std::vector<std::string> kHotplugMount = {"mount", "/dev/sda1", "/media/sda1"};
const std::vector<std::string> kHotplugUnmount = {"umount", "-l", "/media/sda1"};

#ifdef STICK_AT_START

// The description put a stick into the slot: mounted before the program ran.
using StickAtStartBoard = BoardTest;

TEST_F(StickAtStartBoard, IsMountedBeforeTheProgramRuns) {
  EXPECT_EQ(stick_file(), "in the slot at start");
  EXPECT_TRUE(has_command(board, kHotplugMount));
  ASSERT_TRUE(board_medium(board, "usb", "")) << board.error;
  EXPECT_EQ(stick_file(), "");
}

#else

using MediumBoard = BoardTest;

TEST_F(MediumBoard, UsbStickIsMountedWhenInsertedAndUnmountedWhenPulled) {
  make_medium("/tmp/stick", "from the stick");
  ASSERT_TRUE(board_medium(board, "usb", "/tmp/stick")) << board.error;
  EXPECT_EQ(stick_file(), "from the stick");
  EXPECT_TRUE(has_command(board, kHotplugMount));

  ASSERT_TRUE(board_medium(board, "usb", "")) << board.error;
  EXPECT_EQ(stick_file(), "");
  EXPECT_TRUE(has_command(board, kHotplugUnmount));

  // Put in again after a program unmounted it: mounted again.
  ASSERT_TRUE(board_medium(board, "usb", "/tmp/stick")) << board.error;
  EXPECT_EQ(run({"umount", "/media/sda1"}).code, 0);
  ASSERT_TRUE(board_medium(board, "usb", "/tmp/stick")) << board.error;
  EXPECT_EQ(stick_file(), "from the stick");

  // Another stick in its place: the first one goes, the second shows.
  make_medium("/tmp/stick2", "from the second stick");
  ASSERT_TRUE(board_medium(board, "usb", "/tmp/stick2")) << board.error;
  EXPECT_EQ(stick_file(), "from the second stick");
  EXPECT_EQ(run({"umount", "/media/sda1"}).code, 0);
  EXPECT_EQ(stick_file(), "");  // the first one was not left below it
}

TEST_F(MediumBoard, StickWithoutItsDirectoryIsRefusedAndChangesNothing) {
  make_medium("/tmp/stick", "from the stick");
  ASSERT_TRUE(board_medium(board, "usb", "/tmp/stick")) << board.error;
  EXPECT_FALSE(board_medium(board, "usb", "/tmp/no-stick"));
  EXPECT_NE(board.error.find("/tmp/no-stick"), std::string::npos) << board.error;
  EXPECT_EQ(stick_file(), "from the stick");
  std::string dir;
  ASSERT_TRUE(board_request(board, "medium-path usb", dir)) << board.error;
  EXPECT_EQ(dir, "/tmp/stick");
}

TEST_F(MediumBoard, UsbStickMountCommandFailsWhileAbsentOrMountedAlready) {
  const std::vector<std::string> mount_usb = {"/bin/mount", "/dev/sda1", "/media/sda1"};
  Ran absent = run(mount_usb);
  EXPECT_EQ(absent.code, 255);
  EXPECT_NE(absent.output.find("No such device or address"), std::string::npos) << absent.output;
  EXPECT_TRUE(has_command(board, mount_usb));

  make_medium("/tmp/stick", "from the stick");
  ASSERT_TRUE(board_medium(board, "usb", "/tmp/stick")) << board.error;
  // The hot-plug mounted it: a controller's mount of it says busy.
  Ran again = run(mount_usb);
  EXPECT_EQ(again.code, 255);
  EXPECT_NE(again.output.find("Device or resource busy"), std::string::npos) << again.output;

  EXPECT_EQ(run({"umount", "/media/sda1/"}).code, 0);
  EXPECT_EQ(stick_file(), "");
  EXPECT_NE(run({"umount", "/media/sda1"}).code, 0);  // nothing mounted there now
  EXPECT_EQ(run(mount_usb).code, 0);
  EXPECT_EQ(stick_file(), "from the stick");
  // The stick pulled out: the next mount fails again.
  ASSERT_TRUE(board_medium(board, "usb", "")) << board.error;
  EXPECT_EQ(run(mount_usb).code, 255);
}

// A failing unmount says why: the error of the unmount itself, or that
// nothing is mounted there.
TEST_F(MediumBoard, FailedUnmountNamesItsCause) {
  const std::vector<std::string> umount_stick = {"umount", "/media/sda1"};
  make_medium("/tmp/stick", "from the stick");
  ASSERT_TRUE(board_medium(board, "usb", "/tmp/stick")) << board.error;
  const int open_file = open("/media/sda1/tovrin/kro.zip", O_RDONLY);
  ASSERT_GE(open_file, 0);
  Ran busy = run(umount_stick);
  close(open_file);
  EXPECT_EQ(busy.code, 1);
  EXPECT_NE(busy.output.find("can't unmount /media/sda1: Device or resource busy"), std::string::npos)
      << busy.output;
  EXPECT_EQ(stick_file(), "from the stick");  // still mounted

  EXPECT_EQ(run(umount_stick).code, 0);
  Ran nothing = run(umount_stick);
  EXPECT_EQ(nothing.code, 1);
  EXPECT_NE(nothing.output.find("can't unmount /media/sda1: Invalid argument"), std::string::npos)
      << nothing.output;
}

TEST_F(MediumBoard, NfsShareMountsTheShareDirectory) {
  const std::vector<std::string> mount_nfs = {"mount", "-o", "nolock", "-t", "nfs",
                                              "10.20.70.1:/linux_install", "/media/sda1/"};
  Ran absent = run(mount_nfs);
  EXPECT_EQ(absent.code, 255);
  EXPECT_NE(absent.output.find("Connection refused"), std::string::npos) << absent.output;

  make_medium("/tmp/share", "from the share");
  ASSERT_TRUE(board_medium(board, "nfs", "/tmp/share")) << board.error;
  EXPECT_EQ(run(mount_nfs).code, 0);
  EXPECT_EQ(stick_file(), "from the share");
  EXPECT_TRUE(has_command(board, mount_nfs));
  // The stick is another medium: still absent.
  EXPECT_EQ(run({"umount", "/media/sda1"}).code, 0);
  EXPECT_EQ(run({"mount", "/dev/sda1", "/media/sda1"}).code, 255);
}

// As the kernel does: a medium over another hides it until it is unmounted;
// the same one twice is refused.
TEST_F(MediumBoard, ShareMountsOverTheStickUntilUnmounted) {
  const std::vector<std::string> mount_nfs = {"mount", "-t", "nfs", "10.20.70.1:/linux_install", "/media/sda1"};
  make_medium("/tmp/stick", "from the stick");
  make_medium("/tmp/share", "from the share");
  ASSERT_TRUE(board_medium(board, "usb", "/tmp/stick")) << board.error;
  ASSERT_TRUE(board_medium(board, "nfs", "/tmp/share")) << board.error;
  EXPECT_EQ(run(mount_nfs).code, 0);
  EXPECT_EQ(stick_file(), "from the share");
  EXPECT_EQ(run(mount_nfs).code, 255);
  EXPECT_EQ(run({"umount", "/media/sda1"}).code, 0);
  EXPECT_EQ(stick_file(), "from the stick");
}

using LogDaemonBoard = BoardTest;

TEST_F(LogDaemonBoard, StandInRunsUntilKilledAndRecordsStillReachTheCollector) {
  const std::vector<std::string> start = {"/sbin/syslogd", "-L", "-Rtovlogger", "-s100", "-b1", "-O",
                                          "/r0/testinfo"};
  EXPECT_EQ(run(start).code, 0);
  Ran pidof = run({"pidof", "syslogd"});
  ASSERT_EQ(pidof.code, 0);
  std::string pid = pidof.output.substr(0, pidof.output.find_first_of("\r\n "));
  ASSERT_FALSE(pid.empty());

  openlog("board_media ", 0, LOG_USER);
  syslog(LOG_INFO, "record while the daemon runs");
  EXPECT_TRUE(board_wait_syslog(board, "record while the daemon runs"));

  EXPECT_EQ(run({"kill", pid}).code, 0);
  EXPECT_TRUE(has_command(board, start));
  EXPECT_TRUE(has_command(board, {"kill", pid}));
  // The daemon is gone once kill returned and it was reaped.
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    gone = run({"pidof", "syslogd"}).code != 0;
    if (!gone) usleep(50000);  // the board's init reaps it
  }
  EXPECT_TRUE(gone);
  syslog(LOG_INFO, "record after the daemon");
  EXPECT_TRUE(board_wait_syslog(board, "record after the daemon"));
}

using RebootReturnsBoard = BoardTest;

TEST_F(RebootReturnsBoard, RebootOnlyRecords) {
  EXPECT_EQ(run({"/sbin/reboot"}).code, 0);
  EXPECT_EQ(run({"reboot"}).code, 0);
  EXPECT_TRUE(has_command(board, {"/sbin/reboot"}));
  EXPECT_TRUE(has_command(board, {"reboot"}));
  std::string watchdog;
  ASSERT_TRUE(board_file_read(board, "watchdog", watchdog)) << board.error;
  EXPECT_EQ(watchdog, "");
}

#endif  // STICK_AT_START

}  // namespace
