// The runner's judgement of what a device gave it: the field-I/O reply code
// (on byte buffers and through the serial exchange on a socket pair that
// plays the module), and the flash integrity value of a file.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <string>
#include <vector>

#include "om/options.h"
#include "om/testframe.h"
#include "prod.h"
#include "results.h"
#include "test_support.h"

namespace {

using testsupport::TempDir;

constexpr int kIoModes = 16;

TEST(FioReplyCheck, TheCodeMustHaveArrivedInThisRead) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> got;
    FioReplyKind kind;
  };
  const Case cases[] = {
      {"nothing read", {}, FioReplyKind::nothing},
      {"one byte", {0x14}, FioReplyKind::wrong},
      {"two bytes: the code's place is past the read", {0x14, 0x83}, FioReplyKind::wrong},
      {"the code alone after the header", {0x14, 0x83, 0xB1}, FioReplyKind::reply},
      {"a whole status reply", {0x14, 0x83, 0xB1, 0x00, 0x00, 0x00}, FioReplyKind::reply},
      {"another command's code", {0x14, 0x83, 0xBC, 0x02}, FioReplyKind::wrong},
      {"the request echoed back", {0x14, 0x83, 0x31, 0xFF}, FioReplyKind::wrong},
  };
  for (const Case& c : cases) EXPECT_EQ(fio_reply_check(c.got, 0xB1), c.kind) << c.what;
}

// One exchange of FIO_CMD_STATUS through fio_transact on the serial link,
// with `answer` queued as the module's replies (one record each) and the
// reply buffer left as an earlier request of the same code left it.
struct Exchange {
  int result;
  std::string last_text;
  std::uint32_t retries;
};

Exchange status_exchange(const std::vector<std::string>& answer) {
  Exchange e{-2, "?", 0};
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair) != 0) return e;
  for (const std::string& a : answer) testsupport::write_all(pair[1], a);
  spi_mode = 0;
  prod_fd = pair[0];
  fio_retries = 0;
  prod_results[kIoModes].last_text[0] = '\0';
  const std::array<std::uint8_t, 4> request{0x14, 0x83, 0x31, 0xFF};
  std::array<std::uint8_t, 512> reply{};
  reply[2] = 0xB1;  // the code of the last status reply
  e.result = fio_transact(request.data(), 4, reply.data(), 512, 0xB1, kIoModes);
  e.last_text = prod_results[kIoModes].last_text;
  e.retries = fio_retries;
  prod_fd_close();
  close(pair[1]);
  return e;
}

TEST(FioSerialExchange, NoReplyCodeIsNoReply) {
  struct Case {
    const char* what;
    std::vector<std::string> answer;
    int result;
    const char* text;
    std::uint32_t retries;
  };
  const std::string good("\x14\x83\xB1\x00\x00\x00", 6);
  const Case cases[] = {
      {"the module's reply", {good}, 0, "", 0},
      {"two bytes, then silence: the earlier code does not count", {std::string("\x14\x83", 2)}, -1,
       "Fail: Receiver timeout", 4},
      {"silence", {}, -1, "Fail: Receiver timeout", 5},
      {"a wrong code five times", std::vector<std::string>(5, std::string("\x14\x83\xB7\x00", 4)), -1,
       "Fail: Response error: type=183   ", 0},
      {"a short reply, then the reply", {std::string("\x14", 1), good}, 0, "", 0},
  };
  for (const Case& c : cases) {
    const Exchange e = status_exchange(c.answer);
    EXPECT_EQ(e.result, c.result) << c.what;
    EXPECT_EQ(e.last_text, c.text) << c.what;
    EXPECT_EQ(e.retries, c.retries) << c.what;
  }
}

TEST(FlashIntegrity, ValueOfTheContentsOrTheFailedStep) {
  TempDir dir;
  const std::string check = dir.file("check", "123456789");
  const std::string empty = dir.file("empty", "");
  struct Case {
    const char* what;
    std::string path;
    FlashStep step;
    int error;
    std::uint32_t value;
  };
  const Case cases[] = {
      {"the CRC-32 check string", check, FlashStep::read, 0, 0xCBF43926u},
      {"an empty file", empty, FlashStep::read, 0, 0},
      {"no such node", dir.file("u-boot"), FlashStep::open, ENOENT, 0},
      {"a node that cannot be read", dir.path, FlashStep::read, EISDIR, 0},
  };
  for (const Case& c : cases) {
    const FlashIntegrity v = flash_integrity(c.path.c_str());
    EXPECT_EQ(v.error, c.error) << c.what;
    if (c.error != 0) {
      EXPECT_EQ(v.step, c.step) << c.what;
    }
    EXPECT_EQ(v.value, c.value) << c.what;
  }
}

}  // namespace
