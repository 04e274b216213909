// om_sploop1's collection on a pty and the comparison.
#include "sploop1.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <string>

#include "test_support.h"

namespace {

TEST(LoopCollect, TakesWhatComesUpToTheSizeThenStopsOnSilence) {
  auto pty = testsupport::open_pty();
  std::array<std::uint8_t, 512> rx{};
  // The pty's master holds 40 bytes. The first call of size 30 stops once 30 are in, leaving 10
  // queued for the second, which then waits out the silence; the third finds none.
  testsupport::write_all(pty.master, std::string(40, 'a'));
  LoopCollect c = loop_collect(pty.slave, rx, 30);
  EXPECT_EQ(c.bytes, 30u);  // never more than asked
  EXPECT_EQ(c.error, 0);
  c = loop_collect(pty.slave, rx, 30);
  EXPECT_EQ(c.bytes, 10u);  // the rest, then silence
  // Each call fills rx from index 0, so rx[9] is the last of the 10 bytes taken by the second
  // call.
  EXPECT_EQ(rx[9], 'a');
  c = loop_collect(pty.slave, rx, 30);
  EXPECT_EQ(c.bytes, 0u);
  testsupport::close_pty(pty);
}

TEST(LoopCollect, FirstDifference) {
  const std::array<std::uint8_t, 4> a{1, 2, 3, 4};
  const std::array<std::uint8_t, 4> b{1, 2, 0, 4};
  // The only difference is at index 2, so a size of 2 stops before it and gives -1.
  EXPECT_EQ(loop_first_difference(a, b, 4), 2);
  EXPECT_EQ(loop_first_difference(a, b, 2), -1);
  EXPECT_EQ(loop_first_difference(a, a, 4), -1);
}

}  // namespace
