// Key reader, key wait and panel queries, driven through pipes and ptys.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "om/datamod.h"
#include "om/keys.h"
#include "om/options.h"
#include "om/os.h"
#include "test_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::ChildResult;

using testsupport::ms_since;
using testsupport::report;

// The flags a key-reading child starts with. The data module's fpApi is
// written explicitly every time: tests of one process share the module.
struct Modes {
  // Nonzero puts the reader in the single-byte mode of SingleByteMode, where bytes 0x80 to 0x87
  // are keys and escape sequences are not decoded.
  std::uint32_t fp_api = 0;
  std::uint32_t spi = 0;
};

// Runs in each child before its first key call, so the reader sees exactly these flags whatever an
// earlier test left in the shared module or in spi_mode.
void set_modes(const Modes& modes) {
  ASSERT_EQ(dm_attach(&dm_ptr), 0);
  dm_ptr->fpApi = modes.fp_api;
  spi_mode = modes.spi;
}

// What a child saw of one key_read.
struct KeyOutcome {
  // Each field stays -1 when the child's report is missing or stops early, so a dead or silent
  // child shows up as -1 in the comparisons.
  int code = -1;
  int esc = -1;
  int closed = -1;
  long ms = -1;
};

// sscanf fills fields in order and stops at the first mismatch, so "key 97 esc 0 closed 0 ms 3"
// gives 97, 0, 0 and 3, while a line cut after "esc 0" leaves closed and ms at -1.
KeyOutcome parse_outcome(const std::string& err) {
  KeyOutcome o;
  auto at = err.find("key ");
  if (at != std::string::npos)
    std::sscanf(err.c_str() + at, "key %d esc %d closed %d ms %ld", &o.code, &o.esc, &o.closed,
                &o.ms);
  return o;
}

void report_key(KeyCode code, Clock::time_point start) {
  // last_key_esc and key_input_closed are read right after the call, so they describe that call;
  // the format is the one parse_outcome reads.
  report("key %d esc %d closed %d ms %ld\n", code, last_key_esc, key_input_closed,
         ms_since(start));
}

// Feeds `parts` to a child's standard input through a pipe, each part only
// after the child has read everything before it, so that each part arrives
// in a read of its own. The child makes one key_read(ms).
KeyOutcome read_one_key(const std::vector<std::string_view>& parts, Modes modes,
                        std::int32_t ms = 20000) {
  int in[2], res[2];
  if (pipe(in) != 0 || pipe(res) != 0) return {};
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(res[1], 2);
    // Only fds 0 and 2 stay open in the child; closing its copy of in[1] leaves the parent as the
    // only writer.
    for (int fd : {in[0], in[1], res[0], res[1]}) close(fd);
    set_modes(modes);
    auto start = Clock::now();
    KeyCode code = key_read(ms);
    report_key(code, start);
    _exit(0);
  }
  // Dropping the parent's copy of the write end lets read_until see end of file if the child dies
  // without reporting.
  close(res[1]);
  // The parent keeps in[0] open so wait_drained can see the pipe empty; after the last part it
  // stops waiting.
  for (std::size_t i = 0; i < parts.size(); ++i) {
    testsupport::write_all(in[1], parts[i]);
    if (i + 1 == parts.size()) break;
    // Wait until the child has taken the bytes out of the pipe.
    testsupport::wait_drained(in[0], 20000);
  }
  std::string err = testsupport::read_until(res[0], "\n", 60000);
  int status = 0;
  waitpid(pid, &status, 0);
  for (int fd : {in[0], in[1], res[0]}) close(fd);
  return parse_outcome(err);
}

struct KeyCase {
  const char* what;
  std::vector<std::string_view> parts;
  int code;
  int esc;
};

// Each case runs in a fresh child forked from this process, so bytes or the escape flag left by
// one case cannot reach the next.
void expect_keys(const std::vector<KeyCase>& cases, Modes modes) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KeyOutcome o = read_one_key(c.parts, modes);
    EXPECT_EQ(o.code, c.code);
    EXPECT_EQ(o.esc, c.esc);
    EXPECT_EQ(o.closed, 0);
  }
}

// ESC ESC and ESC O S give KEY_ESC with the flag set; an unknown byte after ESC, ESC [ or ESC O
// gives 27 with the flag clear; with fp_api 0 the byte 0x84 comes back as itself.
TEST(KeyRead, EscapeSequencesInOneRead) {
  expect_keys(
      {
          {"up", {"\x1b[A"}, KEY_UP, 0},
          {"down", {"\x1b[B"}, KEY_DOWN, 0},
          {"right", {"\x1b[C"}, KEY_RIGHT, 0},
          {"left", {"\x1b[D"}, KEY_LEFT, 0},
          {"esc esc", {"\x1b\x1b"}, KEY_ESC, 1},
          {"esc O S", {"\x1bOS"}, KEY_ESC, 1},
          {"next", {"\x1bOP"}, KEY_NEXT, 0},
          {"yes", {"\x1bOQ"}, KEY_YES, 0},
          {"no", {"\x1bOR"}, KEY_NO, 0},
          {"aux on", {"\x1bOT"}, KEY_AUX_ON, 0},
          {"aux off", {"\x1bOU"}, KEY_AUX_OFF, 0},
          {"esc [ P U", {"\x1b[PU"}, 11, 0},
          {"esc x keeps esc's own code", {"\x1bx"}, 27, 0},
          {"unknown after esc [", {"\x1b[Z"}, 27, 0},
          {"unknown after esc O", {"\x1bOZ"}, 27, 0},
          {"digit", {"7"}, '7', 0},
          {"letter", {"a"}, 'a', 0},
          {"carriage return", {"\r"}, 13, 0},
          {"plus", {"+"}, '+', 0},
          {"panel byte in escape mode", {"\x84"}, 0x84, 0},
      },
      {});
}

// The same sequences cut across reads must decode as they do in one read, so the reader has to
// join bytes from separate reads into one key.
TEST(KeyRead, EscapeSequencesSplitOverReads) {
  expect_keys(
      {
          {"esc | [A", {"\x1b", "[A"}, KEY_UP, 0},
          {"esc [ | A", {"\x1b[", "A"}, KEY_UP, 0},
          {"esc | [ | A", {"\x1b", "[", "A"}, KEY_UP, 0},
          {"esc | esc", {"\x1b", "\x1b"}, KEY_ESC, 1},
          {"esc O | S", {"\x1bO", "S"}, KEY_ESC, 1},
          {"esc | O Q", {"\x1b", "OQ"}, KEY_YES, 0},
          // A later, shorter read must not be decoded with the earlier read's
          // leftover bytes behind it.
          {"esc [ | P | U", {"\x1b[", "P", "U"}, 11, 0},
          {"esc [ P | U", {"\x1b[P", "U"}, 11, 0},
      },
      {});
}

// With fp_api 1 the bytes 0x80 to 0x87 each give a key, 0x88 passes through, and ESC [ A yields
// only KEY_ESC with the flag set.
TEST(KeyRead, SingleByteMode) {
  expect_keys(
      {
          {"0x80", {"\x80"}, KEY_UP, 0},
          {"0x81", {"\x81"}, KEY_DOWN, 0},
          {"0x82", {"\x82"}, KEY_RIGHT, 0},
          {"0x83", {"\x83"}, KEY_LEFT, 0},
          {"0x84", {"\x84"}, KEY_NEXT, 0},
          {"0x85", {"\x85"}, KEY_YES, 0},
          {"0x86", {"\x86"}, KEY_NO, 0},
          {"0x87", {"\x87"}, KEY_ESC, 1},
          {"lone esc", {"\x1b"}, KEY_ESC, 1},
          {"q", {"q"}, 'q', 0},
          {"0x88 is its own byte", {"\x88"}, 0x88, 0},
          {"an escape sequence is not decoded", {"\x1b[A"}, KEY_ESC, 1},
      },
      {.fp_api = 1});
}

// With spi 1, F and f give 'a', + gives 'b', L and l give 'c' and - gives '+', while 'a' itself
// and the escape keys are unchanged.
TEST(KeyRead, SpiRemapAfterTheEscapeFlag) {
  expect_keys(
      {
          {"F", {"F"}, 'a', 0},
          {"f", {"f"}, 'a', 0},
          {"+", {"+"}, 'b', 0},
          {"L", {"L"}, 'c', 0},
          {"l", {"l"}, 'c', 0},
          {"-", {"-"}, '+', 0},
          {"a unchanged", {"a"}, 'a', 0},
          {"esc esc", {"\x1b\x1b"}, KEY_ESC, 1},
          {"up", {"\x1b[A"}, KEY_UP, 0},
      },
      {.spi = 1});
  expect_keys({{"single-byte 0x87", {"\x87"}, KEY_ESC, 1}}, {.fp_api = 1, .spi = 1});
}

// A lone ESC is not returned as a key: after the 300 ms limit the call gives KEY_NONE, and 250
// allows for timer slack.
TEST(KeyRead, LoneEscapeTimesOut) {
  KeyOutcome o = read_one_key({"\x1b"}, {}, 300);
  EXPECT_EQ(o.code, KEY_NONE);
  EXPECT_EQ(o.closed, 0);
  EXPECT_GE(o.ms, 250);
}

// With spi_mode 0 both maps are the identity over all 256 bytes; with 1, spi_key_label turns
// from[i] into to[i], so 'b' is labelled 'D' and '*' 'M'.
TEST(KeyRead, SpiKeyMapsAreIdentityWithoutSpi) {
  spi_mode = 0;
  for (int b = 0; b < 256; ++b) {
    auto byte = static_cast<std::uint8_t>(b);
    EXPECT_EQ(spi_key_label(byte), byte);
    EXPECT_EQ(spi_key_remap(byte), byte);
  }
  spi_mode = 1;
  constexpr std::string_view from = "AaBbCc+*";
  constexpr std::string_view to = "AADDHHUM";
  for (std::size_t i = 0; i < from.size(); ++i)
    EXPECT_EQ(spi_key_label(static_cast<std::uint8_t>(from[i])), to[i]) << from[i];
  EXPECT_EQ(spi_key_label('-'), '-');
  EXPECT_EQ(spi_key_label('1'), '1');
  spi_mode = 0;
}

TEST(KeyRead, EscapeFlagFollowsEveryKey) {
  ChildResult r = testsupport::run_child(
      [] {
        set_modes({});
        KeyCode first = key_read(5000);
        std::uint8_t after_first = last_key_esc;
        // Nothing is left after the single read, so this call times out at 300 ms and, per the
        // expected report, leaves last_key_esc at 1.
        KeyCode second = key_read(300);
        report("%d %d %d %d\n", first, after_first, second, last_key_esc);
      },
      "\x1b\x1b", 60000, true);
  // The two keys come in one read: the reader takes the whole read as one key.
  EXPECT_EQ(r.err, "5 1 255 1\n");

  // Keys written apart: ESC ESC, then 'a'.
  int in[2], res[2];
  // This half forks by hand so the parent can write 'a' only after the first report line, which
  // puts it in a read of its own and lets it clear the flag.
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(res), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(res[1], 2);
    for (int fd : {in[0], in[1], res[0], res[1]}) close(fd);
    set_modes({});
    KeyCode first = key_read(20000);
    report("%d %d\n", first, last_key_esc);
    KeyCode second = key_read(20000);
    report("%d %d\n", second, last_key_esc);
    _exit(0);
  }
  close(res[1]);
  testsupport::write_all(in[1], "\x1b\x1b");
  std::string got = testsupport::read_until(res[0], "\n", 60000);
  testsupport::write_all(in[1], "a");
  got += testsupport::read_until(res[0], "\n", 60000);
  waitpid(pid, nullptr, 0);
  for (int fd : {in[0], in[1], res[0]}) close(fd);
  EXPECT_EQ(got, "5 1\n97 0\n");
}

// The key wait in a child whose input stays silent.
KeyOutcome silent_key_wait(std::uint8_t continuous, OsTime t) {
  ChildResult r = testsupport::run_child(
      [continuous, t] {
        set_modes({});
        auto start = Clock::now();
        KeyCode code = key_wait(continuous, t);
        report_key(code, start);
      },
      {}, 120000, true);
  return parse_outcome(r.err);
}

// With continuous set the count in t is not used: 0x1e00 would be 7680 x 4 ms = 30.72 s, but the
// wait ends after about 512 ms; 480 allows for slack.
TEST(KeyWait, ContinuousModeWaits512Milliseconds) {
  KeyOutcome o = silent_key_wait(1, 0x80001e00u);
  EXPECT_EQ(o.code, KEY_TIMEOUT);
  EXPECT_GE(o.ms, 480);
  EXPECT_LT(o.ms, 20000);  // not the 30.72 s of the plain wait
}

TEST(KeyWait, PlainWaitCountsLow16BitsIn4Milliseconds) {
  // 0x100 in the low 16 bits is 256 x 4 ms = 1024 ms, checked against 1000 for slack.
  KeyOutcome o = silent_key_wait(0, 0x80000100u);  // 256 x 4 ms
  EXPECT_EQ(o.code, KEY_TIMEOUT);
  EXPECT_GE(o.ms, 1000);
  // Bit 16 is not part of the count: 0x10040 would be over four minutes.
  o = silent_key_wait(0, 0x80010040u);
  EXPECT_EQ(o.code, KEY_TIMEOUT);
  EXPECT_GE(o.ms, 240);
  EXPECT_LT(o.ms, 60000);
}

// KEY_NEXT from ESC O P ends a wait whose count would run 30.72 s, long before the 20000 ms bound.
TEST(KeyWait, KeyArrivingEndsTheWait) {
  ChildResult r = testsupport::run_child(
      [] {
        set_modes({});
        auto start = Clock::now();
        report_key(key_wait(0, 0x80001e00u), start);
      },
      "\x1bOP", 60000, true);
  KeyOutcome o = parse_outcome(r.err);
  EXPECT_EQ(o.code, KEY_NEXT);
  EXPECT_LT(o.ms, 20000);
}

TEST(KeyInput, EndOfInputIsFlagged) {
  // A pipe at end of file after one key.
  ChildResult r = testsupport::run_child(
      [] {
        set_modes({});
        auto start = Clock::now();
        report_key(key_read(-1), start);
        // The pipe is at end of file now, so this unlimited read returns KEY_NONE with
        // key_input_closed set instead of blocking.
        report_key(key_read(-1), start);
        // Once input is closed, the wait returns KEY_TIMEOUT at once and the closed flag stays 1.
        report_key(key_wait(0, 0x80001e00u), start);
      },
      "a");
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.err.substr(0, r.err.find(" ms")), "key 97 esc 0 closed 0");
  auto second = r.err.substr(r.err.find('\n') + 1);
  KeyOutcome o = parse_outcome(second);
  EXPECT_EQ(o.code, KEY_NONE);
  EXPECT_EQ(o.closed, 1);
  o = parse_outcome(second.substr(second.find('\n') + 1));
  EXPECT_EQ(o.code, KEY_TIMEOUT);
  EXPECT_EQ(o.closed, 1);
  EXPECT_LT(o.ms, 20000);  // returned at once, not after 30.72 s

  // A pty whose far side has gone.
  testsupport::PtyPair pty = testsupport::open_pty(true);
  ASSERT_GE(pty.slave, 0);
  // With the master closed, the child's unlimited read on the slave must end with the closed flag
  // set rather than wait forever.
  close(pty.master);
  pty.master = -1;
  int slave = pty.slave;
  r = testsupport::run_child([slave] {
    dup2(slave, 0);
    set_modes({});
    auto start = Clock::now();
    report_key(key_read(-1), start);
  });
  testsupport::close_pty(pty);
  o = parse_outcome(r.err);
  EXPECT_EQ(o.code, KEY_NONE);
  EXPECT_EQ(o.closed, 1);
}

volatile sig_atomic_t child_signals = 0;
// Spelled as x = x + 1 because ++ on a volatile object is deprecated since C++20.
void count_child_signal(int) { child_signals = child_signals + 1; }

// Both parts use a 1024 ms wait (0x100 x 4 ms) and require at least 1000 ms, so interruptions must
// not end the wait early.
TEST(KeyWait, SignalsDoNotShortenTheWait) {
  // The library's alarm, repeating every 51 ms through a 1.024 s wait.
  KeyOutcome o = parse_outcome(testsupport::run_child(
                                   [] {
                                     set_modes({});
                                     os_intercept(alarm_handler);
                                     std::uint32_t id = 0;
                                     os_alarm_set(&id, 0, 0x8000000du);
                                     auto start = Clock::now();
                                     KeyCode code = key_wait(0, 0x80000100u);
                                     os_alarm_delete(id);
                                     report_key(code, start);
                                   },
                                   {}, 120000, true)
                                   .err);
  EXPECT_EQ(o.code, KEY_TIMEOUT);
  EXPECT_GE(o.ms, 1000);

  // A child ending, with a SIGCHLD handler that does not restart calls.
  ChildResult r = testsupport::run_child(
      [] {
        set_modes({});
        // Value-initialising leaves sa_flags 0, without SA_RESTART, so the signal interrupts
        // blocking calls with EINTR.
        struct sigaction action {};
        action.sa_handler = count_child_signal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGCHLD, &action, nullptr);
        auto start = Clock::now();
        // The grandchild exits after 100 ms, so SIGCHLD reaches this child in the middle of its
        // 1024 ms wait.
        if (fork() == 0) {
          usleep(100000);
          _exit(0);
        }
        KeyCode code = key_wait(0, 0x80000100u);
        report_key(code, start);
        report("signals %d\n", static_cast<int>(child_signals));
      },
      {}, 120000, true);
  o = parse_outcome(r.err);
  EXPECT_EQ(o.code, KEY_TIMEOUT);
  EXPECT_GE(o.ms, 1000);
  EXPECT_NE(r.err.find("signals 1"), std::string::npos) << r.err;
}

// key_read(-1) has no limit, so each alarm that interrupts it must lead back into the wait; the
// key written after 300 ms is the one returned.
TEST(KeyRead, UnlimitedWaitSurvivesAlarms) {
  ChildResult r = testsupport::run_child_on_pty(
      [] {
        set_modes({});
        os_intercept(alarm_handler);
        std::uint32_t id = 0;
        os_alarm_set(&id, 0, 0x8000000du);
        if (write(1, "ready", 5) < 0) _exit(3);
        auto start = Clock::now();
        KeyCode code = key_read(-1);
        os_alarm_delete(id);
        report_key(code, start);
      },
      [](int master) {
        testsupport::read_until(master, "ready", 60000);
        usleep(300000);  // let several alarms interrupt the wait
        testsupport::write_all(master, "k");
      });
  KeyOutcome o = parse_outcome(r.err);
  EXPECT_EQ(o.code, 'k');
  EXPECT_GE(o.ms, 250);
}

// ---- Panel queries: the child asks on its pty, the test answers as the panel.

struct QueryCase {
  const char* what;
  std::string_view reply;   // empty: the panel stays silent
  std::string_view expect;  // what the child reports
  bool gives_up = false;    // the query ends on its half-second alarm
};

// Each query child reports "<its values>|<milliseconds>\n".
void expect_queries(void (*query)(), std::string_view request,
                    const std::vector<QueryCase>& cases) {
  // Each case gets its own pty child; the parent reads until it has seen the request, then plays
  // the panel's reply or stays silent.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string seen;
    ChildResult r = testsupport::run_child_on_pty(
        [query] {
          os_intercept(alarm_handler);
          query();
        },
        [&](int master) {
          seen = testsupport::read_until(master, request, 60000);
          if (!c.reply.empty()) testsupport::write_all(master, c.reply);
        });
    EXPECT_EQ(seen, request);
    EXPECT_TRUE(r.exited);
    auto bar = r.err.find('|');
    ASSERT_NE(bar, std::string::npos) << r.err;
    EXPECT_EQ(r.err.substr(0, bar), c.expect);
    if (c.gives_up) {
      EXPECT_GE(std::atol(r.err.c_str() + bar + 1), 450);
    }
  }
}

void status_query() {
  // Starting every byte at 1 shows which ones the query writes; no case below reports a 1, so it
  // writes all six, 0 where parsing stopped.
  std::array<std::uint8_t, 6> out{1, 1, 1, 1, 1, 1};
  auto start = Clock::now();
  int ok = fp_query_status(out.data());
  report("%d %d %d %d %d %d %d|%ld\n", ok, out[0], out[1], out[2], out[3], out[4], out[5],
         ms_since(start));
}

// The reply is ESC [, four h/l letters, a number up to 63 and a last h/l, separated by ';' and
// closed by R; h and l report as 104 and 108, and a three-digit number keeps 12 and fails.
TEST(PanelQuery, Status) {
  expect_queries(
      status_query, "\x1b[Bn",
      {
          {"good", "\x1b[h;l;h;l;25;hR", "1 104 108 104 108 25 104"},
          {"one digit, aux off", "\x1b[l;l;l;l;7;lR", "1 108 108 108 108 7 108"},
          {"63 is the largest", "\x1b[h;h;h;h;63;hR", "1 104 104 104 104 63 104"},
          {"64 is too large", "\x1b[h;l;h;l;64;hR", "0 104 108 104 108 64 0"},
          {"three digits", "\x1b[h;l;h;l;123;hR", "0 104 108 104 108 12 0"},
          {"no digit", "\x1b[h;l;h;l;;hR", "0 104 108 104 108 0 0"},
          {"letter other than h or l", "\x1b[h;x;h;l;25;hR", "0 104 0 0 0 0 0"},
          {"no ESC first", "[h;l;h;l;25;hR", "0 0 0 0 0 0 0"},
          {"something else than R at the end", "\x1b[h;l;h;l;25;hX", "0 104 108 104 108 25 104"},
          {"aux field missing, panel stops", "\x1b[h;l;h;l;25;", "0 104 108 104 108 25 0", true},
          {"silent panel", "", "0 0 0 0 0 0 0", true},
      });
}

void cursor_query() {
  std::uint8_t column = 99, row = 99;
  auto start = Clock::now();
  int ok = fp_query_cursor(&column, &row);
  report("%d %d %d|%ld\n", ok, column, row, ms_since(start));
}

TEST(PanelQuery, Cursor) {
  // The reply is ESC [ row ; column R, reported as column then row, so ESC [ 8 ; 40 R gives 1 40
  // 8; rows past 8 or columns past 40 fail with ok 0.
  expect_queries(cursor_query, "\x1b[6n",
                 {
                     {"bottom right", "\x1b[8;40R", "1 40 8"},
                     {"top left", "\x1b[1;1R", "1 1 1"},
                     {"row 9", "\x1b[9;1R", "0 0 0"},
                     {"row 0", "\x1b[0;1R", "0 0 0"},
                     {"two-digit row", "\x1b[12;1R", "0 0 1"},
                     {"column 41", "\x1b[8;41R", "0 41 8"},
                     {"column 0", "\x1b[8;0R", "0 0 8"},
                     {"three-digit column", "\x1b[8;123R", "0 12 8"},
                     {"no column", "\x1b[8;R", "0 0 8"},
                     {"no R", "\x1b[8;4", "0 4 8", true},
                     {"silent panel", "", "0 0 0", true},
                 });
}

void a_query() {
  auto start = Clock::now();
  // The answer char is printed as a number: h gives 104, l gives 108, anything else or no closing
  // R gives 0.
  char x = fp_query_a();
  report("%d|%ld\n", x, ms_since(start));
}

TEST(PanelQuery, A) {
  expect_queries(a_query, "\x1b[An",
                 {
                     {"h", "\x1b[hR", "104"},
                     {"l", "\x1b[lR", "108"},
                     {"other letter", "\x1b[xR", "0"},
                     {"no R", "\x1b[hX", "0"},
                     {"silent panel", "", "0", true},
                 });
}

void type_query() { report("%d|0\n", fp_query_type()); }

// Only the third byte of the reply matters: ESC [ D 0 c gives 68 and ESC [ N gives 78, while a
// two-byte reply gives 0.
TEST(PanelQuery, TypeIsTheThirdByte) {
  expect_queries(type_query, "\x1b[c",
                 {
                     {"type D", "\x1b[D0c", "68"},
                     {"type N", "\x1b[N", "78"},
                     {"short reply", "\x1b[", "0"},
                     // Without an answer the read takes the next key press.
                     {"a key instead", "k", "0"},
                 });
}

}  // namespace
