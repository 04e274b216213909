// The timers' options record and its display lines.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <unistd.h>

#include "om/timerdev.h"

namespace {

// Copies each terminated buffer into a string so that whole arrays compare with EXPECT_EQ.
std::array<std::string, 5> lines_of(const TimerOptions& o) {
  std::array<std::array<char, 48>, 5> buf{};
  timer_option_lines(o, buf);
  std::array<std::string, 5> out;
  for (std::size_t i = 0; i < 5; ++i) out[i] = buf[i].data();
  return out;
}

// Matching is on the exact string: "timer3" without "./" is not in the table, so it counts as
// cascaded.
TEST(TimerPaths, PairsAndPathsOutsideTheTableAreCascaded) {
  struct Case {
    const char* path;
    bool cascaded;
  };
  constexpr Case cases[] = {
      {"./timer1", false}, {"./timer2", false}, {"./timer3", false}, {"./timer4", false},
      {"./timer12", true}, {"./timer34", true}, {"/dev/null", true},  {"timer3", true},
  };
  for (const Case& c : cases) EXPECT_EQ(timer_is_cascaded(c.path), c.cascaded) << c.path;
}

// In the run record, word 1 holds the 0xf000 reference, word 2 stays zero, and word 3 is 00 03 00
// 00, which is REF and CAP.
TEST(TimerOptions, RecordsAreBigEndianWords) {
  const TimerOptions start = timer_options_start(false);
  EXPECT_EQ(timer_word(start, TIMER_WORD_TGCR), 0x0000f90cu);
  for (std::size_t w = 1; w < 4; ++w) EXPECT_EQ(timer_word(start, w), 0u) << w;
  const TimerOptions run = timer_options_run(true, 0xf000);
  const std::array<std::uint8_t, 16> bytes = {0x00, 0x12, 0xf9, 0x0c, 0x00, 0x00, 0xf0, 0x00,
                                              0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00};
  EXPECT_EQ(run.bytes, bytes);
}

TEST(TimerOptions, DisplayLines) {
  struct Case {
    const char* what;
    TimerOptions o;
    std::array<std::string, 5> lines;
  };
  // 0xf000 prints as 61440. 0x20000 + 0xd000 is 0x2d000, which is 184320; it prints in full
  // because %5d sets only a minimum width.
  const Case cases[] = {
      {"single timer",
       timer_options_run(false, 0xf000),
       {"TGCR CAS:  0 FRZ:0 STP:0 RST:1 GM:0", "MODE PS:249 CE:0 OM:0 ORI:0 FRR:1", "ICLK:2 GE:0",
        "TRR:61440  TCR:    0", "TER  REF:1 CAP:1"}},
      {"pair: the reference is wider than its field",
       timer_options_run(true, 0x20000 + 0xd000),
       {"TGCR CAS:  1 FRZ:0 STP:0 RST:1 GM:0", "MODE PS:249 CE:0 OM:0 ORI:0 FRR:1", "ICLK:2 GE:0",
        "TRR:184320  TCR:    0", "TER  REF:1 CAP:1"}},
      {"start record",
       timer_options_start(false),
       {"TGCR CAS:  0 FRZ:0 STP:0 RST:0 GM:0", "MODE PS:249 CE:0 OM:0 ORI:0 FRR:1", "ICLK:2 GE:0",
        "TRR:    0  TCR:    0", "TER  REF:0 CAP:0"}},
  };
  for (const Case& c : cases) EXPECT_EQ(lines_of(c.o), c.lines) << c.what;
}

// Each case loads a pipe and closes its write end, so a short read is followed by end of file. Any
// read of fewer than four bytes gives EIO and count 0. count starts at 99 to prove that it is
// overwritten, even for the -1 descriptor's EBADF.
TEST(TimerReadCount, FourBytesOrAnError) {
  struct Case {
    const char* what;
    std::string bytes;  // what the device delivers to one read
    int error;
    std::uint32_t count;
  };
  const Case cases[] = {
      {"a whole count, big-endian", std::string("\x01\x02\x03\x04", 4), 0, 0x01020304u},
      {"three bytes", std::string("\x01\x02\x03", 3), EIO, 0},
      {"one byte", std::string("\x7f", 1), EIO, 0},
      {"nothing: end of file", std::string(), EIO, 0},
  };
  for (const Case& c : cases) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], c.bytes.data(), c.bytes.size()), static_cast<ssize_t>(c.bytes.size()));
    close(fds[1]);
    std::uint32_t count = 99;
    EXPECT_EQ(timer_read_count(fds[0], &count), c.error) << c.what;
    EXPECT_EQ(count, c.count) << c.what;
    close(fds[0]);
  }
  std::uint32_t count = 99;
  EXPECT_EQ(timer_read_count(-1, &count), EBADF);
  EXPECT_EQ(count, 0u);
}

}  // namespace
