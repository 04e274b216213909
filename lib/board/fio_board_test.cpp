// The runtime library's field-I/O link on a simulated controller: the module
// on /dev/sp5s and behind the spidev node /dev/manufacturer, reached through
// the real terminal set-up, the synchronous driver's request and the spidev
// requests.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "om/fio.h"
#include "om/options.h"
#include "test_support.h"

namespace {

using namespace boardclient;
using Frame = std::vector<std::uint8_t>;

class FioBoard : public boardclient::BoardTest {
 protected:
  // Each test starts with terminal mode on and the SPI node marked as not set up.
  void SetUp() override {
    BoardTest::SetUp();
    opt_terminal = 1;
    fio_spi_ready = 0;
  }

  // Fits the module afresh ("219", "2 serial", "fault bad-check 0,3" ...).
  void fit(const std::string& line) {
    // An ASSERT inside this void helper only returns from the helper, so the calling test runs on
    // after a failed fit.
    std::string reply;
    ASSERT_TRUE(board_request(board, "fio " + line, reply)) << line << ": " << board.error;
  }
  std::vector<std::string> frame_log() {
    std::string reply;
    std::vector<std::string> lines;
    // The fourth argument collects the reply's lines, one frame entry each; on failure the list
    // comes back empty.
    EXPECT_TRUE(board_request(board, "fio-log", reply, &lines)) << board.error;
    return lines;
  }
  std::size_t requests_with(const std::string& text) {
    auto log = board_requests(board);
    // Counts exact matches only, over everything logged since the fixture started, which is why
    // later checks give lower bounds.
    return static_cast<std::size_t>(std::count(log.begin(), log.end(), text));
  }
};

[[maybe_unused]] int open_spi() { return open("/dev/manufacturer", O_RDWR | O_NONBLOCK); }

// Zero-pads the frame to len when len is longer. For example, request({0x14, 0x83, '7', 0x01}, 35)
// is 4 given bytes plus 31 zeros. A shorter len leaves the frame as given.
[[maybe_unused]] Frame request(std::initializer_list<std::uint8_t> bytes, std::size_t len = 0) {
  Frame f(bytes);
  if (len > f.size()) f.resize(len);
  return f;
}

// Each call appends "text value;" to the child's standard error capture, which the tests compare
// whole, for example "result 1;".
[[maybe_unused]] void say(const char* text, int value) {
  testsupport::report("%s %d;", text, value);
}

#if defined(FIO_NO_PORT_BOARD)
// A board without /dev/sp5s, an SPI module behind /dev/manufacturer.
TEST_F(FioBoard, NoFieldIoPortMeansMinusOneAndNoSpi) {
  ASSERT_NE(access("/dev/manufacturer", F_OK), -1);
  // Without /dev/sp5s, detection reports -1 before anything is sent. Both the empty frame log and
  // the request scan below confirm that the SPI node was never touched.
  EXPECT_EQ(spi_detect(), -1);
  EXPECT_TRUE(frame_log().empty());
  for (const std::string& line : board_requests(board))
    EXPECT_EQ(line.find("/dev/manufacturer"), std::string::npos) << line;
}
#elif defined(FIO_DESCRIBED_BOARD)
// The board's description fits a type 2 module with a type 1 beside it.
TEST_F(FioBoard, DescribedModuleAnswersFromTheStart) {
  EXPECT_EQ(spi_detect(), 2);
  int fd = open("/dev/sp5s", O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  std::array<std::uint8_t, 32> in{}, req{};
  // The probe at address 0x10 answers with the second module's type. The frame log shows
  // detection's 0x14 exchange first, then this one.
  EXPECT_EQ(spi_probe_serial(fd, 0x10, in.data(), req.data()), 1);
  close(fd);
  EXPECT_EQ(frame_log(), (std::vector<std::string>{"ser> 14 83 3c", "ser< 14 83 bc 02",
                                                   "ser> 10 83 3c", "ser< 10 83 bc 01"}));
}
#else
// Type "4" fitted plainly yields 0, while "4 spi" yields 4. SpiDetectFrames shows why: a serial
// answer of 04 is followed by an SPI probe, and that probe gets no reply.
TEST_F(FioBoard, SpiDetectFindsTheFittedModule) {
  struct Case {
    const char* module;
    int type;
  };
  const Case cases[] = {
      {"1", 1},          {"2", 2},     {"3", 3},     {"220", 220}, {"4", 0},
      {"219", 219},      {"221", 221}, {"219 both", 219}, {"4 spi", 4}, {"none", 0},
  };
  for (const Case& c : cases) {
    fit(c.module);
    EXPECT_EQ(spi_detect(), c.type) << c.module;
  }
  // The port is set up for the module, the SPI node for every probe.
  EXPECT_GE(requests_with("ioctl /dev/sp5s 0x40047300 01 0a 00 00"), 10u);
  // These are lower bounds of five, not ten, because some fits, such as "2", never reach an SPI
  // probe.
  EXPECT_GE(requests_with("spi /dev/manufacturer mode 2"), 5u);
  EXPECT_GE(requests_with("spi /dev/manufacturer bits 8"), 5u);
  EXPECT_GE(requests_with("spi /dev/manufacturer speed 250000"), 5u);
}

// Each fit clears the frame log, so each case sees only its own detection. "219" ignores the three
// serial attempts and answers on SPI.
TEST_F(FioBoard, SpiDetectFrames) {
  struct Case {
    const char* module;
    std::vector<std::string> frames;
  };
  const Case cases[] = {
      {"2", {"ser> 14 83 3c", "ser< 14 83 bc 02"}},
      {"4", {"ser> 14 83 3c", "ser< 14 83 bc 04", "spi> 3c c3 (16)"}},
      {"219",
       {"ser> 14 83 3c", "ser ignored 14 83 3c", "ser> 14 83 3c", "ser ignored 14 83 3c",
        "ser> 14 83 3c", "ser ignored 14 83 3c", "spi> 3c c3 (16)", "spi< bc db 98"}},
  };
  for (const Case& c : cases) {
    fit(c.module);
    spi_detect();
    EXPECT_EQ(frame_log(), c.frames) << c.module;
  }
}

TEST_F(FioBoard, SpiTransactExchanges) {
  fit("219");
  std::string reply;
  // The 14 hex input bytes are expected back at in[3] to in[16] of the inputs reply.
  ASSERT_TRUE(board_request(board, "fio-inputs 20 hex:0180000000000000000000000042", reply))
      << board.error;
  int fd = open_spi();
  ASSERT_GE(fd, 0);
  std::array<std::uint8_t, 64> in{};

  Frame id = request({0x14, 0x83, '<'});
  ASSERT_EQ(spi_transact(id.data(), 3, in.data(), 4, 0, fd), 0);
  EXPECT_EQ(Frame(in.begin(), in.begin() + 4), (Frame{0x14, 0x83, 0xBC, 0xDB}));
  EXPECT_EQ(fio_spi_ready, 1);

  // The four stamp bytes return big-endian at in[17] of the inputs reply.
  Frame stamp = request({0x14, 0x83, '2', 0x12, 0x34, 0x56, 0x78});
  ASSERT_EQ(spi_transact(stamp.data(), 7, in.data(), 4, 0, fd), 0);
  Frame outputs = request({0x14, 0x83, '7', 0x01}, 35);
  ASSERT_EQ(spi_transact(outputs.data(), 35, in.data(), 4, 0, fd), 0);
  EXPECT_EQ(Frame(in.begin(), in.begin() + 4), (Frame{0x14, 0x83, 0xB7, 0}));

  // Zeroing first lets the in[21] check prove that the check byte was not copied.
  in.fill(0);
  Frame inputs = request({0x14, 0x83, '4'});
  // The 24-byte reply is laid out as 3 header bytes, 14 inputs at 3 to 16, a 4-byte timestamp at
  // 17 to 20, then nothing at 21.
  ASSERT_EQ(spi_transact(inputs.data(), 3, in.data(), 24, 0, fd), 0);
  EXPECT_EQ(in[3], 0x01);
  EXPECT_EQ(in[4], 0x80);
  EXPECT_EQ(in[16], 0x42);
  EXPECT_EQ(fio_get_be32(&in[17]), 0x12345678u) << "14 inputs, then the timestamp";
  EXPECT_EQ(in[21], 0) << "the check byte is not handed over";

  auto log = frame_log();
  // Four exchanges, each logging one sent line and one received line, give 8 entries.
  ASSERT_EQ(log.size(), 8u);
  EXPECT_EQ(log[0], "spi> 3c c3 (16)");
  EXPECT_EQ(log[1], "spi< bc db 98");
  std::string outputs_sent = "spi> 37 01";
  for (int i = 0; i < 31; ++i) outputs_sent += " 00";
  // On SPI the frame starts at the command byte: the 14 83 prefix of the 35-byte request is not
  // sent, and a check byte follows the 33 remaining bytes.
  EXPECT_EQ(log[4], outputs_sent + " c9 (48)") << "32 output bytes, check byte, 35 + 3 + 10";
  EXPECT_EQ(log[6], "spi> 34 cb (33)");
  EXPECT_EQ(requests_with("spi /dev/manufacturer mode 2"), 1u) << "set up once per process";

  // A refused command goes nowhere and makes the next exchange set the node up again.
  Frame config = request({0x14, 0x83, '9', 0});
  EXPECT_EQ(spi_transact(config.data(), 4, in.data(), 512, 0, fd), 1);
  EXPECT_EQ(frame_log().size(), 8u);
  EXPECT_EQ(spi_transact(id.data(), 3, in.data(), 4, 0, fd), 0);
  // The count moves from 1 to 2 because of the refused command.
  EXPECT_EQ(requests_with("spi /dev/manufacturer mode 2"), 2u);
  close(fd);
}

TEST_F(FioBoard, SpiTransactFailsOnABadReply) {
  // Every fault makes the exchange fail with 1 and leaves in[3] at zero. After "fault none", the
  // same descriptor works again, so a failure leaves the node usable.
  for (const char* fault : {"silent", "wrong-code", "bad-check", "late-marker"}) {
    fit("219");
    fit(std::string("fault ") + fault);
    int fd = open_spi();
    ASSERT_GE(fd, 0);
    std::array<std::uint8_t, 64> in{};
    Frame id = request({0x14, 0x83, '<'});
    EXPECT_EQ(spi_transact(id.data(), 3, in.data(), 4, 0, fd), 1) << fault;
    EXPECT_EQ(in[3], 0) << fault;
    fit("fault none");
    EXPECT_EQ(spi_transact(id.data(), 3, in.data(), 4, 0, fd), 0) << fault;
    close(fd);
  }
}

TEST_F(FioBoard, LinkTransactOnSpiForgivesTheFirstFailureOnly) {
  struct Case {
    std::uint8_t continuous;
    std::string keys;
    int code;
  };
  const Case cases[] = {{0, "", 0}, {1, "\x1b\x1b", 1}, {1, "", 0}};
  for (const Case& c : cases) {
    fit("219");
    fit("fault bad-check 0,3");
    // The reported results show the first failure returning 1, then two good exchanges, and the
    // fourth call ending the child before it reports. The exit code depends on opt_continuous and
    // the keys fed to the child.
    testsupport::ChildResult end = testsupport::run_child(
        [&c] {
          spi_mode = 1;
          opt_continuous = c.continuous;
          int fd = open_spi();
          std::array<std::uint8_t, 64> in{};
          Frame id = request({0x14, 0x83, '<'});
          for (int i = 0; i < 4; ++i) say("result", link_transact(id.data(), 3, in.data(), 4, 0xBC, fd));
          // The fourth failure ends the program; getting here is a fault.
          _exit(99);
        },
        c.keys);
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.code, c.code);
    EXPECT_EQ(end.err, "result 1;result 0;result 0;");
    EXPECT_EQ(frame_log().size(), 8u) << "four transfers";
  }
}

TEST_F(FioBoard, ALinkThatEndsTheProgramSaysWhyAndOnWhichDevice) {
  struct Case {
    std::vector<std::string> fit;  // "fio" lines, or a whole request after "="
    std::uint32_t spi;
    const char* device;  // named with fio_link_name; null: the default node
    std::string text;
  };
  // The same text appears whether or not fio_link_name names the default node.
  const Case cases[] = {
      {{"none"}, 0, nullptr, "Fail: No reply from /dev/sp5s"},
      {{"2", "fault silent"}, 0, "/dev/sp5s", "Fail: No reply from /dev/sp5s"},
      {{"2", "fault wrong-code"}, 0, nullptr, "Fail: Wrong reply from /dev/sp5s"},
      {{"none"}, 1, nullptr, "Fail: No reply from /dev/manufacturer"},
      {{"219", "fault silent"}, 1, "/dev/manufacturer", "Fail: No reply from /dev/manufacturer"},
      {{"219", "fault wrong-code"}, 1, nullptr, "Fail: Wrong reply from /dev/manufacturer"},
      {{"219", "fault bad-check"}, 1, nullptr, "Fail: Wrong reply from /dev/manufacturer"},
      {{"219", "fault late-marker"}, 1, nullptr, "Fail: Wrong reply from /dev/manufacturer"},
      {{"219", "=loader manufacturer fault fail"}, 1, nullptr, "Fail: SPI transfer /dev/manufacturer: 5"},
  };
  // Counts syslog records containing the text. Comparing against the count taken before each case
  // keeps records left by earlier cases from passing it.
  auto logged = [this](const std::string& text) {
    auto records = board_syslog(board);
    return std::count_if(records.begin(), records.end(),
                         [&](const std::string& r) { return r.find(text) != std::string::npos; });
  };
  for (const Case& c : cases) {
    const auto before = logged(c.text);
    for (const std::string& line : c.fit) {
      std::string reply;
      if (line[0] == '=')
        ASSERT_TRUE(board_request(board, line.substr(1), reply)) << line << ": " << board.error;
      else
        fit(line);
    }
    testsupport::ChildResult end = testsupport::run_child([&c] {
      spi_mode = c.spi;
      if (c.device != nullptr) fio_link_name(c.device);
      int fd = c.spi != 0 ? open_spi() : open("/dev/sp5s", O_RDWR | O_NOCTTY);
      // Only the serial path is set up with fio_sync_setup before exchanging.
      if (c.spi == 0) fio_sync_setup(fd, SYNC_MODE_FIO);
      std::array<std::uint8_t, 64> in{};
      Frame id = request({0x14, 0x83, '<'});
      for (int i = 0; i < 2; ++i) say("result", link_transact(id.data(), 3, in.data(), 4, 0xBC, fd));
      _exit(99);
    });
    EXPECT_TRUE(end.exited) << c.text;
    EXPECT_EQ(end.code, 0) << c.text;
    // The err check shows the first failure forgiven on SPI, while on the serial port the first
    // failure already ends the program.
    EXPECT_EQ(end.err, c.spi != 0 ? "result 1;" : "") << c.text;
    EXPECT_EQ(end.out, c.text + "\n");
    bool in_log = false;
    // The syslog record can appear after the child has gone, so the log is polled every 20 ms for
    // up to 60 s, which is 3000 checks.
    for (int waited = 0; waited < 60000 && !in_log; waited += 20) {
      in_log = logged(c.text) > before;
      if (!in_log) usleep(20000);
    }
    EXPECT_TRUE(in_log) << c.text;
  }
}

TEST_F(FioBoard, SerialExchangeOnTheSynchronousPort) {
  fit("2");
  // With a second module fitted, detection still reports the first module's type, 2, and the
  // second is reached by address 0x10.
  fit("second 1");
  std::string reply;
  ASSERT_TRUE(board_request(board, "fio-inputs 16 hex:04", reply)) << board.error;
  EXPECT_EQ(spi_detect(), 2);
  int fd = open("/dev/sp5s", O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  std::array<std::uint8_t, 32> in{}, req{};
  EXPECT_EQ(spi_probe_serial(fd, 0x10, in.data(), req.data()), 1);
  Frame inputs = request({0x10, 0x83, '4'});
  in.fill(0);
  // 0xB4 is the expected reply code for '4' (0x34 with the top bit set). The single input byte
  // lands at in[3].
  ASSERT_EQ(link_transact(inputs.data(), 3, in.data(), 15, 0xB4, fd), 0);
  EXPECT_EQ(in[3], 0x04);
  close(fd);
}
#endif

}  // namespace
