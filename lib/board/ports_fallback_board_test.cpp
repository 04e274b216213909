// Taking the panel on a controller without the display device /dev/sci: the
// panel (at 38400 bit/s) is reached through its serial port /dev/sp6 only. Each case that
// calls fp_open runs in a child process, whose descriptors 0 and 1 it takes.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "board_fixture.h"
#include "om/datamod.h"
#include "om/keys.h"
#include "om/ports.h"
#include "om/screen.h"
#include "test_support.h"

using namespace boardclient;

namespace {

using PortsFallbackBoard = boardclient::BoardTest;

// What the child found wrong, for standard error (the test's capture).
void complain(std::string& faults, const std::string& what) { faults += what + "\n"; }

TEST_F(PortsFallbackBoard, BoardHasNoDisplayDevice) {
  struct stat st {};
  EXPECT_NE(stat("/dev/sci", &st), 0);
  EXPECT_EQ(errno, ENOENT);
  ASSERT_EQ(stat("/dev/sp6", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(PortsFallbackBoard, FpOpenTakesTheSerialPortRawAt38400EightNOne) {
  testsupport::ChildResult r = testsupport::run_child([] {
    constexpr std::uint32_t before = 0x5a;  // neither 0 nor 1: any change shows
    fpApi = before;
    fp_open();

    std::string faults;
    struct stat sp6 {}, in {}, out {};
    if (stat("/dev/sp6", &sp6) != 0 || fstat(0, &in) != 0 || fstat(1, &out) != 0) {
      complain(faults, "descriptors 0 and 1 are not open");
    } else {
      if (!S_ISCHR(in.st_mode) || in.st_rdev != sp6.st_rdev) complain(faults, "descriptor 0 is not /dev/sp6");
      if (!S_ISCHR(out.st_mode) || out.st_rdev != sp6.st_rdev) complain(faults, "descriptor 1 is not /dev/sp6");
    }
    if ((fcntl(0, F_GETFL) & O_ACCMODE) != O_RDWR) complain(faults, "descriptor 0 is not open for reading and writing");
    if (fpApi != before) complain(faults, "fpApi changed to " + std::to_string(fpApi));
    bool row_found = false;
    for (const PortEntry& row : port_table) {
      if (std::string(row.name) != "/dev/sp6") continue;
      row_found = true;
      if (row.fd != 0) complain(faults, "the /dev/sp6 row holds descriptor " + std::to_string(row.fd));
    }
    if (!row_found) complain(faults, "no /dev/sp6 row");

    termios t{};
    if (tcgetattr(1, &t) != 0) {
      complain(faults, "tcgetattr failed");
    } else {
      if (cfgetospeed(&t) != B38400) complain(faults, "output speed is not 38400");
      if (cfgetispeed(&t) != B38400) complain(faults, "input speed is not 38400");
      if ((t.c_cflag & CSIZE) != CS8) complain(faults, "not 8 data bits");
      if ((t.c_cflag & PARENB) != 0) complain(faults, "parity enabled");
      if ((t.c_cflag & CSTOPB) != 0) complain(faults, "two stop bits");
      if ((t.c_cflag & CRTSCTS) != 0) complain(faults, "hardware flow control on");
      if ((t.c_cflag & (CLOCAL | CREAD)) != (CLOCAL | CREAD)) complain(faults, "CLOCAL or CREAD off");
      if ((t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) != 0) complain(faults, "line discipline not raw");
      if ((t.c_iflag & (ICRNL | IXON | ISTRIP)) != 0) complain(faults, "input processing not raw");
      if ((t.c_oflag & OPOST) != 0) complain(faults, "output processing on");
    }
    fputs(faults.c_str(), stderr);
  });
  ASSERT_TRUE(r.exited) << "signal " << r.signal;
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");  // nothing went to the old standard output

  // The settings stay on the line (the board holds it open): the board's
  // side of it sees the same.
  int fd = open("/dev/sp6", O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  termios t{};
  ASSERT_EQ(tcgetattr(fd, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), B38400);
  EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB), tcflag_t{CS8});
  close(fd);
}

TEST_F(PortsFallbackBoard, ScreenAndKeysGoThroughTheSerialPort) {
  fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    fpApi = 0;  // escape-sequence keys, as the board sends them
    fp_open();
    scr_clear();
    scr_print_at(0, 1, 1, "Panel on its serial port");
    KeyCode key = key_read(120000);
    char line[32];
    snprintf(line, sizeof line, "Key read: %d", key);
    scr_print_at(0, 1, 2, line);
    fflush(nullptr);
    _exit(key);
  }
  bool drawn = board_wait_text(board, 1, "Panel on its serial port");
  EXPECT_TRUE(drawn) << board_screen_dump(board);
  if (drawn) {
    EXPECT_TRUE(board_press(board, "YES")) << board.error;
    EXPECT_TRUE(board_wait_text(board, 2, "Key read: 7")) << board_screen_dump(board);
  } else {
    kill(pid, SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), KEY_YES);
}

TEST_F(PortsFallbackBoard, GuessBaudStillFindsThePanelAt115200) {
  // This board describes a 38400 panel; this one runs at 115200.
  ASSERT_TRUE(board_panel_line(board, "speed 115200")) << board.error;
  // The panel must answer within the guess's 8 ms; a busy machine may miss it.
  std::uint8_t type = 0;
  for (int attempt = 0; attempt < 5 && type == 0; ++attempt) {
    int fd = open("/dev/sp6", O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    type = fp_guess_baud(fd);
    close(fd);
  }
  EXPECT_EQ(type, 'B');
}

}  // namespace
