// The load-test message bytes and the channel choice by device name.
#include "om/loadtest.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Comparing with the byte table checks every byte, and strlen shows that no zero byte comes before
// the end.
TEST(LoadTestMessage, HasTheFortyNineBytesAndNoZero) {
  constexpr unsigned char expected[] = {
      0x3E, 0x54, 0x68, 0x65, 0x20, 0x71, 0x75, 0x69, 0x63, 0x6B, 0xF7, 0xFE, 0x62, 0x72, 0x6F, 0x77, 0xBE,
      0x6E, 0x5F, 0x66, 0x6F, 0x78, 0x20, 0x6A, 0x75, 0x6D, 0x70, 0x73, 0x20, 0x7D, 0x6F, 0x76, 0x65, 0x72,
      0x20, 0x74, 0x68, 0x65, 0x7E, 0x7C, 0x61, 0x7A, 0x79, 0x20, 0x64, 0x6F, 0x67, 0x3F, 0xFE};
  static_assert(sizeof expected == LOOP_TEST_MESSAGE_LEN);
  EXPECT_EQ(std::memcmp(loop_test_message, expected, sizeof expected), 0);
  EXPECT_EQ(std::strlen(loop_test_message), LOOP_TEST_MESSAGE_LEN);
}

TEST(LoopBlock, PrintableCharactersRepeatedOrZ) {
  std::array<std::uint8_t, 512> block{};
  loop_block_fill(block, 100, 0);
  EXPECT_EQ(block[0], 0x20);
  // Byte 94 is 0x7e, the last printable character; byte 95 wraps to 0x20, and byte 99 is 0x24.
  EXPECT_EQ(block[94], 0x7e);
  EXPECT_EQ(block[95], 0x20);
  EXPECT_EQ(block[99], 0x20 + 4);
  EXPECT_EQ(block[100], 0);  // beyond the size: untouched
  // 700 is clamped to the 512-byte array, and dump level 2 turns every byte into 'Z'.
  loop_block_fill(block, 700, 2);  // never beyond the buffer
  EXPECT_EQ(block[0], 'Z');
  EXPECT_EQ(block[511], 'Z');
  EXPECT_EQ(loop_block_size(100), 100u);
  EXPECT_EQ(loop_block_size(512), 512u);
  EXPECT_EQ(loop_block_size(600), 512u);
}

TEST(LoadChannels, ChosenBySubstringOfTheDeviceName) {
  struct Case {
    const char* device;
    std::uint32_t mask;
  };
  // A device matches a channel by substring, so "/dev/sp1s" still selects LOAD_SP1 and "/dev/sp3"
  // matches no row.
  constexpr Case cases[] = {
      {"/dev/sp1", 1u << LOAD_SP1},
      {"/dev/sp2", 1u << LOAD_SP2},
      {"/dev/sp3s", 1u << LOAD_SP3S},
      {"/dev/sp5s", 1u << LOAD_SP5S},
      {"/dev/sp8", 1u << LOAD_SP8},
      {"/dev/sp3", 0},                 // the asynchronous port 3 is no channel
      {"/dev/sp1s", 1u << LOAD_SP1},   // contains "sp1"
      {"/dev/sp1sp5s", (1u << LOAD_SP1) | (1u << LOAD_SP5S)},
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(load_channel_mask(c.device), c.mask) << c.device;
}

TEST(LoadChannels, OperationsTouchOnlyTheMatchingWords) {
  // Starting every word at 5 or 1 shows which words an operation changed; indices 0, 1 and 3 are
  // the three channels named in the first two adds.
  DataModule dm{};
  dm.load_errors.fill(5);
  dm.load_running.fill(1);

  load_errors_add(dm, "/dev/sp1sp5s");
  load_errors_add(dm, "/dev/sp2");
  // The two names select three channels, each counted once.
  EXPECT_EQ(dm.load_errors, (std::array<std::uint32_t, LOAD_CHANNELS>{6, 6, 5, 6, 5, 5, 5}));

  load_errors_clear(dm, "/dev/sp5s");
  EXPECT_EQ(dm.load_errors, (std::array<std::uint32_t, LOAD_CHANNELS>{6, 6, 5, 0, 5, 5, 5}));

  // Clearing "/dev/sp8" zeroes index 4 only.
  load_running_clear(dm, "/dev/sp8");
  EXPECT_EQ(dm.load_running, (std::array<std::uint32_t, LOAD_CHANNELS>{1, 1, 1, 1, 0, 1, 1}));

  // A name on no channel touches nothing, the Ethernet channels included.
  load_errors_add(dm, "/dev/sp4");
  load_running_clear(dm, "/dev/sp4");
  EXPECT_EQ(dm.load_errors, (std::array<std::uint32_t, LOAD_CHANNELS>{6, 6, 5, 0, 5, 5, 5}));
  EXPECT_EQ(dm.load_running, (std::array<std::uint32_t, LOAD_CHANNELS>{1, 1, 1, 1, 0, 1, 1}));
}

}  // namespace
