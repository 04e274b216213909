// The board's clock devices as a program sees them: the RTC's read on
// /dev/misc/rtc, the TOD device's requests on /dev/tod (by value, that path
// only), the line-sync counts and the hwclock stub.
#include <fcntl.h>
#include <linux/rtc.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "board_client.h"
#include "board_test.h"

using namespace boardclient;
using boardtest::BoardTest;

namespace {

// The outcome of one RTC read: the ioctl's return value, its errno (0 when it succeeded) and the
// time it filled in.
struct Read {
  int result;
  int err;
  rtc_time tm;
};

// Opens /dev/misc/rtc afresh on each call, so each read sees the board's RTC as it stands after
// the last control request; a result of -2 carries the open's errno and sets a failed open apart
// from a failed RTC_RD_TIME, which gives -1.
Read rtc_read() {
  Read r{-1, 0, {}};
  int fd = open("/dev/misc/rtc", O_RDWR);
  if (fd < 0) return Read{-2, errno, {}};
  r.result = ioctl(fd, RTC_RD_TIME, &r.tm);
  r.err = r.result < 0 ? errno : 0;
  close(fd);
  return r;
}

// One /dev/tod request on a fresh descriptor of path; the argument by value.
struct TodResult {
  int result;
  int err;
};
// Hands arg to ioctl as the value itself, not as a pointer to it, since /dev/tod takes its
// requests by value; -2 again marks a failed open.
TodResult tod_ioctl(const char* path, std::uint32_t request, long arg) {
  int fd = open(path, O_RDWR);
  if (fd < 0) return TodResult{-2, errno};
  errno = 0;
  int r = ioctl(fd, static_cast<unsigned long>(request), arg);
  TodResult out{r, r < 0 ? errno : 0};
  close(fd);
  return out;
}

// Keeps only the board's request-log lines that name /dev/tod, so the TOD tests compare just that
// node's requests.
std::vector<std::string> tod_lines(Board& b) {
  std::vector<std::string> out;
  for (const std::string& l : board_requests(b))
    if (l.find("/dev/tod") != std::string::npos) out.push_back(l);
  return out;
}

// Runs the command through /bin/sh on a terminal from "/"; -1 when it did not start or did not
// exit normally, for example when a signal ended it.
int run_sh(const std::string& command) {
  Program p;
  if (!program_start(p, {"/bin/sh", "-c", command}, Console::terminal, "/")) return -1;
  ExitStatus s = program_wait(p);
  return s.exited ? s.code : -1;
}

// 2024-07-01T12:00:00 in struct tm terms: years count from 1900 (124), months from 0 (6 is July);
// that day is a Monday (wday 1) and day 182 counted from 0 (31+29+31+30+31+30 = 182 in the leap
// year).
TEST_F(BoardTest, RtcHoldsTheTimeItWasGivenAndRunsOn) {
  ASSERT_TRUE(board_rtc(board, "2024-07-01T12:00:00")) << board.error;
  Read r = rtc_read();
  ASSERT_EQ(r.result, 0) << r.err;
  EXPECT_EQ(r.tm.tm_year, 124);
  EXPECT_EQ(r.tm.tm_mon, 6);
  EXPECT_EQ(r.tm.tm_mday, 1);
  EXPECT_EQ(r.tm.tm_hour, 12);
  EXPECT_EQ(r.tm.tm_min, 0);
  EXPECT_LT(r.tm.tm_sec, 30);  // generous: only that it started at 12:00:00
  EXPECT_EQ(r.tm.tm_wday, 1);
  EXPECT_EQ(r.tm.tm_yday, 182);
  EXPECT_EQ(r.tm.tm_isdst, 0);
}

TEST_F(BoardTest, RtcErrorFailsTheReadAndNoFileRemovesTheNode) {
  // "error 5" makes every read fail with errno 5, which is EIO; "error 0" lets reads succeed
  // again.
  ASSERT_TRUE(board_rtc(board, "error 5")) << board.error;
  Read r = rtc_read();
  EXPECT_EQ(r.result, -1);
  EXPECT_EQ(r.err, EIO);
  ASSERT_TRUE(board_rtc(board, "error 0")) << board.error;
  EXPECT_EQ(rtc_read().result, 0);

  std::string reply;
  EXPECT_FALSE(board_request(board, "rtc noon", reply));
  EXPECT_FALSE(board_request(board, "rtc error 2", reply));  // ENOENT cannot reach a program
  // Neither refused request changed the RTC: the read still succeeds.
  EXPECT_EQ(rtc_read().result, 0);
}

TEST_F(BoardTest, HwclockStubSetsTheRtcOnlyWithW) {
  ASSERT_TRUE(board_rtc(board, "2024-07-01T12:00:00")) << board.error;
  ASSERT_EQ(run_sh("/sbin/hwclock -u -s"), 0);
  // The year still reads 124 after -s, so the stub left the RTC as it was.
  EXPECT_EQ(rtc_read().tm.tm_year, 124);  // -s only records

  ASSERT_EQ(run_sh("/sbin/hwclock -u -w"), 0);
  Read r = rtc_read();
  // Host time taken just after the read; the two are compared below.
  std::time_t now = std::time(nullptr);
  ASSERT_EQ(r.result, 0);
  // Only the date and time fields are copied; timegm reads them as UTC, matching -u, and the
  // others stay zero.
  std::tm rtc = {};
  rtc.tm_sec = r.tm.tm_sec;
  rtc.tm_min = r.tm.tm_min;
  rtc.tm_hour = r.tm.tm_hour;
  rtc.tm_mday = r.tm.tm_mday;
  rtc.tm_mon = r.tm.tm_mon;
  rtc.tm_year = r.tm.tm_year;
  // Within 2 seconds: -w wrote the host's current time into the RTC.
  EXPECT_LE(std::llabs(static_cast<long long>(timegm(&rtc) - now)), 2);

  // The board records each stub's command line, in the order they ran.
  std::vector<std::vector<std::string>> expected = {{"/sbin/hwclock", "-u", "-s"},
                                                    {"/sbin/hwclock", "-u", "-w"}};
  EXPECT_EQ(board_commands(board), expected);
}

TEST_F(BoardTest, TodRequestsByValue) {
  struct Step {
    const char* what;
    const char* control;  // a tod line first, or null
    std::uint32_t request;
    long arg;
    int result;
    int err;
  } steps[] = {
      {"default source", nullptr, 0x20005402, 0, 0, 0},
      {"default frequency", nullptr, 0x20005403, 0, 60, 0},
      {"set source", nullptr, 0x80045401, 2, 0, 0},
      {"source as set", nullptr, 0x20005402, 0, 2, 0},
      {"source from the board", "source 7", 0x20005402, 0, 7, 0},
      {"frequency from the board", "frequency 50", 0x20005403, 0, 50, 0},
      {"request tick", nullptr, 0x80045404, 25, 0, 0},
      {"cancel tick", nullptr, 0x20005405, 25, 0, 0},
      {"request on-change", nullptr, 0x80045406, 25, 0, 0},
      {"cancel on-change", nullptr, 0x20005407, 25, 0, 0},
      {"a failing request", "fail 0x20005402 5", 0x20005402, 0, -1, EIO},
      {"the others still work", nullptr, 0x20005403, 0, 50, 0},
  };
  // A step's control line, when it has one, reaches the board before its request; each request
  // uses a fresh descriptor, so a set source outlives the descriptor that set it.
  for (const Step& s : steps) {
    if (s.control) {
      ASSERT_TRUE(board_tod(board, s.control)) << s.what << ": " << board.error;
    }
    TodResult r = tod_ioctl("/dev/tod", s.request, s.arg);
    EXPECT_EQ(r.result, s.result) << s.what;
    EXPECT_EQ(r.err, s.err) << s.what;
  }
  // Only the steps that set or request something are logged, each with its argument; the reads of
  // source and frequency and the failing step leave no line.
  std::vector<std::string> expected = {
      "ioctl /dev/tod 0x80045401 2",  "ioctl /dev/tod 0x80045404 25", "ioctl /dev/tod 0x20005405 25",
      "ioctl /dev/tod 0x80045406 25", "ioctl /dev/tod 0x20005407 25",
  };
  EXPECT_EQ(tod_lines(board), expected);
}

TEST_F(BoardTest, TodRequestsOnOtherNodesAreNotServed) {
  // The same numbers on another node reach the real driver: a plain file has
  // none (ENOTTY; qemu-user refuses requests it does not know with ENOSYS).
  TodResult r = tod_ioctl("/dev/eeprom", 0x80045404, 25);
  EXPECT_EQ(r.result, -1);
  EXPECT_TRUE(r.err == ENOTTY || r.err == ENOSYS) << r.err;
  EXPECT_TRUE(tod_lines(board).empty());
  std::string reply;
  // The board refuses this tod fail line as well.
  EXPECT_FALSE(board_request(board, "tod fail 0x5402 5", reply));
}

TEST_F(BoardTest, LineSyncGivesTwoBigEndianCountsSixtyHertzApart) {
  int fd = open("/dev/linesync", O_RDONLY);
  ASSERT_GE(fd, 0);
  unsigned char b[4];
  ASSERT_EQ(read(fd, b, 4), 4);
  // Bytes assembled most significant first; the second count is 600 above the first.
  EXPECT_EQ((b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3], 1000);
  ASSERT_EQ(read(fd, b, 4), 4);
  EXPECT_EQ((b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3], 1600);
  close(fd);
}

}  // namespace
