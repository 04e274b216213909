// Finding a field-I/O reply in the bytes of one exchange.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fio_workers.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Each case appends its slices one by one to the bytes received and calls fio_reply_take after
// each, as fio_sync_transact does after every read; only the last call's result is checked. In
// "marker at 0 of a later slice" the buffer becomes {9, 20, 0x83, kMark, 5}, the marker is found
// at index 3, the reply starts at 1 and only four bytes remain, so two zeros follow.
TEST(StressFioResync, ReplyFoundOverSlices) {
  constexpr std::uint8_t kMark = 0xB4;  // '4' | 0x80
  struct Case {
    const char* what;
    std::vector<Bytes> slices;
    int result;     // after the last slice
    int found_at;   // for 1
    Bytes reply;    // 6 bytes asked
  };
  const Case cases[] = {
      {"exact", {{20, 0x83, kMark, 1, 2, 3}}, 0, 0, {20, 0x83, kMark, 1, 2, 3}},
      {"exact but short: the rest zero", {{20, 0x83, kMark, 1}}, 0, 0, {20, 0x83, kMark, 1, 0, 0}},
      {"two leading bytes", {{9, 9, 20, 0x83, kMark, 1, 2, 3}}, 1, 4, {20, 0x83, kMark, 1, 2, 3}},
      {"marker in a later slice", {{9, 9, 9}, {20, 0x83, kMark, 7}}, 1, 5, {20, 0x83, kMark, 7, 0, 0}},
      {"marker at 0 of a later slice", {{9, 20, 0x83}, {kMark, 5}}, 1, 3, {20, 0x83, kMark, 5, 0, 0}},
      {"marker at byte 1 only", {{0, kMark, 0}}, -1, 0, {}},
      {"nothing", {{1, 2, 3, 4}, {5}}, -1, 0, {}},
  };
  for (const Case& c : cases) {
    Bytes got;
    std::uint8_t reply[6];
    int result = -1;
    int found_at = 0;
    for (const Bytes& slice : c.slices) {
      got.insert(got.end(), slice.begin(), slice.end());
      // Refilling with 0xEE before every call shows whether fio_reply_take writes all six bytes,
      // the zeroed tail included.
      std::fill(std::begin(reply), std::end(reply), 0xEE);
      result = fio_reply_take(got.data(), got.size(), kMark, reply, 6, &found_at);
    }
    EXPECT_EQ(result, c.result) << c.what;
    if (result >= 0) {
      EXPECT_EQ(Bytes(reply, reply + 6), c.reply) << c.what;
    }
    // The exact case never sets found_at, so it is compared only when the result is 1.
    if (result == 1) {
      EXPECT_EQ(found_at, c.found_at) << c.what;
    }
  }
}

// Maps are compared by pointer: types 1 and 221 share the direct map, and 2 and 219 share the
// 2070-8 map.
TEST(StressFioResync, ShapesByModuleType) {
  struct Case {
    int type;
    int outputs, inputs, compared;
    const FioLoopMapRow* map;
  };
  const Case cases[] = {
      {1, 19, 15, 8, fio_map_direct.data()},     {2, 29, 22, 15, fio_map_2070_8.data()},
      {219, 35, 24, 14, fio_map_2070_8.data()},  {220, 35, 24, 14, fio_map_t38d.data()},
      {221, 35, 24, 14, fio_map_direct.data()},
  };
  for (const Case& c : cases) {
    const FioFrameShape* s = fio_shape_for(static_cast<std::uint8_t>(c.type));
    ASSERT_NE(s, nullptr) << c.type;
    EXPECT_EQ(s->outputs_len, c.outputs) << c.type;
    EXPECT_EQ(s->inputs_len, c.inputs) << c.type;
    EXPECT_EQ(s->inputs_compared, c.compared) << c.type;
    EXPECT_EQ(s->map, c.map) << c.type;
  }
  EXPECT_EQ(fio_shape_for(3), nullptr);
  EXPECT_EQ(fio_shape_for(0), nullptr);
}

}  // namespace
