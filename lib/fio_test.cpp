// The field-I/O link: check byte, SPI reply search, SPI requests that fail
// before or at the transfer, and the serial exchange against a scripted module
// on a pty.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/spi/spidev.h>
#include <sys/ioctl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <string_view>
#include <syslog.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "om/fio.h"
#include "om/options.h"
#include "test_support.h"

// The library's syslog records land here instead of the machine's log.
namespace {
// Collects each formatted record in call order; tests clear it before a case, and a forked child
// fills only its own copy, so a child's records reach the parent only through what the child
// prints.
std::vector<std::string> syslog_lines;
}
// Defining syslog with C linkage in the test binary replaces the C library's, so the library's
// calls land here; the priority is dropped and a record longer than 255 characters is cut, because
// vsnprintf keeps room for the terminating NUL.
extern "C" void syslog(int, const char* format, ...) {
  std::array<char, 256> line{};
  va_list args;
  va_start(args, format);
  vsnprintf(line.data(), line.size(), format, args);
  va_end(args);
  syslog_lines.emplace_back(line.data());
}

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

std::string as_string(const Bytes& b) { return std::string(b.begin(), b.end()); }

using testsupport::report;

// --- check byte --------------------------------------------------------------

TEST(XorSum, AppendsTheComplementOfTheXorAndChecksIt) {
  // Each case pairs data bytes with the expected check byte, the complement of their XOR:
  // 0x37^0x01^0x80^0x00 is 0xB6, whose complement is 0x49, and for no bytes the XOR is 0, giving
  // 0xFF.
  struct Case {
    Bytes bytes;
    std::uint8_t check;
  };
  const Case cases[] = {
      {{0x3C}, 0xC3},
      {{}, 0xFF},
      {{0x31, 0xFF}, 0x31},
      {{0x37, 0x01, 0x80, 0x00}, 0x49},
  };
  for (const Case& c : cases) {
    Bytes buf = c.bytes;
    // A slot for the check byte, because xor_sum_append writes it at index size instead of growing
    // the buffer; a 0x55 left there would fail the next expectation.
    buf.push_back(0x55);
    xor_sum_append(buf.data(), static_cast<std::uint16_t>(c.bytes.size()));
    EXPECT_EQ(buf.back(), c.check) << buf.size();
    // With the check byte in place, the XOR of the whole buffer is 0xFF, which xor_sum_check
    // reports as 0; any other value gives 1, as the flipped bit below shows.
    EXPECT_EQ(xor_sum_check(buf.data(), static_cast<std::uint16_t>(buf.size())), 0);
    buf.back() ^= 0x10;
    EXPECT_EQ(xor_sum_check(buf.data(), static_cast<std::uint16_t>(buf.size())), 1);
  }
}

TEST(XorSum, ModuleIdRequestChecksGood) {
  const std::array<std::uint8_t, 2> request{0x3C, 0xC3};
  EXPECT_EQ(xor_sum_check(request.data(), 2), 0);
}

// --- SPI reply search ----------------------------------------------------------

// A receive buffer holding `reply` (code and data) and its check byte at pos.
std::array<std::uint8_t, FIO_SPI_BUF> rx_with(std::size_t pos, Bytes reply, bool good_check = true) {
  std::array<std::uint8_t, FIO_SPI_BUF> rx{};
  reply.push_back(0);
  xor_sum_append(reply.data(), static_cast<std::uint16_t>(reply.size() - 1));
  if (!good_check) reply.back() ^= 0x01;
  // Bytes that would fall past the buffer are dropped, so a reply placed near the end arrives cut
  // short.
  for (std::size_t i = 0; i < reply.size() && pos + i < rx.size(); ++i) rx[pos + i] = reply[i];
  return rx;
}

// In these tests each reply code is its command byte with bit 7 set: '1' (0x31) is answered by
// 0xB1, and '<' (0x3C) by 0xBC.
TEST(SpiReplyUnpack, FindsTheFirstMarkerChecksAndRebuildsTheFrame) {
  const std::array<std::uint8_t, 3> req{0x14, 0x83, '1'};
  const Bytes status{0xB1, 0x80, 2, 3, 0, 0, 0, 0};  // code and 7 data bytes: L = 9
  struct Case {
    const char* what;
    std::array<std::uint8_t, FIO_SPI_BUF> rx;
    int result;
  };
  // The result stays 1 even though a good reply sits at 40, because the failed check at the first
  // marker ends the search.
  auto spurious = rx_with(40, status);
  spurious[10] = 0xB1;  // a stray marker ahead of the real reply is taken as the reply
  // A 9-byte reply that starts at 118 ends at index 126 and is found; one place later it is not.
  const Case cases[] = {
      {"right after the request", rx_with(3, status), 0},
      {"last place that fits", rx_with(118, status), 0},
      {"one place too late", rx_with(119, status), 1},
      {"at 120", rx_with(120, status), 1},
      {"bad check byte", rx_with(3, status, false), 1},
      {"no marker", rx_with(3, {0xB2, 0}), 1},
      {"stray marker first", spurious, 1},
  };
  for (const Case& c : cases) {
    std::array<std::uint8_t, 16> reply{};
    // The destination receives the two request header bytes plus the reply code and data, 10 bytes
    // here; the rest of the 16 must stay zero.
    EXPECT_EQ(spi_reply_unpack(req.data(), c.rx, 0xB1, 9, reply.data()), c.result) << c.what;
    if (c.result == 0) {
      // The rebuilt frame is request bytes 0 and 1, then the reply from its marker on, without its
      // check byte; the request's command byte is not copied.
      const std::array<std::uint8_t, 10> want{0x14, 0x83, 0xB1, 0x80, 2, 3, 0, 0, 0, 0};
      EXPECT_TRUE(std::equal(want.begin(), want.end(), reply.begin())) << c.what;
      EXPECT_EQ(reply[10], 0) << "the check byte is not copied";
    }
  }
}

// A 3-byte reply (code, type, check) placed at index 2 is still found, so the search starts no
// later than index 2.
TEST(SpiReplyUnpack, ModuleIdOfAT38) {
  const std::array<std::uint8_t, 3> req{0x14, 0x83, '<'};
  std::array<std::uint8_t, 8> reply{};
  ASSERT_EQ(spi_reply_unpack(req.data(), rx_with(2, {0xBC, 0xDB}), 0xBC, 3, reply.data()), 0);
  EXPECT_EQ(reply[0], 0x14);
  EXPECT_EQ(reply[1], 0x83);
  EXPECT_EQ(reply[2], 0xBC);
  EXPECT_EQ(reply[3], FIO_TYPE_T38);
}

// --- SPI requests on a node that is no spidev device ---------------------------

struct TempFile {
  std::string path;
  int fd = -1;
  TempFile() {
    std::array<char, 64> name{};
    std::snprintf(name.data(), name.size(), "/tmp/fio_test_XXXXXX");
    // mkstemp replaces the six X characters in place, then creates and opens the file; on failure
    // fd is -1, which each user asserts against.
    fd = mkstemp(name.data());
    path = name.data();
  }
  ~TempFile() {
    if (fd >= 0) close(fd);
    unlink(path.c_str());
  }
};

// The spidev ioctl fails on a regular file's descriptor, so every case returns 1; the table fixes
// which requests reach the transfer and how each one leaves fio_spi_ready.
TEST(SpiTransact, FailsBeforeOrAtTheTransfer) {
  struct Case {
    const char* what;
    std::uint8_t command;
    std::uint16_t req_len;
    std::uint32_t keep;
    std::uint8_t ready_before;
    bool transfer_tried;  // the failed transfer is logged
    std::uint8_t ready_after;
  };
  // Module id leaves the flag at 1 with keep 0 and at 0 with keep 1; commands '9' and '8' are
  // refused without a transfer and clear it; an unknown command, a 2-byte request and a 120-byte
  // one are turned away with the flag unchanged.
  const Case cases[] = {
      {"module id, set-up kept", '<', 3, 0, 0, true, 1},
      {"module id, probe's set-up not kept", '<', 3, 1, 0, true, 0},
      {"set outputs", '7', 35, 0, 1, true, 1},
      {"refused command forgets the set-up", '9', 4, 0, 1, false, 0},
      {"refused tracking", '8', 4, 0, 1, false, 0},
      {"unknown command", 'A', 3, 0, 1, false, 1},
      {"no command byte", '<', 2, 0, 1, false, 1},
      {"request too long for the buffers", '7', 120, 0, 1, false, 1},
  };
  TempFile file;
  ASSERT_GE(file.fd, 0);
  for (const Case& c : cases) {
    syslog_lines.clear();
    fio_spi_ready = c.ready_before;
    std::array<std::uint8_t, 128> req{};
    req[0] = FIO_ADDR_MODULE;
    req[1] = FIO_CONTROL;
    req[2] = c.command;
    std::array<std::uint8_t, 32> reply{};
    reply.fill(0xAA);
    EXPECT_EQ(spi_transact(req.data(), c.req_len, reply.data(), 4, c.keep, file.fd), 1) << c.what;
    EXPECT_EQ(fio_spi_ready, c.ready_after) << c.what;
    if (c.transfer_tried) {
      EXPECT_EQ(syslog_lines, std::vector<std::string>{"no spi dev 0"}) << c.what;
    } else {
      EXPECT_TRUE(syslog_lines.empty()) << c.what;
    }
    EXPECT_EQ(reply[0], 0xAA) << c.what << ": the reply is left alone";
  }
}

// --- serial exchange against a scripted module -----------------------------------

// Serves the master side of a pty in a child process (so that the test
// process stays single-threaded and may fork programs): records every write of
// the program and answers the n-th with answers[n] (nothing when empty or past
// the end). When stopped, the child hands back what it received.
struct ScriptedModule {
  testsupport::PtyPair pty;
  std::vector<std::optional<std::string>> answers;
  std::vector<std::string> received;  // once finished
  pid_t pid = -1;
  int stop_fd = -1;
  int report_fd = -1;

  explicit ScriptedModule(std::vector<std::optional<std::string>> script)
      : pty(testsupport::open_pty(true)), answers(std::move(script)) {
    int stop[2], report[2];
    // On any failure the object keeps pid -1, so finish does nothing and received stays empty.
    if (pty.master < 0 || pipe(stop) != 0 || pipe(report) != 0) return;
    fflush(nullptr);
    pid = fork();
    if (pid == 0) {
      // The child keeps only the read end of the stop pipe and the write end of the report pipe,
      // so when the parent closes stop_fd the child sees end-of-file.
      close(stop[1]);
      close(report[0]);
      serve(stop[0], report[1]);
      _exit(0);
    }
    close(stop[0]);
    close(report[1]);
    stop_fd = stop[1];
    report_fd = report[0];
  }
  ~ScriptedModule() {
    finish();
    testsupport::close_pty(pty);
  }

  // Child: each chunk is reported as its length in 4 digits and its bytes.
  void serve(int stop, int report) {
    std::array<char, 512> buf{};
    std::string got;
    std::size_t index = 0;
    for (;;) {
      std::array<pollfd, 2> p{{{pty.master, POLLIN, 0}, {stop, POLLIN, 0}}};
      if (poll(p.data(), p.size(), -1) < 0) continue;
      // A stop takes precedence over pending pty data, so bytes not yet read when the stop comes
      // are never recorded.
      if (p[1].revents != 0) break;
      // Each read counts as one write of the program, so a write that arrives in two reads is
      // recorded twice and uses up two answers.
      ssize_t n = read(pty.master, buf.data(), buf.size());
      if (n <= 0) continue;
      std::array<char, 24> len{};
      std::snprintf(len.data(), len.size(), "%04zd", n);
      got += len.data();
      got.append(buf.data(), static_cast<std::size_t>(n));
      // Answers are indexed by read count, unanswered reads included, and each goes out right
      // after its read.
      if (index < answers.size() && answers[index]) testsupport::write_all(pty.master, *answers[index]);
      ++index;
    }
    testsupport::write_all(report, got);
  }

  // Stops serving; what was received can be read afterwards.
  void finish() {
    if (pid <= 0) return;
    close(stop_fd);
    std::string got = testsupport::read_until_quiet(report_fd, 60000, 60000);
    close(report_fd);
    waitpid(pid, nullptr, 0);
    pid = -1;
    // Walks the record: "0003" plus three bytes becomes one entry and moves at by 7, and fewer
    // than 4 remaining bytes end the walk.
    for (std::size_t at = 0; at + 4 <= got.size();) {
      std::size_t n = std::stoul(got.substr(at, 4));
      received.push_back(got.substr(at + 4, n));
      at += 4 + n;
    }
  }
};

const std::string id_request = as_string({0x14, 0x83, 0x3C});
// The module-id reply with code 0xBC, the code these tests ask for; the next frame differs only in
// code 0xBD and must count as wrong.
const std::string id_reply_t38 = as_string({0x14, 0x83, 0xBC, 0xDB});
const std::string id_reply_wrong = as_string({0x14, 0x83, 0xBD, 0xDB});

// Up to three attempts, each resending the request; the result is 0 once the right code arrives, 3
// when every attempt got a wrong code, and 2 when the last attempt got nothing usable. The
// millisecond column is a lower bound, and silent attempts account for most of it.
TEST(SerialTransact, AttemptsAndResults) {
  struct Case {
    const char* what;
    std::vector<std::optional<std::string>> script;
    int result;
    std::size_t writes;
    long at_least_ms;
  };
  const std::optional<std::string> silent;
  const Case cases[] = {
      {"answered at once", {id_reply_t38}, 0, 1, 10},
      {"answered on the third attempt", {silent, silent, id_reply_t38}, 0, 3, 1000},
      {"wrong reply code three times", {id_reply_wrong, id_reply_wrong, id_reply_wrong}, 3, 3, 30},
      {"wrong, then right", {id_reply_wrong, id_reply_t38}, 0, 2, 20},
      {"silent after a wrong code", {id_reply_wrong, id_reply_wrong, silent}, 2, 3, 500},
      {"reply cut before its code", {as_string({0x14, 0x83}), silent, silent}, 2, 3, 1000},
      {"shorter reply than asked is taken", {as_string({0x14, 0x83, 0xBC})}, 0, 1, 10},
  };
  opt_terminal = 1;
  for (const Case& c : cases) {
    ScriptedModule module(c.script);
    ASSERT_GE(module.pty.slave, 0);
    std::array<std::uint8_t, 32> reply{};
    auto start = Clock::now();
    int result = serial_transact(reinterpret_cast<const std::uint8_t*>(id_request.data()), 3,
                                 reply.data(), 4, 0xBC, module.pty.slave);
    long ms = testsupport::ms_since(start);
    module.finish();
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(module.received, std::vector<std::string>(c.writes, id_request)) << c.what;
    EXPECT_GE(ms, c.at_least_ms) << c.what;
  }
}

TEST(SerialTransact, ReplyTakesNoMoreThanAskedFor) {
  opt_terminal = 1;
  ScriptedModule module({as_string({0x14, 0x83, 0xB4, 1, 2, 3, 4, 5, 6})});
  std::array<std::uint8_t, 16> reply{};
  const std::array<std::uint8_t, 3> req{0x14, 0x83, '4'};
  ASSERT_EQ(serial_transact(req.data(), 3, reply.data(), 5, 0xB4, module.pty.slave), 0);
  module.finish();
  // Indices 0 to 4 hold 0x14, 0x83, 0xB4, 1, 2, so index 4 reads 2.
  EXPECT_EQ(reply[4], 2);
  EXPECT_EQ(reply[5], 0) << "one read of at most the reply length";
}

TEST(SerialTransact, ShowsProgressOnRowEight) {
  ScriptedModule module({id_reply_t38});
  int slave = module.pty.slave;
  // Runs in a child because panel mode writes screen bytes to standard output, which run_child
  // captures.
  auto child = testsupport::run_child([slave] {
    opt_terminal = 0;
    std::array<std::uint8_t, 8> reply{};
    report("result %d", serial_transact(reinterpret_cast<const std::uint8_t*>(id_request.data()), 3,
                                        reply.data(), 4, 0xBC, slave));
  });
  module.finish();
  EXPECT_EQ(child.err, "result 0");
  // "Receiving..." is padded with three spaces to the 15 characters of "Transmitting...", so it
  // fully covers the earlier text.
  EXPECT_EQ(child.out, testsupport::status_row_bytes("Transmitting...") + testsupport::status_row_bytes("Receiving...   "));
}

TEST(SerialTransact, WriteErrorEndsAtOnce) {
  struct Case {
    std::uint8_t terminal;
    std::string out;
  };
  const Case cases[] = {
      {0, testsupport::status_row_bytes("Transmitting...") +
              testsupport::status_row_bytes("Fail: Writing data, Error: 9")},
      {1, "Fail: Writing data, Error: 9\n"},
  };
  for (const Case& c : cases) {
    auto child = testsupport::run_child([&c] {
      opt_terminal = c.terminal;
      std::array<std::uint8_t, 8> reply{};
      // Closing the descriptor straight away leaves a number known to be closed, so the write
      // fails with EBADF, which is 9 on Linux.
      int bad = open("/dev/null", O_RDONLY);
      close(bad);
      int result = serial_transact(reinterpret_cast<const std::uint8_t*>(id_request.data()), 3,
                                   reply.data(), 4, 0xBC, bad);
      report("result %d\n", result);
    });
    EXPECT_EQ(child.out, c.out);
    EXPECT_NE(child.err.find("result 1\n"), std::string::npos) << child.err;
  }
}

// --- link_transact's failure policy --------------------------------------------------

TEST(LinkTransact, SpiFirstFailureReturnsTheNextEndsTheProgram) {
  // On SPI the first failure returns 1 and the second ends the process; the exit code is 1 only in
  // continuous mode with two escape bytes fed to the child's input.
  struct Case {
    std::uint8_t continuous;
    std::string keys;
    int exit_code;
  };
  const Case cases[] = {
      {0, "", 0},
      {0, "\x1b\x1b", 0},
      {1, "", 0},
      {1, "\x1b\x1b", 1},
  };
  TempFile file;
  ASSERT_GE(file.fd, 0);
  for (const Case& c : cases) {
    auto child = testsupport::run_child(
        [&c, &file] {
          spi_mode = 1;
          opt_terminal = 1;
          opt_continuous = c.continuous;
          std::array<std::uint8_t, 8> req{0x14, 0x83, '<'};
          std::array<std::uint8_t, 8> reply{};
          report("first %d;", link_transact(req.data(), 3, reply.data(), 4, 0xBC, file.fd));
          report("second %d;", link_transact(req.data(), 3, reply.data(), 4, 0xBC, file.fd));
        },
        c.keys);
    EXPECT_TRUE(child.exited);
    EXPECT_EQ(child.code, c.exit_code) << int{c.continuous} << " " << c.keys.size();
    EXPECT_EQ(child.err, "first 1;");
  }
}

TEST(LinkTransact, SerialFailureEndsTheProgramSuccessReturns) {
  struct Case {
    std::string reply;
    std::uint8_t continuous;
    std::string keys;
    std::string err;
    int exit_code;
  };
  // Only a good reply lets link_transact return; a wrong one ends the process at the first
  // failure, with exit code 1 only for continuous mode with two escape bytes.
  const Case cases[] = {
      {id_reply_t38, 1, "\x1b\x1b", "result 0;", 0},
      {id_reply_wrong, 0, "\x1b\x1b", "", 0},
      {id_reply_wrong, 1, "\x1b\x1b", "", 1},
      {id_reply_wrong, 1, "x", "", 0},
  };
  for (const Case& c : cases) {
    ScriptedModule module({c.reply, c.reply, c.reply});
    int slave = module.pty.slave;
    auto child = testsupport::run_child(
        [&c, slave] {
          spi_mode = 0;
          opt_terminal = 1;
          opt_continuous = c.continuous;
          std::array<std::uint8_t, 8> req{0x14, 0x83, '<'};
          std::array<std::uint8_t, 8> reply{};
          report("result %d;", link_transact(req.data(), 3, reply.data(), 4, 0xBC, slave));
        },
        c.keys);
    module.finish();
    EXPECT_TRUE(child.exited);
    EXPECT_EQ(child.code, c.exit_code);
    EXPECT_EQ(child.err, c.err);
  }
}

TEST(FioLinkFailureText, NamesTheCauseAndTheDevice) {
  struct Case {
    FioLinkFailure failure;
    const char* device;
    std::size_t room;
    std::string text;
  };
  // The return value is the length of the text written; a room of 11 holds 10 characters plus the
  // NUL, and write_error and none write no text.
  const Case cases[] = {
      {{FioLinkFault::no_reply, 0}, "/dev/sp5s", 64, "Fail: No reply from /dev/sp5s"},
      {{FioLinkFault::wrong_reply, 0}, "/dev/manufacturer", 64, "Fail: Wrong reply from /dev/manufacturer"},
      {{FioLinkFault::spi_transfer, 5}, "/dev/manufacturer", 64, "Fail: SPI transfer /dev/manufacturer: 5"},
      {{FioLinkFault::refused, 0}, "/dev/manufacturer", 64, "Fail: Request refused on /dev/manufacturer"},
      {{FioLinkFault::write_error, 9}, "/dev/sp5s", 64, ""},
      {{FioLinkFault::none, 0}, "/dev/sp5s", 64, ""},
      {{FioLinkFault::no_reply, 0}, "/dev/sp5s", 11, "Fail: No r"},
  };
  for (const Case& c : cases) {
    // Prefilled with 'x', so the comparison matches only if a NUL follows the text.
    std::vector<char> out(c.room, 'x');
    EXPECT_EQ(fio_link_failure_text(c.failure, c.device, out), c.text.size()) << c.text;
    EXPECT_EQ(std::string(out.data()), c.text);
  }
}

// The child's log as it exits, on standard error after what it reported.
void report_log_at_exit() {
  // Registered with atexit in the child, so the log records come after everything reported once
  // the process ends through exit.
  for (const std::string& line : syslog_lines) report("log %s;", line.c_str());
}

// With no name set, the texts name /dev/sp5s in serial mode and /dev/manufacturer in SPI mode;
// each child must end with code 0 before reaching _exit(99).
TEST(LinkTransact, AFailureThatEndsTheProgramIsShownAndLoggedFirst) {
  TempFile file;  // a spidev transfer on a plain file fails
  ASSERT_GE(file.fd, 0);
  spi_ioc_transfer xfer{};
  // Asks the kernel which errno a spidev transfer on a plain file gets, so the expected text
  // follows the platform.
  const int spi_error = ioctl(file.fd, SPI_IOC_MESSAGE(1), &xfer) < 0 ? errno : 0;
  const std::string spi_text = "Fail: SPI transfer /dev/manufacturer: " + std::to_string(spi_error);
  struct Case {
    const char* what;
    std::uint32_t spi;
    std::uint8_t terminal;
    const char* device;  // fio_link_name, when given
    std::vector<std::optional<std::string>> script;
    std::string out, err;
  };
  const std::optional<std::string> silent;
  const Case cases[] = {
      {"silent, terminal", 0, 1, nullptr, {silent, silent, silent},
       "Fail: No reply from /dev/sp5s\n", "log Fail: No reply from /dev/sp5s;"},
      {"wrong code, panel", 0, 0, "/dev/sp5sa", {id_reply_wrong, id_reply_wrong, id_reply_wrong},
       testsupport::status_row_bytes("Fail: Wrong reply from /dev/sp5sa"), "log Fail: Wrong reply from /dev/sp5sa;"},
      {"write error, terminal", 0, 1, nullptr, {},
       "Fail: Writing data, Error: 9\n",
       "Bad file descriptor: Bad file descriptor\nlog Fail: Writing data, Error: 9;"},
      {"SPI transfer, second failure", 1, 1, nullptr, {}, spi_text + "\n",
       "first 1;log no spi dev 0;log no spi dev 0;log " + spi_text + ";"},
  };
  for (const Case& c : cases) {
    std::optional<ScriptedModule> module;
    int fd = file.fd;
    // Serial cases with a script use the scripted pty, serial cases without one get descriptor -1,
    // and the SPI case keeps the temporary file.
    if (c.spi == 0 && !c.script.empty()) {
      module.emplace(c.script);
      fd = module->pty.slave;
    } else if (c.spi == 0) {
      fd = -1;  // the write fails (EBADF)
    }
    auto child = testsupport::run_child([&c, fd] {
      std::atexit(report_log_at_exit);
      spi_mode = c.spi;
      opt_terminal = c.terminal;
      if (c.device != nullptr) fio_link_name(c.device);
      std::array<std::uint8_t, 8> req{0x14, 0x83, '<'};
      std::array<std::uint8_t, 8> reply{};
      report("first %d;", link_transact(req.data(), 3, reply.data(), 4, 0xBC, fd));
      // A serial failure already ended the process in the first call; on SPI the first failure
      // returned, and this second one ends the process.
      link_transact(req.data(), 3, reply.data(), 4, 0xBC, fd);
      _exit(99);
    });
    if (module) module->finish();
    EXPECT_TRUE(child.exited) << c.what;
    EXPECT_EQ(child.code, 0) << c.what;
    // Serial progress texts come first on the panel.
    EXPECT_TRUE(child.out.ends_with(c.out)) << c.what << ": " << child.out;
    // The first match must be the suffix itself, so the text was shown exactly once.
    EXPECT_EQ(child.out.find(c.out), child.out.size() - c.out.size()) << c.what << ": shown once";
    EXPECT_EQ(child.err, c.err) << c.what;
  }
}

// --- the shell's probe ------------------------------------------------------------------

TEST(SpiDetect, NoFieldIoPortMeansMinusOne) {
  // Skipped where the port exists, since spi_detect would then talk to the real port.
  if (access("/dev/sp5s", F_OK) == 0) GTEST_SKIP() << "this machine has a /dev/sp5s";
  opt_terminal = 1;
  EXPECT_EQ(spi_detect(), -1);
}

}  // namespace
