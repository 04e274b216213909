// The runner's serial field-I/O exchange on a sequenced-packet socket pair:
// each read of the port takes one reply, as a frame arrives on the
// synchronous port.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "om/fio.h"
#include "om/testframe.h"
#include "prod.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(FioExchange, AReplyPassesOnlyWithItsOwnCodeWithinFiveAttempts) {
  struct Case {
    const char* what;
    Bytes before;  // the reply buffer as an earlier exchange left it
    std::vector<Bytes> replies;
    int result;
    std::string text;  // msg_buf after a failure
  };
  const Bytes good{0x14, 0x83, 0xB6, 0x00};
  const Case cases[] = {
      {"the code at once", {}, {good}, 0, ""},
      {"the code on the third reply", {}, {{0x14, 0x83, 0xB1, 0}, {0x14, 0x83, 0xB7, 0}, good}, 0, ""},
      {"five wrong codes", {}, std::vector<Bytes>(5, Bytes{0x14, 0x83, 0xB7, 0}), -1,
       "Fail: Response error: type=183   "},
      // A short reply leaves the earlier reply's code in the buffer; it is
      // no reply of this request.
      {"short replies after a buffer with the code", good, std::vector<Bytes>(5, Bytes{0x14}), -1,
       "Fail: Response error: type=182   "},
      {"no reply", {}, {}, -1, "Fail: Receiver timeout"},
  };
  for (const Case& c : cases) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
    for (const Bytes& r : c.replies) ASSERT_EQ(write(fds[1], r.data(), r.size()), static_cast<ssize_t>(r.size()));
    std::array<std::uint8_t, 512> reply{};
    std::copy(c.before.begin(), c.before.end(), reply.begin());
    msg_buf[0] = '\0';
    prod_fd = fds[0];
    const std::uint8_t request[3] = {FIO_ADDR_MODULE, FIO_CONTROL, FIO_CMD_READ_TRANSITIONS};
    EXPECT_EQ(fio_transact_serial(request, sizeof request, reply.data(), 512, 0xB6), c.result) << c.what;
    if (c.result != 0) {
      EXPECT_STREQ(msg_buf.data(), c.text.c_str()) << c.what;
      EXPECT_EQ(prod_fd, -1) << c.what << ": a failed exchange closes the port";
    } else {
      close(prod_fd);
      prod_fd = -1;
    }
    close(fds[1]);
  }
}

}  // namespace
