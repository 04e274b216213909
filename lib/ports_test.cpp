// Port table look-ups, speed codes and the terminal set-ups, against ptys.
// No serial device node of the build machine is ever opened here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "om/options.h"
#include "om/ports.h"
#include "test_support.h"

namespace {

using testsupport::ChildResult;
using testsupport::PtyPair;

// A pty whose slave stands in for a serial port; closed at the end of scope.
struct Pty {
  // The pair is opened when a Pty is built; a failed open is only recorded, so the test keeps
  // running on whatever descriptors it got.
  PtyPair p = testsupport::open_pty(true);
  Pty() {
    // ADD_FAILURE marks the test failed without leaving it, since a constructor cannot end the
    // test early.
    if (p.master < 0 || p.slave < 0) ADD_FAILURE() << "no pty";
  }
  ~Pty() { testsupport::close_pty(p); }
  // Not copyable, so the descriptors have a single owner and the destructor closes them once.
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
};

// When tcgetattr fails, the failure is recorded and the zeroed record is returned, so callers
// always get defined flags.
termios attrs(int fd) {
  termios t{};
  EXPECT_EQ(tcgetattr(fd, &t), 0);
  return t;
}

// An ASSERT in a helper leaves only this function, so the calling test keeps running after a
// failed tcsetattr.
void set_attrs(int fd, const termios& t) { ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0); }

// A code with no speed becomes a recorded failure here and yields 0, so callers need no check of
// their own.
speed_t speed_of(SpeedCode code) {
  speed_t s = 0;
  EXPECT_TRUE(speed_code_to_speed(code, &s)) << "code " << int(code);
  return s;
}

// Presets a raw port: the given speed code and control-flag bits for size,
// parity and stop bits.
void preset(int fd, SpeedCode code, tcflag_t size_parity_stop, tcflag_t iflag = 0,
            tcflag_t lflag = 0) {
  termios t = attrs(fd);
  // cfmakeraw turns off canonical mode, echo and output processing and sets 8 bits, giving every
  // preset port the same raw start.
  cfmakeraw(&t);
  // The four fields are cleared after cfmakeraw so that only the bits passed in remain. preset(fd,
  // 9, CSTOPB) leaves the CSIZE field cleared, not CS8, so a caller wanting 8 bits must pass CS8.
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
  t.c_cflag |= size_parity_stop | CLOCAL | CREAD;
  // Input and local bits are only added to the raw ones, never cleared.
  t.c_iflag |= iflag;
  t.c_lflag |= lflag;
  // Both directions get the same speed, so a test may check either cfgetispeed or cfgetospeed.
  cfsetispeed(&t, speed_of(code));
  cfsetospeed(&t, speed_of(code));
  set_attrs(fd, t);
}

// --- speed codes -------------------------------------------------------

struct SpeedCase {
  SpeedCode code;
  speed_t speed;
};

// Codes 0 to 17 map in order onto B0 to B115200, so each code is also its row's index here.
constexpr SpeedCase standard_speeds[] = {
    {0, B0},       {1, B50},      {2, B75},     {3, B110},    {4, B134},    {5, B150},
    {6, B200},     {7, B300},     {8, B600},    {9, B1200},   {10, B1800},  {11, B2400},
    {12, B4800},   {13, B9600},   {14, B19200}, {15, B38400}, {16, B57600}, {17, B115200},
};

TEST(SpeedCode, StandardCodesMapBothWays) {
  for (const SpeedCase& c : standard_speeds) {
    speed_t s = 0;
    // 0xee is no code of the table, so a reverse look-up that reports success without writing
    // shows up as a mismatch.
    SpeedCode back = 0xee;
    ASSERT_TRUE(speed_code_to_speed(c.code, &s)) << int(c.code);
    EXPECT_EQ(s, c.speed) << int(c.code);
    ASSERT_TRUE(speed_to_speed_code(c.speed, &back)) << int(c.code);
    EXPECT_EQ(back, c.code);
  }
}

TEST(SpeedCode, SynchronousCodesExistOnlyAsThemselves) {
  // Where the C library has a value for them it is the code itself (the
  // controller's layout); elsewhere there is none.
  for (SpeedCode code : {SpeedCode{32}, SpeedCode{33}}) {
    speed_t s = 0;
    // A code with no value in this C library is passed over: its absence is allowed, and only a
    // wrong value fails.
    if (speed_code_to_speed(code, &s)) {
      EXPECT_EQ(s, static_cast<speed_t>(code));
      SpeedCode back = 0;
      EXPECT_TRUE(speed_to_speed_code(s, &back));
      EXPECT_EQ(back, code);
    }
  }
}

TEST(SpeedCode, CodesOutsideTheTableHaveNoSpeed) {
  // These are the codes just past the table, those on either side of the synchronous pair 32 and
  // 33, and the largest byte.
  for (int code : {18, 19, 31, 34, 255}) {
    // The odd start value shows that a failed look-up leaves the output untouched.
    speed_t s = 0x5a5a;
    EXPECT_FALSE(speed_code_to_speed(static_cast<SpeedCode>(code), &s)) << code;
    EXPECT_EQ(s, static_cast<speed_t>(0x5a5a));
  }
  SpeedCode code = 0x77;
  // B230400 is a speed the C library knows but the table lacks, so the reverse look-up fails and
  // code keeps 0x77.
  EXPECT_FALSE(speed_to_speed_code(B230400, &code));
  EXPECT_EQ(code, 0x77);
}

// --- the port table ----------------------------------------------------

TEST(PortTable, TwentySevenUniqueRowsAndAnEmptyEnd) {
  // A duplicate name would leave the set smaller than PORT_TABLE_ROWS and fail the count below.
  std::set<std::string> names;
  for (std::size_t i = 0; i < PORT_TABLE_ROWS; ++i) {
    const PortEntry& e = port_table[i];
    ASSERT_NE(e.name[0], '\0') << "row " << i;
    EXPECT_TRUE(std::string_view(e.name).starts_with("/dev/")) << e.name;
    names.insert(e.name);
  }
  EXPECT_EQ(names.size(), PORT_TABLE_ROWS);  // whole-name look-up cannot be ambiguous
  // The table holds one row past PORT_TABLE_ROWS, with an empty name and descriptor 0, which marks
  // its end.
  EXPECT_EQ(port_table[PORT_TABLE_ROWS].name[0], '\0');
  EXPECT_EQ(port_table[PORT_TABLE_ROWS].fd, 0);
}

TEST(PortTable, RowsThatOtherCodeRelyOn) {
  struct Expect {
    const char* name;
    std::uint8_t is_async;
    std::uint8_t modem_lines;
    OsTime timeout;
  };
  // Only these rows are pinned down, and their timeouts are compared as raw OsTime values.
  constexpr Expect rows[] = {
      {"/dev/sp1", 1, 1, 0x80000a00},  {"/dev/sp1s", 0, 0, 0x80000080},
      {"/dev/sp2", 1, 1, 0x80000a00},  {"/dev/sp3", 1, 0, 0x80000a00},
      {"/dev/sp3sf", 0, 0, 0x80000080}, {"/dev/sp5s", 0, 0, 0x80000080},
      {"/dev/sp6", 1, 0, 0x80000a00},  {"/dev/sp8", 1, 1, 0x80000a00},
      {"/dev/sp8s", 0, 0, 0x80001e00}, {"/dev/manufacturer", 0, 0, 0x80000a00},
  };
  for (const Expect& want : rows) {
    // The search also covers the end row, but its empty name never matches, because every wanted
    // name is non-empty.
    auto it = std::find_if(port_table.begin(), port_table.end(),
                           [&](const PortEntry& e) { return std::strcmp(e.name, want.name) == 0; });
    ASSERT_NE(it, port_table.end()) << want.name;
    EXPECT_EQ(it->is_async, want.is_async) << want.name;
    EXPECT_EQ(it->modem_lines, want.modem_lines) << want.name;
    EXPECT_EQ(it->timeout, want.timeout) << want.name;
  }
  // Every port with a data-module record is an asynchronous row of the table.
  for (const char* name : dm_port_names) {
    auto it = std::find_if(port_table.begin(), port_table.end(),
                           [&](const PortEntry& e) { return std::strcmp(e.name, name) == 0; });
    ASSERT_NE(it, port_table.end()) << name;
    EXPECT_EQ(it->is_async, 1) << name;
  }
}

// Names that only resemble a row end the program before anything is opened.
TEST(PortOpen, NameNotInTheTableEndsWithUnknownPort) {
  // Each name differs from a real row only slightly: a missing or extra character, a trailing
  // blank, no leading slash, or nothing at all. Only an exact whole-name look-up rejects them all.
  constexpr const char* names[] = {"/dev/sp7", "/dev/sp", "/dev/sp1x", "/dev/sp1s ",
                                   "dev/sp1",  "/dev/sp8s2", ""};
  for (const char* name : names) {
    // Terminal mode prints a plain line, while panel mode writes the status-row bytes; both must
    // carry the same text.
    for (std::uint8_t terminal : {std::uint8_t{1}, std::uint8_t{0}}) {
      // port_open ends the process on an unknown name, so it runs through run_child; the line
      // after it would spoil the output if port_open ever returned.
      ChildResult r = testsupport::run_child([&] {
        opt_terminal = terminal;
        port_open(name);
        fputs("port_open returned\n", stdout);
      });
      std::string text = std::string("Fail: Unknown port: ") + name;
      ASSERT_TRUE(r.exited) << name;
      // Even the unknown-port failure ends with status 0.
      EXPECT_EQ(r.code, 0) << name;
      // No modem-line labels: nothing but the failure on row 8.
      EXPECT_EQ(r.out, terminal ? text + "\n" : testsupport::status_row_bytes(text)) << name;
    }
  }
}

// --- line set-up -------------------------------------------------------

// A record with the given speed code and control, input and local flags.
termios record(SpeedCode code, tcflag_t cflag, tcflag_t iflag = 0, tcflag_t lflag = 0) {
  // Unlike preset, this starts from an all-zero record, so only the given flags plus CLOCAL and
  // CREAD are set.
  termios t{};
  t.c_cflag = cflag | CLOCAL | CREAD;
  t.c_iflag = iflag;
  t.c_lflag = lflag;
  cfsetispeed(&t, speed_of(code));
  cfsetospeed(&t, speed_of(code));
  return t;
}

TEST(TtySet8n1, RecordGetsEightBitsNoParityKeepsStopBitsAndOddSelection) {
  struct Case {
    const char* what;
    SpeedCode from;
    tcflag_t bits;
    SpeedCode code;
    // want_speed is the code whose speed the record should end with; it differs from code only
    // when code has no speed.
    SpeedCode want_speed;
  };
  // The last case passes 40, which is outside the table, and expects the record's own 4800 (code
  // 12) to stay.
  const Case cases[] = {
      {"7E2 at 1200 to 9600", 9, CS7 | PARENB | CSTOPB, 13, 13},
      {"5O1 at 38400 to 115200", 15, CS5 | PARENB | PARODD, 17, 17},
      {"8N1 at 9600 to 50", 13, CS8, 1, 1},
      {"6N2 at 2400 to 57600", 11, CS6 | CSTOPB, 16, 16},
      {"code outside the table keeps 4800", 12, CS7 | PARENB, 40, 12},
  };
  for (const Case& c : cases) {
    // IXOFF and ECHO are set so the checks below can show that termios_set_8n1 leaves the input
    // and local flags alone.
    termios t = record(c.from, c.bits, IXOFF, ECHO);
    termios_set_8n1(&t, c.code);
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t{CS8}) << c.what;
    EXPECT_EQ(t.c_cflag & PARENB, 0u) << c.what;
    // Stop-bit and odd selections survive while parity is switched off. The 5O1 case ends with
    // PARODD still set and PARENB clear.
    EXPECT_EQ(t.c_cflag & (CSTOPB | PARODD | CLOCAL | CREAD),
              (c.bits & (CSTOPB | PARODD)) | CLOCAL | CREAD) << c.what;
    EXPECT_EQ(t.c_iflag, tcflag_t{IXOFF}) << c.what;
    EXPECT_EQ(t.c_lflag, tcflag_t{ECHO}) << c.what;
    EXPECT_EQ(cfgetospeed(&t), speed_of(c.want_speed)) << c.what;
    EXPECT_EQ(cfgetispeed(&t), speed_of(c.want_speed)) << c.what;
  }
}

TEST(TtySet8n1, PortGetsTheSpeedAndKeepsTwoStopBits) {
  for (SpeedCode code : {SpeedCode{13}, SpeedCode{17}, SpeedCode{7}}) {
    Pty pty;
    // Code 9 is 1200. CSTOPB is the bit the call must keep, and the size field is left for the
    // call to set.
    preset(pty.p.slave, 9, CSTOPB);
    // This confirms the pty took two stop bits; otherwise the CSTOPB check after the call would
    // prove nothing.
    ASSERT_NE(attrs(pty.p.slave).c_cflag & CSTOPB, 0u);
    EXPECT_EQ(tty_set_8n1(pty.p.slave, code), 0) << int(code);
    termios t = attrs(pty.p.slave);
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t{CS8}) << int(code);
    EXPECT_NE(t.c_cflag & CSTOPB, 0u) << int(code);
    EXPECT_EQ(cfgetospeed(&t), speed_of(code)) << int(code);
    EXPECT_EQ(cfgetispeed(&t), speed_of(code)) << int(code);
  }
}

TEST(TtySet8n1, SynchronousCodeWithoutAValueKeepsTheSpeed) {
  // 33 exists only on the controller's synchronous driver. Where this C
  // library has no value for it the port keeps its speed; where it has (the
  // controller's layout), the code goes to the driver, which a pty is not.
  speed_t sync_speed = 0;
  // A value for 33 would be handed to the pty, which has no such speed, so the test runs only
  // where the look-up fails.
  if (speed_code_to_speed(33, &sync_speed)) GTEST_SKIP() << "code 33 goes to the driver as it is";
  Pty pty;
  preset(pty.p.slave, 13, CS8);
  // An unknown speed is not an error: the call still returns 0 and the port stays at the 9600 set
  // by preset.
  EXPECT_EQ(tty_set_8n1(pty.p.slave, 33), 0);
  termios t = attrs(pty.p.slave);
  EXPECT_EQ(cfgetospeed(&t), B9600);
  EXPECT_EQ(cfgetispeed(&t), B9600);
}

TEST(TtyRawSetup, RawLineAndSpeedOnlyForBaudOptionNineToFifteen) {
  struct Case {
    std::uint8_t baud;
    SpeedCode want;
  };
  // Options 9 to 15 select the code of the same number, while 0, 8, 16 and 17 fall back to code
  // 14, which is 19200.
  constexpr Case cases[] = {{0, 14}, {8, 14}, {9, 9}, {13, 13}, {15, 15}, {16, 14}, {17, 14}};
  // opt_baud is a global, so it is put back after the loop. Only non-fatal checks sit in the loop,
  // so the restore is always reached.
  const std::uint8_t saved_baud = opt_baud;
  for (const Case& c : cases) {
    Pty pty;
    termios t = attrs(pty.p.slave);
    // The port starts cooked, with hardware flow control and without CLOCAL, so each check below
    // sees a bit the raw set-up had to change.
    t.c_lflag |= ICANON | ECHO | ISIG;
    t.c_oflag |= OPOST;
    t.c_cflag |= CRTSCTS;
    t.c_cflag &= ~CLOCAL;
    cfsetispeed(&t, B19200);
    cfsetospeed(&t, B19200);
    set_attrs(pty.p.slave, t);

    opt_baud = c.baud;
    EXPECT_EQ(tty_raw_setup(pty.p.slave), 0) << int(c.baud);
    t = attrs(pty.p.slave);
    EXPECT_EQ(cfgetospeed(&t), speed_of(c.want)) << int(c.baud);
    EXPECT_EQ(cfgetispeed(&t), speed_of(c.want)) << int(c.baud);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u) << int(c.baud);
    EXPECT_EQ(t.c_oflag & OPOST, 0u) << int(c.baud);
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t{CS8}) << int(c.baud);
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u) << int(c.baud);
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), tcflag_t{CLOCAL | CREAD}) << int(c.baud);
  }
  opt_baud = saved_baud;
}

struct ParamsCase {
  const char* what;
  SpeedCode code;
  tcflag_t cflag;
  tcflag_t iflag;
  tcflag_t lflag;
  // These are the expected decoded values: the line_format byte, and echo and xoff as 0 or 1.
  std::uint8_t line_format, echo, xoff;
};

// xoff_copy must equal xoff. The three 0xaa checks sample fields the decoder must not write.
void expect_params(const PortOptions& opts, const ParamsCase& c) {
  EXPECT_EQ(opts.speed, c.code) << c.what;
  EXPECT_EQ(opts.line_format, c.line_format) << c.what;
  EXPECT_EQ(opts.echo, c.echo) << c.what;
  EXPECT_EQ(opts.xoff, c.xoff) << c.what;
  EXPECT_EQ(opts.xoff_copy, c.xoff) << c.what;
  EXPECT_EQ(opts.pause, 0xaa) << c.what;  // other bytes left as they were
  EXPECT_EQ(opts.unused_16[0], 0xaa) << c.what;
  EXPECT_EQ(opts.unused_22[0], 0xaa) << c.what;
}

TEST(PortGetParams, DecodesSpeedFormatEchoAndXoff) {
  // Read together, the expected formats add 0x20 for two stop bits, 0x04, 0x08 or 0x0c for 7, 6 or
  // 5 data bits, and 0x02 or 0x03 for even or odd parity. PARODD without PARENB adds nothing, as
  // the 6N1 case shows: 0x08.
  const ParamsCase cases[] = {
      {"9600 7O1 echo off IXOFF on", 13, CS7 | PARENB | PARODD, IXOFF, 0, 0x07, 0, 1},
      {"19200 8N2", 14, CS8 | CSTOPB, 0, 0, 0x20, 0, 0},
      {"115200 5E2 echo on", 17, CS5 | PARENB | CSTOPB, 0, ECHO, 0x2e, 1, 0},
      {"300 6N1, odd selected without parity", 7, CS6 | PARODD, IXOFF, ECHO, 0x08, 1, 1},
      {"57600 8O1", 16, CS8 | PARENB | PARODD, 0, 0, 0x03, 0, 0},
      {"1200 7E1", 9, CS7 | PARENB, 0, 0, 0x06, 0, 0},
  };
  for (const ParamsCase& c : cases) {
    PortOptions opts{};
    // Filling with 0xaa after value-initialising means any byte the decoder leaves alone reads
    // 0xaa.
    std::memset(&opts, 0xaa, sizeof opts);
    termios_to_port_params(record(c.code, c.cflag, c.iflag, c.lflag), &opts);
    expect_params(opts, c);
  }
}

TEST(PortGetParams, ReadsAPort) {
  // What a pty holds: it always runs 8 bits without parity.
  const ParamsCase cases[] = {
      {"19200 8N2", 14, CS8 | CSTOPB, 0, 0, 0x20, 0, 0},
      {"9600 8N1 IXOFF", 13, CS8, IXOFF, 0, 0x00, 0, 1},
      {"115200 8N1 echo on", 17, CS8, 0, ECHO, 0x00, 1, 0},
  };
  for (const ParamsCase& c : cases) {
    Pty pty;
    // preset clears the size, parity and stop fields first, so the pty holds exactly the flags of
    // the case.
    preset(pty.p.slave, c.code, c.cflag, c.iflag, c.lflag);
    PortOptions opts{};
    std::memset(&opts, 0xaa, sizeof opts);
    // A result of 0 means the port's record was read and decoded.
    ASSERT_EQ(port_get_params(pty.p.slave, &opts), 0) << c.what;
    expect_params(opts, c);
  }
}

TEST(PortGetParams, NotATerminalLeavesTheRecordAlone) {
  int fds[2];
  // A pipe end stands for a descriptor that is not a terminal.
  ASSERT_EQ(pipe(fds), 0);
  PortOptions opts{};
  std::memset(&opts, 0x55, sizeof opts);
  // Such a descriptor gives 1, and the byte loop checks that not one byte of opts was written.
  EXPECT_EQ(port_get_params(fds[0], &opts), 1);
  for (std::size_t i = 0; i < sizeof opts; ++i)
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(&opts)[i], 0x55) << i;
  close(fds[0]);
  close(fds[1]);
}

// --- panel baud-rate guess --------------------------------------------

TEST(FpGuessBaud, AnsweringPanelStaysAt115200) {
  // The panel must answer within the guess's 8 ms window; a busy build machine
  // can miss it now and then, so a few tries are allowed.
  std::uint8_t got = 0;
  termios t{};
  // Up to five tries are made, stopping at the first non-zero answer; t keeps the record of the
  // last attempt.
  for (int attempt = 0; attempt < 5 && got == 0; ++attempt) {
    Pty pty;
    // Each attempt starts at 9600 with 7 bits and even parity, so the final checks show that the
    // guess itself set 115200, 8 bits and no parity.
    preset(pty.p.slave, 13, CS7 | PARENB);
    std::thread panel([&] {
      // The panel thread answers only after the query bytes reach the master; 10000 bounds how
      // long it waits for them.
      std::string seen = testsupport::read_until(pty.p.master, "\x1b[c", 10000);
      if (seen.find("\x1b[c") != std::string::npos) testsupport::write_all(pty.p.master, "\x1b[DR");
    });
    // The expected result, 'D', is the third byte of the reply.
    got = fp_guess_baud(pty.p.slave);
    // The thread is joined before the loop body ends, because it holds a reference to pty, whose
    // descriptors close at the end of the body.
    panel.join();
    t = attrs(pty.p.slave);
  }
  EXPECT_EQ(got, 'D');
  EXPECT_EQ(cfgetospeed(&t), B115200);
  EXPECT_EQ(cfgetispeed(&t), B115200);
  EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t{CS8});
  EXPECT_EQ(t.c_cflag & PARENB, 0u);
}

TEST(FpGuessBaud, SilentOrWrongReplyFallsBackTo38400) {
  // Silence, a reply cut short, and a reply without its leading escape byte all count as no
  // answer.
  for (std::string_view reply : {std::string_view{}, std::string_view{"\x1b[D"},
                                 std::string_view{"x[DR"}}) {
    Pty pty;
    preset(pty.p.slave, 13, CS7 | PARENB);
    std::thread panel([&] {
      std::string seen = testsupport::read_until(pty.p.master, "\x1b[c", 10000);
      // Each case checks that the query was still sent, even though no valid reply follows.
      EXPECT_NE(seen.find("\x1b[c"), std::string::npos);
      if (!reply.empty()) testsupport::write_all(pty.p.master, reply);
    });
    // A result of 0 means no panel answered, and the port is then left at 38400, 8 bits, no
    // parity.
    EXPECT_EQ(fp_guess_baud(pty.p.slave), 0);
    panel.join();
    termios t = attrs(pty.p.slave);
    EXPECT_EQ(cfgetospeed(&t), B38400);
    EXPECT_EQ(cfgetispeed(&t), B38400);
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t{CS8});
    EXPECT_EQ(t.c_cflag & PARENB, 0u);
  }
}

}  // namespace
