// The board as a program under test meets it: run inside boardsim.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <syslog.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "board_client.h"
#include "board_test.h"

using namespace boardclient;
using boardtest::BoardTest;
using boardtest::open_raw;
using boardtest::read_count;

namespace {

TEST_F(BoardTest, ProgramOnThePanelDrawsReadsAKeyAndExits) {
  Program p;
  ASSERT_TRUE(program_start(p, {BOARD_DEMO}, Console::panel));
  ASSERT_TRUE(board_wait_text(board, 7, "Press a key")) << board_screen_dump(board);
  EXPECT_EQ(board_row(board, 1).substr(0, 10), "Board demo");
  EXPECT_NE(board_row(board, 3).find("Data module: 0"), std::string::npos) << board_screen_dump(board);
  EXPECT_NE(board_row(board, 4).find("Panel type: B"), std::string::npos) << board_screen_dump(board);
  ASSERT_TRUE(board_press(board, "A")) << board.error;
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 'A');
  EXPECT_TRUE(board_wait_text(board, 8, "Pass: key 41")) << board_screen_dump(board);
}

TEST_F(BoardTest, ShellStartsAProgramByPathInTerminalMode) {
  Program p;
  std::string command = std::string(BOARD_DEMO) + " -t";
  ASSERT_TRUE(program_start(p, {"/bin/sh", "-c", command}, Console::terminal));
  ASSERT_TRUE(program_wait_output(p, "Press a key")) << p.output;
  ASSERT_TRUE(program_send(p, "z"));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 'z');
  EXPECT_NE(p.output.find("Pass: key 7a"), std::string::npos) << p.output;
}

// ---- serial ports ------------------------------------------------------------

// One read: what a single read returns once data is there.
std::string read_once(int fd, int timeout_ms = 30000) {
  pollfd pfd{fd, POLLIN, 0};
  if (poll(&pfd, 1, timeout_ms) <= 0) return {};
  char buf[512];
  ssize_t n = read(fd, buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

bool nothing_arrives(int fd, int ms) {
  pollfd pfd{fd, POLLIN, 0};
  return poll(&pfd, 1, ms) == 0;
}

int modem_get(int fd) {
  int bits = -1;
  if (ioctl(fd, TIOCMGET, &bits) != 0) return -1;
  return bits;
}

TEST_F(BoardTest, LoopbackPlugEchoesInOneWriteAndLoopsRtsToCtsAndDcd) {
  ASSERT_TRUE(board_attach(board, "sp3", "loopback")) << board.error;
  int fd = open_raw("/dev/sp3");
  ASSERT_GE(fd, 0);
  std::string block(200, 'x');
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(' ' + i % 90);
  ASSERT_EQ(write(fd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
  EXPECT_EQ(read_once(fd), block);

  int bits = TIOCM_RTS;
  ASSERT_EQ(ioctl(fd, TIOCMSET, &bits), 0) << strerror(errno);
  int got = modem_get(fd);
  EXPECT_EQ(got & (TIOCM_RTS | TIOCM_CTS | TIOCM_CAR), TIOCM_RTS | TIOCM_CTS | TIOCM_CAR) << got;
  ASSERT_EQ(ioctl(fd, TIOCMBIC, &bits), 0);
  got = modem_get(fd);
  EXPECT_EQ(got & (TIOCM_RTS | TIOCM_CTS | TIOCM_CAR), 0) << got;
  close(fd);
}

TEST_F(BoardTest, CablePassesBytesAndModemLinesCrossed) {
  ASSERT_TRUE(board_attach(board, "sp1", "cable sp2")) << board.error;
  int a = open_raw("/dev/sp1");
  int b = open_raw("/dev/sp2");
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ASSERT_EQ(write(a, "ping", 4), 4);
  EXPECT_EQ(read_count(b, 4), "ping");
  ASSERT_EQ(write(b, "pong!", 5), 5);
  EXPECT_EQ(read_count(a, 5), "pong!");
  EXPECT_TRUE(nothing_arrives(a, 100));  // no echo on the sending side

  int bits = TIOCM_RTS;
  ASSERT_EQ(ioctl(a, TIOCMBIS, &bits), 0);
  EXPECT_EQ(modem_get(b) & (TIOCM_CTS | TIOCM_CAR), TIOCM_CTS);
  bits = TIOCM_DTR;
  ASSERT_EQ(ioctl(b, TIOCMBIS, &bits), 0);
  EXPECT_EQ(modem_get(a) & (TIOCM_CAR | TIOCM_DSR), TIOCM_CAR | TIOCM_DSR);
  EXPECT_EQ(modem_get(a) & TIOCM_CTS, 0);  // sp2's RTS is off

  // Unplugged, the line is dead.
  ASSERT_TRUE(board_attach(board, "sp1", "none"));
  ASSERT_EQ(write(a, "lost", 4), 4);
  EXPECT_TRUE(nothing_arrives(b, 200));
  EXPECT_EQ(modem_get(b) & TIOCM_CTS, 0);
  close(a);
  close(b);
}

TEST_F(BoardTest, SeveralAttachmentsEachGetEveryChunkAndTheirLinesAreOred) {
  // sp3: a plug and a cable to sp4; sp4: the cable (from sp3's line) and a peer.
  ASSERT_TRUE(board_attach(board, "sp3", "loopback, cable sp4")) << board.error;
  ASSERT_TRUE(board_attach(board, "sp4", "cable sp3, peer")) << board.error;
  int a = open_raw("/dev/sp3");
  int b = open_raw("/dev/sp4");
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ASSERT_EQ(write(a, "both", 4), 4);
  EXPECT_EQ(read_count(a, 4), "both");  // the plug's echo
  EXPECT_EQ(read_count(b, 4), "both");  // through the cable
  ASSERT_EQ(write(b, "back", 4), 4);
  EXPECT_EQ(read_count(a, 4), "back");
  EXPECT_EQ(board_peer_read(board, "sp4", 4), "back");  // the peer on sp4's line sees it too
  EXPECT_TRUE(nothing_arrives(b, 100));                 // sp4 has no plug

  int bits = TIOCM_RTS;  // sp3's RTS: its own plug's CTS and DCD, and sp4's CTS
  ASSERT_EQ(ioctl(a, TIOCMSET, &bits), 0);
  EXPECT_EQ(modem_get(a) & (TIOCM_CTS | TIOCM_CAR), TIOCM_CTS | TIOCM_CAR);
  ASSERT_TRUE(board_peer_lines(board, "sp4", TIOCM_RNG));
  EXPECT_EQ(modem_get(b) & (TIOCM_CTS | TIOCM_RNG | TIOCM_CAR), TIOCM_CTS | TIOCM_RNG);

  // Replacing sp4's list takes the cable out at both ends.
  ASSERT_TRUE(board_attach(board, "sp4", "none"));
  ASSERT_EQ(write(a, "solo", 4), 4);
  EXPECT_EQ(read_count(a, 4), "solo");
  EXPECT_TRUE(nothing_arrives(b, 200));
  close(a);
  close(b);
}

TEST_F(BoardTest, ScriptedPeerReadsAndWritesTheFarEnd) {
  ASSERT_TRUE(board_attach(board, "sp8", "peer")) << board.error;
  int fd = open_raw("/dev/sp8");
  ASSERT_GE(fd, 0);
  std::string binary("\x00\x01\\ \xff\n", 6);
  ASSERT_EQ(write(fd, binary.data(), binary.size()), 6);
  EXPECT_EQ(board_peer_read(board, "sp8", 6), binary);
  ASSERT_TRUE(board_peer_write(board, "/dev/sp8", "hello"));
  EXPECT_EQ(read_count(fd, 5), "hello");
  ASSERT_TRUE(board_peer_lines(board, "sp8", TIOCM_CTS | TIOCM_DSR));
  EXPECT_EQ(modem_get(fd) & (TIOCM_CTS | TIOCM_DSR | TIOCM_CAR), TIOCM_CTS | TIOCM_DSR);
  // Nothing more sent: the read gives up with nothing.
  EXPECT_EQ(board_peer_read(board, "sp8", 1, 200), "");
  close(fd);
}

// A UART receives only while a program holds its node: what reaches a port
// that no program holds, or that its last program left unread, is gone for
// the next program to open it.
TEST_F(BoardTest, ClosedPortDropsWhatReachesIt) {
  // sp1: a cable to sp2 and a peer that shows when sp1's bytes left it.
  ASSERT_TRUE(board_attach(board, "sp1", "cable sp2, peer")) << board.error;
  ASSERT_TRUE(board_attach(board, "sp3", "loopback")) << board.error;
  ASSERT_TRUE(board_attach(board, "sp8", "peer")) << board.error;
  int a = open_raw("/dev/sp1");
  ASSERT_GE(a, 0);

  // Through the cable to sp2, closed.
  ASSERT_EQ(write(a, "lost", 4), 4);
  ASSERT_EQ(board_peer_read(board, "sp1", 4), "lost");
  // From the scripted peer to sp8, closed.
  ASSERT_TRUE(board_peer_write(board, "sp8", "gone")) << board.error;
  // sp3's own echo, arrived while it was open and left unread.
  int c = open_raw("/dev/sp3");
  ASSERT_GE(c, 0);
  ASSERT_EQ(write(c, "left", 4), 4);
  pollfd pfd{c, POLLIN, 0};
  ASSERT_EQ(poll(&pfd, 1, 30000), 1);
  close(c);

  // The next opens find none of it; what comes while they hold the ports
  // arrives.
  int b = open_raw("/dev/sp2");
  int d = open_raw("/dev/sp8");
  c = open_raw("/dev/sp3");
  ASSERT_GE(b, 0);
  ASSERT_GE(c, 0);
  ASSERT_GE(d, 0);
  ASSERT_EQ(write(a, "kept", 4), 4);
  EXPECT_EQ(read_count(b, 4), "kept") << "sp2";
  ASSERT_TRUE(board_peer_write(board, "sp8", "seen"));
  EXPECT_EQ(read_count(d, 4), "seen") << "sp8";
  ASSERT_EQ(write(c, "echo", 4), 4);
  EXPECT_EQ(read_count(c, 4), "echo") << "sp3";

  // A port stays open while any program holds it.
  int d2 = open_raw("/dev/sp8");
  ASSERT_GE(d2, 0);
  close(d);
  ASSERT_TRUE(board_peer_write(board, "sp8", "held"));
  EXPECT_EQ(read_count(d2, 4), "held") << "sp8, the second holder";
  close(a);
  close(b);
  close(c);
  close(d2);
}

// The synchronous driver's mode request (request 0x40047300, a 4-byte block).
int set_sync_mode(int fd) {
  unsigned char block[4] = {1, 9, 0, 0};
  return ioctl(fd, 0x40047300, block) == 0 ? 0 : errno;
}

// A synchronous port whose mode request was refused has no mode to run in:
// nothing goes out or comes in until a later mode request succeeds.
TEST_F(BoardTest, RefusedModeCarriesNothingUntilAModeIsSet) {
  ASSERT_TRUE(board_attach(board, "sp1s", "loopback, peer")) << board.error;
  int fd = open_raw("/dev/sp1s");
  ASSERT_GE(fd, 0);
  struct Case {
    const char* what;
    const char* request;  // a control request first, or nullptr
    bool set_mode;        // a mode request, then
    int mode_errno;       // its result
    bool carries;
  };
  const Case cases[] = {
      {"no mode request yet", nullptr, false, 0, true},
      {"mode set", nullptr, true, 0, true},
      {"mode refused", "mode-fail sp1s 5", true, EIO, false},
      {"the failure cleared, no new request", "mode-fail sp1s none", false, 0, false},
      {"mode set again", nullptr, true, 0, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string reply;
    if (c.request) {
      ASSERT_TRUE(board_request(board, c.request, reply)) << board.error;
    }
    if (c.set_mode) {
      EXPECT_EQ(set_sync_mode(fd), c.mode_errno) << c.what;
    }
    const std::string out = "out" + std::to_string(++n);
    const std::string in = "in" + std::to_string(n);
    ASSERT_EQ(write(fd, out.data(), out.size()), static_cast<ssize_t>(out.size()));
    ASSERT_TRUE(board_peer_write(board, "sp1s", in)) << board.error;
    if (c.carries) {
      EXPECT_EQ(read_count(fd, out.size() + in.size()), out + in) << c.what;
      EXPECT_EQ(board_peer_read(board, "sp1s", out.size()), out) << c.what;
    } else {
      // Nothing may come: the wait is the check.
      EXPECT_TRUE(nothing_arrives(fd, 300)) << c.what;
      EXPECT_EQ(board_peer_read(board, "sp1s", 1, 300), "") << c.what;
    }
  }
  close(fd);
  auto log = board_requests(board);
  EXPECT_EQ(std::count(log.begin(), log.end(), "ioctl /dev/sp1s 0x40047300 01 09 00 00 failed 5"), 1);
}

TEST_F(BoardTest, AttachmentErrorsAreRefused) {
  struct Case {
    const char* port;
    const char* how;
  };
  for (Case c : {Case{"sp9", "loopback"}, Case{"sp1", "cable sp1"}, Case{"sp1", "cable sp6"},
                 Case{"sci", "loopback"}, Case{"sp1", "device nosuch"}, Case{"sp1", "sideways"},
                 Case{"sp1", "loopback, loopback"}, Case{"sp1", "loopback,"}}) {
    EXPECT_FALSE(board_attach(board, c.port, c.how)) << c.port << " " << c.how;
  }
  EXPECT_FALSE(board_peer_write(board, "sp4", "x"));  // not a peer port
}

TEST_F(BoardTest, ModemRequestsOnPortsAreLogged) {
  ASSERT_TRUE(board_attach(board, "sp2", "loopback"));
  int fd = open_raw("/dev/sp2");
  ASSERT_GE(fd, 0);
  int bits = TIOCM_RTS | TIOCM_DTR;
  ASSERT_EQ(ioctl(fd, TIOCMSET, &bits), 0);
  close(fd);
  // The request reached the board for the port's node, with the lines set.
  auto log = board_requests(board);
  EXPECT_EQ(std::count(log.begin(), log.end(), "modem /dev/sp2 set 0x006"), 1)
      << "request log has " << log.size() << " lines";
  std::uint32_t lines = 0;
  ASSERT_TRUE(board_modem(board, "sp2", lines));
  EXPECT_EQ(lines & (TIOCM_RTS | TIOCM_DTR | TIOCM_CTS), unsigned(TIOCM_RTS | TIOCM_DTR | TIOCM_CTS));
}

// ---- the panel's serial port -------------------------------------------------

TEST_F(BoardTest, PanelSerialPortAnswersIdentificationOnlyAt115200) {
  int fd = open_raw("/dev/sp6");
  ASSERT_GE(fd, 0);
  for (speed_t speed : {B38400, B115200}) {
    termios t{};
    tcgetattr(fd, &t);
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    ASSERT_EQ(tcsetattr(fd, TCSAFLUSH, &t), 0);
    ASSERT_EQ(write(fd, "\x1b[c", 3), 3);
    if (speed == B115200)
      EXPECT_EQ(read_count(fd, 4), "\x1b[BR");
    else
      EXPECT_TRUE(nothing_arrives(fd, 300));
  }
  close(fd);
}

TEST_F(BoardTest, PanelSerialPortAtAnotherSpeedThanThePanelGarblesScreenAndKeys) {
  int fd = open_raw("/dev/sp6");
  ASSERT_GE(fd, 0);
  struct Case {
    const char* panel;  // the panel's speed
    speed_t line;       // the program's line
    bool in_step;
  };
  const Case cases[] = {
      {"speed 115200", B38400, false},
      {"speed 115200", B115200, true},
      {"speed 38400", B115200, false},
      {"speed 38400", B38400, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    ASSERT_TRUE(board_panel_line(board, c.panel)) << board.error;
    termios t{};
    tcgetattr(fd, &t);
    cfsetispeed(&t, c.line);
    cfsetospeed(&t, c.line);
    ASSERT_EQ(tcsetattr(fd, TCSAFLUSH, &t), 0);
    std::string text = "speed case " + std::to_string(++n);
    std::string out = "\x1b[1;1f" + text;
    ASSERT_EQ(write(fd, out.data(), out.size()), static_cast<ssize_t>(out.size()));
    ASSERT_TRUE(board_press(board, "k"));
    if (c.in_step) {
      EXPECT_TRUE(board_wait_text(board, 1, text)) << c.panel << "\n" << board_screen_dump(board);
      EXPECT_EQ(read_count(fd, 1), "k") << c.panel;
    } else {
      EXPECT_EQ(read_count(fd, 1), "\xe0") << c.panel;
      EXPECT_EQ(board_row(board, 1).find(text), std::string::npos) << c.panel;
    }
  }
  close(fd);
}

// ---- the panel's keys ----------------------------------------------------------

TEST_F(BoardTest, PanelKeysArriveAsTheControllersKeypadSendsThem) {
  // Before anything was written to the panel, keys go to /dev/sci.
  int fd = open_raw("/dev/sci");
  ASSERT_GE(fd, 0);
  struct Case {
    const char* keys;  // the panel's key mode
    const char* key;
    std::string bytes;
  };
  const Case cases[] = {
      {"keys escape", "ESC", "\x1bOS"},
      {"keys escape", "NEXT", "\x1bOP"},
      {"keys escape", "UP", "\x1b[A"},
      {"keys single-byte", "ESC", "\x87"},
      {"keys single-byte", "NEXT", "\x84"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(board_panel_line(board, c.keys)) << board.error;
    ASSERT_TRUE(board_press(board, c.key)) << board.error;
    EXPECT_EQ(read_count(fd, c.bytes.size()), c.bytes) << c.keys << " " << c.key;
  }
  close(fd);
}

// ---- logs, stubs and device files --------------------------------------------

TEST_F(BoardTest, SyslogRecordsAreKeptInOrder) {
  openlog("selftest", LOG_PID, LOG_USER);
  syslog(LOG_INFO, "first record");
  syslog(LOG_ERR, "second record");
  closelog();
  ASSERT_TRUE(board_wait_syslog(board, "second record")) << board.error;
  auto records = board_syslog(board);
  std::size_t first = records.size(), second = records.size();
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i].find("first record") != std::string::npos) first = i;
    if (records[i].find("second record") != std::string::npos) second = i;
  }
  ASSERT_LT(first, records.size());
  EXPECT_LT(first, second);
  EXPECT_NE(records[first].find("selftest["), std::string::npos) << records[first];
}

TEST_F(BoardTest, StubsRecordCommandsThatWouldActOnTheMachine) {
  Program p;
  ASSERT_TRUE(program_start(p,
                            {"/bin/sh", "-c",
                             "mount -n -o remount,rw / && umount /media && hwclock -w && "
                             "date -s '2024-01-02 03:04' && date +%Y >/dev/null && echo done"},
                            Console::terminal, "/"));
  ExitStatus s = program_wait(p);
  ASSERT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0) << p.output;
  auto log = board_commands(board);
  std::vector<std::vector<std::string>> expected = {
      {"mount", "-n", "-o", "remount,rw", "/"},
      {"umount", "/media"},
      {"hwclock", "-w"},
      {"date", "-s", "2024-01-02 03:04"},
  };
  EXPECT_EQ(log, expected);
}

TEST_F(BoardTest, DeviceFilesAreSetAndReadThroughTheControlSocket) {
  std::string key("\x01\x02\x00\xff", 4);
  ASSERT_TRUE(board_file_write(board, "datakey", key)) << board.error;
  int fd = open("/dev/datakey", O_RDWR);
  ASSERT_GE(fd, 0);
  char buf[8] = {};
  ASSERT_EQ(read(fd, buf, sizeof buf), 4);
  EXPECT_EQ(std::string(buf, 4), key);
  ASSERT_EQ(pwrite(fd, "AB", 2, 0), 2);
  close(fd);
  std::string now;
  ASSERT_TRUE(board_file_read(board, "/dev/datakey", now));
  EXPECT_EQ(now, std::string("AB\x00\xff", 4));
  EXPECT_FALSE(board_file_read(board, "nosuchnode", now));
}

TEST_F(BoardTest, BootRomReadsOneContentPerOpen) {
  ASSERT_TRUE(board_file_sequence(board, "u-boot", {std::string("ab\0cd", 5), "x"})) << board.error;
  auto read_all = [] {
    FILE* f = fopen("/dev/u-boot", "r");
    std::string got;
    if (!f) return std::string("(no open)");
    int c;
    while ((c = fgetc(f)) != EOF) got += static_cast<char>(c);
    fclose(f);
    return got;
  };
  EXPECT_EQ(read_all(), std::string("ab\0cd", 5));
  EXPECT_EQ(read_all(), "x");
  EXPECT_EQ(read_all(), "x");  // the last content repeats
}

TEST_F(BoardTest, GlyphCellsCursorAndClearedTextAreVisible) {
  Program p;
  // A user glyph defined and shown at row 2, column 5, the cursor moved,
  // then the screen cleared (which keeps the cursor where it is).
  ASSERT_TRUE(program_start(p,
                            {"/bin/sh", "-c",
                             "printf 'gone soon\\033P1[1;2;3;4;5;6f\\033[2;5f\\033[<1V' && "
                             "printf '\\033[8;40f\\033[2J'"},
                            Console::panel, "/"));
  EXPECT_EQ(program_wait(p).code, 0);
  ASSERT_TRUE(board_wait_gone(board, 1, "gone soon")) << board_screen_dump(board);
  auto glyphs = board_glyphs(board);
  ASSERT_GE(glyphs.size(), 8u);
  EXPECT_EQ(glyphs[1], std::string(40, ' '));  // cleared with the screen
  int row = 0, column = 0;
  ASSERT_TRUE(board_cursor(board, row, column));
  EXPECT_EQ(row, 8);
  EXPECT_EQ(column, 40);

  ASSERT_TRUE(program_start(p, {"/bin/sh", "-c", "printf '\\033P1[1;2;3;4;5;6f\\033[2;5f\\033[<1V'"},
                            Console::panel, "/"));
  EXPECT_EQ(program_wait(p).code, 0);
  ASSERT_TRUE(board_wait_text(board, 2, "~")) << board_screen_dump(board);
  glyphs = board_glyphs(board);
  EXPECT_EQ(glyphs[1][4], '1') << glyphs[1];
}

// ---- the control socket --------------------------------------------------------

// A request line may end in CR LF, also one that waited behind another
// request's wait.
TEST_F(BoardTest, CrLfRequestsAreServedAlsoAfterAWait) {
  std::string first;
  ASSERT_TRUE(board_request(board, "cursor", first)) << board.error;  // connected
  std::string lines = "row 1\r\nwait-syslog 0 no record has this text\r\nrow 1\r\n";
  ASSERT_EQ(write(board.fd, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  std::string got;
  while (std::count(got.begin(), got.end(), '\n') < 3) {
    std::string more = read_once(board.fd);
    if (more.empty()) break;
    got += more;
  }
  std::vector<std::string> replies;
  for (std::size_t at = 0, nl; (nl = got.find('\n', at)) != std::string::npos; at = nl + 1)
    replies.push_back(got.substr(at, nl - at));
  ASSERT_EQ(replies.size(), 3u) << got;
  EXPECT_EQ(replies[0].substr(0, 3), "ok ") << replies[0];
  EXPECT_EQ(replies[1], "err timeout");
  EXPECT_EQ(replies[2].substr(0, 3), "ok ") << replies[2];
}

}  // namespace
