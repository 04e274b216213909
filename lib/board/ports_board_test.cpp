// Opening the controller's serial ports and taking the panel, on a simulated
// controller. Each case runs in a child process with its own descriptors.
#include <gtest/gtest.h>

#include <cerrno>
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
#include "om/options.h"
#include "om/ports.h"
#include "om/screen.h"
#include "om/testframe.h"
#include "test_support.h"

using namespace boardclient;

namespace {

// Runs fn in a child whose descriptors 0 and 1 are the panel; returns its
// exit status (-1 when it did not exit).
int run_on_panel(const std::function<void()>& fn) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open("/dev/sci", O_RDWR | O_NOCTTY);
    if (fd < 0) _exit(120);
    dup2(fd, 0);
    dup2(fd, 1);
    if (fd > 1) close(fd);
    fn();
    fflush(nullptr);
    _exit(0);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

using PortsBoard = boardclient::BoardTest;

TEST_F(PortsBoard, ModemLineLabelsOnRowThreeOnlyForPortsWithModemLines) {
  struct Case {
    const char* port;
    const char* row3;
  };
  const Case cases[] = {
      {"/dev/sp1", "            RTS:     CTS:     DCD:       "},
      {"/dev/sp8", "            RTS:     CTS:     DCD:       "},
      {"/dev/sp3", "                                        "},
      {"/dev/sp5s", "                                        "},
  };
  for (const Case& c : cases) {
    int code = run_on_panel([&] {
      scr_clear();
      PortEntry* port = port_open(c.port);
      scr_print_at(0, 1, 5, port->fd > 1 ? "opened" : "bad descriptor");
      std::exit(0);
    });
    EXPECT_EQ(code, 0) << c.port;
    EXPECT_TRUE(board_wait_text(board, 5, "opened")) << c.port << "\n" << board_screen_dump(board);
    EXPECT_EQ(board_row(board, 3), std::string(c.row3).substr(0, 40))
        << c.port << "\n" << board_screen_dump(board);
  }
}

TEST_F(PortsBoard, TerminalModeDrawsNoLabels) {
  testsupport::ChildResult r = testsupport::run_child([] {
    opt_terminal = 1;
    port_open("/dev/sp1");
    std::exit(0);
  });
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "");
}

TEST_F(PortsBoard, PortNeverBecomesTheControllingTerminal) {
  int code = run_on_panel([] {
    // A session leader without a controlling terminal would acquire the
    // first terminal it opens, unless the open says otherwise.
    if (setsid() < 0) std::exit(2);
    port_open("/dev/sp2");
    int tty = open("/dev/tty", O_RDWR);
    std::exit(tty < 0 && errno == ENXIO ? 0 : 1);
  });
  EXPECT_EQ(code, 0);
}

TEST_F(PortsBoard, FpOpenNeverMakesThePanelTheControllingTerminal) {
  int code = run_on_panel([] {
    if (setsid() < 0) std::exit(2);
    fp_open();
    int tty = open("/dev/tty", O_RDWR);
    std::exit(tty < 0 && errno == ENXIO ? 0 : 1);
  });
  EXPECT_EQ(code, 0);
}

TEST_F(PortsBoard, FpOpenTakesTheDisplayDeviceAsStandardInputAndOutput) {
  int code = run_on_panel([] {
    close(0);  // fp_open must not depend on what descriptors 0 and 1 were
    fpApi = 0;
    fp_open();
    scr_print_at(1, 1, 1, "fp_open");
    struct stat sci {}, in {}, out {};
    termios t{};
    int bad = 0;
    if (stat("/dev/sci", &sci) != 0 || fstat(0, &in) != 0 || fstat(1, &out) != 0) bad |= 1;
    if (in.st_rdev != sci.st_rdev || out.st_rdev != sci.st_rdev) bad |= 2;
    if (fpApi != 1) bad |= 4;
    if (tcgetattr(1, &t) != 0 || cfgetospeed(&t) != B38400 ||
        (t.c_cflag & (CSIZE | PARENB)) != CS8 || (t.c_lflag & ICANON) != 0)
      bad |= 8;
    std::exit(bad);
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(board_wait_text(board, 1, "fp_open")) << board_screen_dump(board);
}

TEST_F(PortsBoard, GuessBaudFindsTheFallbackPanelAt115200) {
  // The panel's serial port answers only at 115200, within the guess's 8 ms.
  std::uint8_t type = 0;
  speed_t speed = 0;
  for (int attempt = 0; attempt < 5 && type == 0; ++attempt) {
    int fd = open("/dev/sp6", O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    type = fp_guess_baud(fd);
    termios t{};
    tcgetattr(fd, &t);
    speed = cfgetospeed(&t);
    close(fd);
  }
  EXPECT_EQ(type, 'B');
  EXPECT_EQ(speed, B115200);
}

TEST_F(PortsBoard, GuessBaudOnAPortWithNoPanelFallsBackTo38400) {
  // A scripted peer that never answers: the query goes out, nothing comes back.
  ASSERT_TRUE(board_attach(board, "sp4", "peer")) << board.error;
  int fd = open("/dev/sp4", O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  // The board presets its ports to 9600 bit/s.
  EXPECT_EQ(fp_guess_baud(fd), 0);
  termios t{};
  ASSERT_EQ(tcgetattr(fd, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), B38400);
  EXPECT_EQ(cfgetispeed(&t), B38400);
  EXPECT_EQ(t.c_cflag & (CSIZE | PARENB), tcflag_t{CS8});
  EXPECT_EQ(board_peer_read(board, "sp4", 3), "\x1b[c");
  close(fd);
}

}  // namespace
