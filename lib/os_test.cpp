// OS-service layer: sleeps and alarms, reads, file creation, child status.
#include "om/os.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::run_child;
using testsupport::TempDir;

using testsupport::ms_since;

// --- sleeps ---------------------------------------------------------------

struct SleepCase {
  OsTime t;
  long at_least_ms;  // loose lower bound of the duration
};

void PrintTo(const SleepCase& c, std::ostream* os) { *os << std::hex << "0x" << c.t; }

class OsSleepTable : public testing::TestWithParam<SleepCase> {};

TEST_P(OsSleepTable, SleepsAtLeastTheDuration) {
  OsTime t = GetParam().t;
  auto start = Clock::now();
  EXPECT_EQ(os_sleep(&t), 0);
  EXPECT_GE(ms_since(start), GetParam().at_least_ms);
}

INSTANTIATE_TEST_SUITE_P(
    Values, OsSleepTable,
    testing::Values(SleepCase{0x80000080u, 495},   // half a second
                    SleepCase{0x800000ffu, 990},   // 255/256 s: the largest fraction
                    SleepCase{0x80000100u, 995},   // exactly one second
                    SleepCase{9u, 34}));           // bit 31 clear: still 1/256 s units

TEST(OsSleepZero, DoesNotSleep) {
  // Bit 31 alone is the unit mark, not a duration: a value that kept it would
  // sleep for months.
  OsTime t = 0x80000000u;
  auto start = Clock::now();
  EXPECT_EQ(os_sleep(&t), 0);
  EXPECT_LT(ms_since(start), 5000);
}

TEST(SleepMs, SleepsWholeSecondsAndTheirFraction) {
  // Lower bounds only: a loaded machine makes sleeps longer, never shorter.
  struct Case {
    std::uint32_t ms;
    long at_least_ms;
  };
  constexpr Case cases[] = {{10, 9}, {999, 900}, {1000, 900}, {1500, 1400}, {2250, 2150}};
  for (const Case& c : cases) {
    auto start = Clock::now();
    EXPECT_EQ(sleep_ms(c.ms), 0);
    EXPECT_GE(ms_since(start), c.at_least_ms) << c.ms << " ms";
  }
}

TEST(SleepMs, ASignalDoesNotCutItShort) {
  // The alarm's intercept does not restart the sleep; the rest is slept
  // after it, seconds included.
  auto child = run_child([] {
    os_intercept(alarm_handler);
    itimerval once{};
    once.it_value.tv_usec = 250000;  // one alarm, a quarter of a second in
    setitimer(ITIMER_REAL, &once, nullptr);
    auto start = Clock::now();
    sleep_ms(1200);
    long slept = ms_since(start);
    printf("%ld\n", slept);
  });
  ASSERT_TRUE(child.exited) << child.err;
  EXPECT_GE(std::atol(child.out.c_str()), 1100) << child.out;
}

// --- interval alarm and the EINTR read -----------------------------------------

TEST(OsAlarm, CutsAnIdleReadShortAndDeleteLeavesNothingPending) {
  auto child = run_child([] {
    os_intercept(alarm_handler);
    int fds[2];
    if (pipe(fds) != 0) _exit(90);
    std::uint32_t id = 0;
    os_alarm_set(&id, 0, 0x80000080u);
    auto start = Clock::now();
    std::array<char, 16> buf{};
    std::uint32_t count = buf.size();
    int r = os_read(fds[0], buf.data(), &count);
    long waited = ms_since(start);
    os_alarm_delete(id);

    itimerval left{};
    getitimer(ITIMER_REAL, &left);
    bool pending = left.it_value.tv_sec != 0 || left.it_value.tv_usec != 0 ||
                   left.it_interval.tv_sec != 0 || left.it_interval.tv_usec != 0;
    // With the repeating alarm still armed this poll would end early with EINTR.
    pollfd p{fds[0], POLLIN, 0};
    int polled = poll(&p, 1, 800);
    printf("r=%d count=%d id=%u waited=%ld pending=%d polled=%d\n", r,
           static_cast<int>(count), id, waited, pending ? 1 : 0, polled);
  });
  ASSERT_TRUE(child.exited) << child.err;
  int r = -1, count = 0, polled = -1, pending = -1;
  unsigned id = 0;
  long waited = 0;
  ASSERT_EQ(sscanf(child.out.c_str(), "r=%d count=%d id=%u waited=%ld pending=%d polled=%d", &r,
                   &count, &id, &waited, &pending, &polled),
            6)
      << child.out;
  EXPECT_EQ(r, EINTR);
  EXPECT_EQ(count, -1);
  EXPECT_EQ(id, 14u);
  EXPECT_GE(waited, 490);
  EXPECT_EQ(pending, 0);
  EXPECT_EQ(polled, 0);
}

TEST(OsAlarm, PeriodSetsFirstExpiryAndRepeat) {
  auto child = run_child([] {
    std::uint32_t id = 0;
    os_alarm_set(&id, 0, (60u << 8) | 0x80000000u | 0x40u);  // 60.25 s
    itimerval now{};
    getitimer(ITIMER_REAL, &now);
    os_alarm_delete(id);
    printf("%ld %ld\n", static_cast<long>(now.it_interval.tv_sec),
           static_cast<long>(now.it_interval.tv_usec));
    printf("%d\n", now.it_value.tv_sec >= 59 && now.it_value.tv_sec <= 60 ? 1 : 0);
  });
  ASSERT_TRUE(child.exited);
  EXPECT_EQ(child.out, "60 250000\n1\n");
}

// --- alarm_handler ----------------------------------------------------------------

struct HandlerCase {
  int signal_number;
  bool returns;
  int exit_code;  // when it does not return
};

void PrintTo(const HandlerCase& c, std::ostream* os) { *os << "signal " << c.signal_number; }

class AlarmHandlerTable : public testing::TestWithParam<HandlerCase> {};

TEST_P(AlarmHandlerTable, ReturnsForHangupAndAlarmEndsOtherwise) {
  int sig = GetParam().signal_number;
  auto child = run_child([sig] {
    alarm_handler(sig);
    printf("returned\n");
    fflush(stdout);
    _exit(77);
  });
  ASSERT_TRUE(child.exited);
  if (GetParam().returns) {
    EXPECT_EQ(child.out, "returned\n");
    EXPECT_EQ(child.code, 77);
  } else {
    EXPECT_EQ(child.out, "");
    EXPECT_EQ(child.code, GetParam().exit_code);
  }
}

INSTANTIATE_TEST_SUITE_P(Values, AlarmHandlerTable,
                         testing::Values(HandlerCase{1, true, 0}, HandlerCase{14, true, 0},
                                         HandlerCase{2, false, 2}, HandlerCase{15, false, 15},
                                         HandlerCase{258, false, 2}));

TEST(AlarmHandler, InstalledInterceptKeepsTheAlarmFromEndingTheProgram) {
  auto child = run_child([] {
    os_intercept(alarm_handler);
    raise(SIGALRM);
    printf("alive\n");
  });
  EXPECT_TRUE(child.exited);
  EXPECT_EQ(child.out, "alive\n");
}

// --- child status and exit -------------------------------------------------------

pid_t spawn(void (*body)()) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(99);
  }
  return pid;
}

TEST(OsWait, NoChildGivesZeroAtOnce) {
  int status = 55;
  EXPECT_EQ(os_wait(-1, &status), 0);
  EXPECT_EQ(status, 0);
}

struct WaitCase {
  const char* name;
  void (*body)();
  int status;
};

void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class OsWaitTable : public testing::TestWithParam<WaitCase> {};

TEST_P(OsWaitTable, StatusIsTheExitCodeOrZero) {
  pid_t pid = spawn(GetParam().body);
  ASSERT_GT(pid, 0);
  int status = -1;
  EXPECT_EQ(os_wait(pid, &status), 0);
  EXPECT_EQ(status, GetParam().status);
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1) << "child not reaped";
}

INSTANTIATE_TEST_SUITE_P(
    Values, OsWaitTable,
    testing::Values(WaitCase{"exit1", [] { _exit(1); }, 1},
                    WaitCase{"exit0", [] { _exit(0); }, 0},
                    WaitCase{"exit200", [] { _exit(200); }, 200},
                    WaitCase{"killed", [] { raise(SIGKILL); }, 0},
                    WaitCase{"terminated", [] { raise(SIGTERM); }, 0},
                    WaitCase{"os_exit256", [] { os_exit(256); }, 0},
                    WaitCase{"os_exit257", [] { os_exit(257); }, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// --- files -----------------------------------------------------------------------

TEST(OsCreate, EmptiesAnExistingFileAndSetsItsLengthSparse) {
  TempDir dir;
  std::string path = dir.file("block", "earlier contents that must go");
  ASSERT_EQ(testsupport::read_file(path), "earlier contents that must go");
  int fd = -1;
  ASSERT_EQ(os_create(path.c_str(), 0, &fd, 0, 131072), 0);
  ASSERT_GE(fd, 0);
  struct stat st {};
  ASSERT_EQ(fstat(fd, &st), 0);
  EXPECT_EQ(st.st_size, 131072);
  EXPECT_LT(st.st_blocks * 512, 131072) << "not sparse";
  std::int32_t size = 0;
  errno = 0;  // the call leaves errno as it was on success
  EXPECT_EQ(os_gs_size(fd, &size), 0);
  EXPECT_EQ(size, 131072);
  // The file opens for writing only; read its head through another descriptor.
  std::array<char, 32> head{};
  int rd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(rd, 0);
  ASSERT_EQ(read(rd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
  close(rd);
  EXPECT_EQ(head, (std::array<char, 32>{}));
  EXPECT_EQ(os_close(fd), 0);
}

TEST(OsCreate, FailurePrintsTheErrorTextTwice) {
  TempDir dir;
  std::string path = dir.file("missing/block");
  auto child = run_child([&] {
    int fd = 0;
    int r = os_create(path.c_str(), 0, &fd, 0, 16);
    printf("%d %d\n", r, fd);
  });
  ASSERT_TRUE(child.exited);
  EXPECT_EQ(child.out, std::to_string(ENOENT) + " -1\n");
  std::string text = strerror(ENOENT);
  EXPECT_EQ(child.err, text + ": " + text + "\n");
}

TEST(OsCreate, TruncateFailureClosesTheNewDescriptor) {
  TempDir dir;
  std::string path = dir.file("big");
  auto child = run_child([&] {
    // A size beyond the file-size limit: the file is created, the truncate fails.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) std::exit(3);
    int probe = dup(0);  // the lowest free descriptor before the call
    close(probe);
    int fd = 0;
    int r = os_create(path.c_str(), 0, &fd, 0, 1 << 20);
    int after = dup(0);
    printf("%d %d %d\n", r == EFBIG ? 1 : 0, fd, after == probe ? 1 : 0);
  });
  ASSERT_TRUE(child.exited);
  EXPECT_EQ(child.out, "1 -1 1\n") << "error, no descriptor, none left open";
}

TEST(PortSetRts, LineBitsThatCannotBeReadGiveTheErrorNumber) {
  // A pty has no modem lines: the read of the bits fails, so nothing may be
  // written back and the caller learns why.
  auto pty = testsupport::open_pty();
  EXPECT_EQ(port_set_rts(pty.slave, 1), ENOTTY);
  EXPECT_EQ(port_set_rts(pty.slave, 0), ENOTTY);
  EXPECT_EQ(port_set_rts(-1, 1), EBADF);
  testsupport::close_pty(pty);
}

TEST(OsOpen, MissingFileGivesErrnoAndNoDescriptor) {
  TempDir dir;
  int fd = 0;
  EXPECT_EQ(os_open(dir.file("none").c_str(), 0644, &fd), ENOENT);
  EXPECT_EQ(fd, -1);
  struct stat st {};
  EXPECT_NE(stat(dir.file("none").c_str(), &st), 0) << "os_open must not create";
}

TEST(OsRead, EndOfFileGivesZeroBytesAndNoError) {
  TempDir dir;
  std::string path = dir.file("three", "abc");
  int fd = -1;
  ASSERT_EQ(os_open(path.c_str(), 0, &fd), 0);
  std::array<char, 16> buf{};
  std::uint32_t count = buf.size();
  EXPECT_EQ(os_read(fd, buf.data(), &count), 0);
  EXPECT_EQ(count, 3u);
  count = buf.size();
  EXPECT_EQ(os_read(fd, buf.data(), &count), 0);
  EXPECT_EQ(count, 0u);
  os_close(fd);
}

TEST(OsRead, FailureLeavesMinusOneInTheCount) {
  std::array<char, 4> buf{};
  std::uint32_t count = buf.size();
  EXPECT_EQ(os_read(-1, buf.data(), &count), EBADF);
  EXPECT_EQ(count, 0xffffffffu);
}

TEST(OsWrite, WritesTheBytesAndReportsFailure) {
  TempDir dir;
  std::string path = dir.file("out");
  int fd = -1;
  ASSERT_EQ(os_create(path.c_str(), 0, &fd, 0, 0), 0);
  EXPECT_EQ(os_write(fd, "hello", 5), 0);
  os_close(fd);
  std::int32_t size = 0;
  ASSERT_EQ(os_open(path.c_str(), 0, &fd), 0);
  errno = 0;  // the call leaves errno as it was on success
  EXPECT_EQ(os_gs_size(fd, &size), 0);
  EXPECT_EQ(size, 5);
  os_close(fd);

  auto child = run_child([] { printf("%d\n", os_write(-1, "x", 1)); });
  EXPECT_EQ(child.out, std::to_string(EBADF) + "\n");
  std::string text = strerror(EBADF);
  EXPECT_EQ(child.err, text + ": " + text + "\n");
}

// A block larger than any pipe's default buffer: one write() cannot take it
// all when nothing reads the other end.
constexpr std::uint32_t kBigBlock = 1u << 20;

struct ShortWriteCase {
  const char* name;
  int expected;               // the error that the rest of the block meets
  int (*open_target)(const char* path);  // the descriptor to fill (path: a scratch file)
};

void PrintTo(const ShortWriteCase& c, std::ostream* os) { *os << c.name; }

class OsWriteShort : public testing::TestWithParam<ShortWriteCase> {};

TEST_P(OsWriteShort, AWriteThatStopsPartWayIsAnError) {
  const ShortWriteCase c = GetParam();
  TempDir dir;
  const std::string path = dir.file("limited");
  auto child = run_child([&] {
    const int fd = c.open_target(path.c_str());
    static std::array<unsigned char, kBigBlock> block{};
    printf("%d\n", os_write(fd, block.data(), kBigBlock));
  });
  ASSERT_TRUE(child.exited);
  EXPECT_EQ(child.out, std::to_string(c.expected) + "\n");
  const std::string text = strerror(c.expected);
  EXPECT_EQ(child.err, text + ": " + text + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Targets, OsWriteShort,
    testing::Values(
        // A non-blocking pipe takes what fits and then refuses the rest.
        ShortWriteCase{"FullNonBlockingPipe", EAGAIN,
                       [](const char*) {
                         std::array<int, 2> ends{};  // the read end stays open, unread
                         if (pipe(ends.data()) != 0) return -1;
                         fcntl(ends[1], F_SETFL, O_NONBLOCK);
                         return ends[1];
                       }},
        // A file that may grow only so far stands for a full file system: the
        // first write stops at the limit, the next one fails.
        ShortWriteCase{"FileAtItsSizeLimit", EFBIG, [](const char* path) {
                         signal(SIGXFSZ, SIG_IGN);
                         rlimit limit{kBigBlock / 4, kBigBlock / 4};
                         setrlimit(RLIMIT_FSIZE, &limit);
                         return open(path, O_RDWR | O_CREAT | O_TRUNC, 0600);
                       }}),
    [](const testing::TestParamInfo<ShortWriteCase>& info) { return std::string(info.param.name); });

TEST(OsWrite, SignalAfterPartOfABlockStillWritesAllOfIt) {
  // The pipe fills, the alarm cuts the blocked write short after part of the
  // block went out, and the rest must follow once the reader drains the pipe.
  constexpr std::uint32_t kBlock = 256u * 1024u;
  auto child = run_child([] {
    std::array<int, 2> ends{};
    if (pipe(ends.data()) != 0) _exit(3);
    const pid_t reader = fork();
    if (reader == 0) {
      close(ends[1]);
      usleep(300'000);  // long after the alarm: the writer is blocked by then
      std::array<unsigned char, 4096> chunk{};
      unsigned long total = 0;
      bool pattern = true;
      for (ssize_t n; (n = read(ends[0], chunk.data(), chunk.size())) > 0;) {
        for (ssize_t i = 0; i < n; ++i)
          pattern = pattern && chunk[static_cast<std::size_t>(i)] == static_cast<unsigned char>((total + static_cast<unsigned long>(i)) % 251);
        total += static_cast<unsigned long>(n);
      }
      printf("read %lu %s\n", total, pattern ? "in order" : "out of order");
      fflush(stdout);
      _exit(0);
    }
    close(ends[0]);
    static std::array<unsigned char, kBlock> block{};
    for (std::uint32_t i = 0; i < kBlock; ++i) block[i] = static_cast<unsigned char>(i % 251);
    os_intercept(alarm_handler);  // no restart: the blocked write comes back short
    itimerval once{};
    once.it_value.tv_usec = 50'000;
    setitimer(ITIMER_REAL, &once, nullptr);
    const int result = os_write(ends[1], block.data(), kBlock);
    close(ends[1]);
    waitpid(reader, nullptr, 0);
    printf("result %d\n", result);
  });
  ASSERT_TRUE(child.exited);
  EXPECT_EQ(child.out, "read " + std::to_string(kBlock) + " in order\nresult 0\n");
  EXPECT_EQ(child.err, "");
}

// --- memory blocks ---------------------------------------------------------------

TEST(OsMem, BlockIsSharedWithForkedChildren) {
  std::uintptr_t address = 0;
  ASSERT_EQ(os_mem_request(4096, &address, 0), 0);
  ASSERT_NE(address, 0u);
  auto* word = reinterpret_cast<volatile std::uint32_t*>(address);
  *word = 1;
  auto child = run_child([word] { *word = 0x2020; });
  EXPECT_TRUE(child.exited);
  EXPECT_EQ(*word, 0x2020u);
  EXPECT_EQ(os_mem_return(4096, address), 0);
}

TEST(CopyName16, KeepsFifteenCharactersAndTerminates) {
  std::array<char, 16> field;
  field.fill('#');
  EXPECT_EQ(copy_name16(field.data(), "abcdefghijklmnopqrstuvwxyz"), 0);
  EXPECT_STREQ(field.data(), "abcdefghijklmno");
  field.fill('#');
  copy_name16(field.data(), "sp1");
  EXPECT_STREQ(field.data(), "sp1");
}

}  // namespace

namespace {

// --- the OS time ----------------------------------------------------------

// Seconds times 256 plus the current 1/256 s, as its caller combines them.
std::uint64_t os_time_ticks() {
  std::uint32_t time = 0, date = 1, tick = 0;
  std::uint16_t day = 1;
  EXPECT_EQ(os_get_time(0, &time, &date, &day, &tick), 0);
  EXPECT_EQ(date, 0u);
  EXPECT_EQ(day, 0u);
  EXPECT_EQ(tick >> 16, 256u) << "ticks per second";
  EXPECT_LT(tick & 0xffffu, 256u);
  return std::uint64_t{time} * 256 + (tick & 0xffffu);
}

TEST(OsGetTime, AdvancesWithRealTimeWhileTheProgramSleeps) {
  const std::uint64_t before = os_time_ticks();
  OsTime quarter = 0x80000040u;  // 64/256 s, no processor time used
  os_sleep(&quarter);
  const std::uint64_t after = os_time_ticks();
  EXPECT_GE(after - before, 64u);
}

}  // namespace
