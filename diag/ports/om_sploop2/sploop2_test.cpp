// om_sploop2's read-error texts: wording and closing level by transfer.
#include "sploop2.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

TEST(Sploop2Texts, ReadErrorByTransfer) {
  struct Case {
    int transfer;
    const char* text;
    std::uint8_t level;
  };
  const Case cases[] = {
      {0, "Fail: Receiver error on /dev/sp2: 5 (Input/output error)", 0},
      {1, "Fail: Recr err on /dev/sp2: -1 5 (Input/output error)", 2},
      {2, "Fail: Recr err on /dev/sp2: -1  5 (Input/output error)", 0},
      {3, "Fail: Receiver error on /dev/sp2: 5 (Input/output error)", 2},
  };
  for (const Case& c : cases) {
    char out[128];
    // Passing a count of 0xffffffff shows the int conversion printing -1. Transfers 0 and 3 leave
    // the count out, and the strerror text follows the C library's wording for EIO.
    EXPECT_EQ(sploop2_read_error_text(c.transfer, "/dev/sp2", 0xffffffffu, EIO, out, sizeof out), c.level)
        << c.transfer;
    // The double space in transfer 2's text is part of what is checked.
    EXPECT_EQ(std::string(out), c.text) << c.transfer;
  }
}

}  // namespace
