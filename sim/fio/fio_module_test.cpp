// The field-I/O module model by itself, and the runtime library's field-I/O
// link talking to it over a pty.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "fio_module.h"
#include "om/fio.h"
#include "om/options.h"
#include "test_support.h"

namespace {

using namespace fiosim;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// The model's serial side takes and returns strings, so these two helpers copy bytes between
// strings and byte vectors one for one.
std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The tests use a second_type of 0 for a board with no module at address 0x10: a board built with
// cfg(2) alone gives no answer there.
ModuleConfig cfg(std::uint8_t type, Fault fault = Fault::none, std::uint8_t second_type = 0) {
  ModuleConfig c;
  c.type = type;
  c.fault = fault;
  c.second_type = second_type;
  return c;
}

// module_init fills in a default Module, and the result is returned by value, so each test gets
// its own independent model.
Module make_module(ModuleConfig config) {
  Module m;
  module_init(m, config);
  return m;
}

// The set-up that the library's SPI link makes.
void spi_ready(Module& m) {
  // The steps run in this order because SpiReceiveBufferLayout expects the log to read mode, bits,
  // then speed. A transfer made before mode 2 is set gets all zeros back and the log line "spi not
  // set up".
  module_spi_set_mode(m, 2);
  module_spi_set_bits(m, 8);
  module_spi_set_speed(m, 250000);
}

// What the library puts on the wire for a request frame: command, data and
// check byte, then zeros up to the request's length plus the reply's plus 10.
Bytes spi_tx_for(const Bytes& frame) {
  // The address bytes are not sent over SPI. The command and its data go first, followed by their
  // check byte. For {0x14, 0x83, '<'}, the buffer is 3 + 3 + 10 = 16 bytes long, and byte 1
  // becomes the check of '<' (3c, then c3 in the log). A command with no row in the table gets no
  // reply room.
  const FioSpiCommand* row = fio_spi_command(frame[2]);
  Bytes tx(frame.size() + (row != nullptr ? row->reply_len : 0) + 10, 0);
  std::copy(frame.begin() + 2, frame.end(), tx.begin());
  xor_sum_append(tx.data(), static_cast<std::uint16_t>(frame.size() - 2));
  return tx;
}

// The reply frame the library rebuilds from a receive buffer; empty on failure.
Bytes spi_reply_for(const Bytes& frame, const Bytes& rx) {
  // rx is copied into the library's fixed-size buffer, and the reply code is searched for with its
  // top bit set: 0xBC for '<'. The result is the first 1 + reply_len bytes of the rebuilt frame,
  // for example {0x14, 0x83, 0xBC, type}.
  const FioSpiCommand* row = fio_spi_command(frame[2]);
  std::array<std::uint8_t, FIO_SPI_BUF> buf{};
  std::copy(rx.begin(), rx.end(), buf.begin());
  std::array<std::uint8_t, 64> reply{};
  auto marker = static_cast<std::uint8_t>(row->marked_as | 0x80);
  if (spi_reply_unpack(frame.data(), buf, marker, row->reply_len, reply.data()) != 0) return {};
  return Bytes(reply.begin(), reply.begin() + 1 + row->reply_len);
}

// --- the model alone ---------------------------------------------------------------

TEST(FioModule, ModuleIdOnBothLinksForEveryType) {
  // Types 4 and 0 are included as well: the model still answers with them, even though the
  // library's probe rejects them (see ProbeFindsEveryAcceptedType).
  for (std::uint8_t type : {1, 2, 3, 219, 220, 221, 4, 0}) {
    Module m = make_module(cfg(type));
    auto frames = module_serial_feed(m, str({0x14, 0x83, '<'}));
    // A serial reply is the address, 0x83, the command with bit 7 set, and then the type.
    EXPECT_EQ(frames, std::vector<std::string>{str({0x14, 0x83, 0xBC, type})}) << int{type};

    spi_ready(m);
    const Bytes frame{0x14, 0x83, '<'};
    Bytes tx = spi_tx_for(frame);
    // 3 frame bytes + 3 reply bytes + 10 = 16.
    ASSERT_EQ(tx.size(), 16u);
    Bytes rx = module_spi_transfer(m, tx);
    ASSERT_EQ(rx.size(), tx.size());
    EXPECT_EQ(spi_reply_for(frame, rx), (Bytes{0x14, 0x83, 0xBC, type})) << int{type};
  }
}

TEST(FioModule, SpiReceiveBufferLayout) {
  Module m = make_module(cfg(219));
  spi_ready(m);
  Bytes rx = module_spi_transfer(m, spi_tx_for({0x14, 0x83, '<'}));
  // Zeros under the request and its check byte, then code, type, check; zeros.
  Bytes want(16, 0);
  // At 2, 3 and 4 are the code 0xBC, the type 219 (0xDB), and the check 0xFF ^ 0xBC ^ 0xDB, which
  // is 0x98. The log line "spi< bc db 98" shows the same bytes.
  want[2] = 0xBC;
  want[3] = 0xDB;
  want[4] = 0xFF ^ 0xBC ^ 0xDB;
  EXPECT_EQ(rx, want);
  EXPECT_EQ(m.log, (std::vector<std::string>{"spi mode 2", "spi bits 8", "spi speed 250000",
                                              "spi> 3c c3 (16)", "spi< bc db 98"}));
}

TEST(FioModule, SerialReplyLengthsByCommandAndType) {
  struct Case {
    std::uint8_t type;
    Bytes request;
    std::size_t reply_len;
  };
  // Outputs frames are padded with zeros to the length each type takes: 19 bytes for type 1, 29
  // for type 2 and 35 for 219. For an input read ('4'), type 1 answers 15 bytes and the others
  // answer 22.
  Bytes outputs19{0x14, 0x83, '7'}, outputs29{0x14, 0x83, '7'}, outputs35{0x14, 0x83, '7'};
  outputs19.resize(19);
  outputs29.resize(29);
  outputs35.resize(35);
  const Case cases[] = {
      {2, {0x14, 0x83, '<'}, 4},
      {2, {0x14, 0x83, '1', 0xFF}, 10},
      {2, {0x14, 0x83, '2', 0, 0, 0, 0}, 4},
      {2, {0x14, 0x83, ':', 50}, 4},
      {1, outputs19, 4},
      {2, outputs29, 4},
      {219, outputs35, 4},
      {1, {0x14, 0x83, '4'}, 15},
      {2, {0x14, 0x83, '4'}, 22},
      {219, {0x14, 0x83, '4'}, 22},
      {221, {0x14, 0x83, '4'}, 22},
  };
  for (const Case& c : cases) {
    Module m = make_module(cfg(c.type));
    auto frames = module_serial_feed(m, str(c.request));
    ASSERT_EQ(frames.size(), 1u) << int{c.type} << " " << c.request[2];
    EXPECT_EQ(frames[0].size(), c.reply_len) << int{c.type} << " " << c.request[2];
    // Every reply, whatever its length, carries the request's code with bit 7 set.
    EXPECT_EQ(static_cast<std::uint8_t>(frames[0][2]), c.request[2] | 0x80);
  }
}

TEST(FioModule, SpiReplyLengthsMatchTheLinksTable) {
  for (const Bytes& frame : {Bytes{0x14, 0x83, '<'}, Bytes{0x14, 0x83, '1', 0xFF},
                             Bytes{0x14, 0x83, '2', 0, 0, 0, 0}, Bytes{0x14, 0x83, '4'},
                             Bytes{0x14, 0x83, ':', 10}}) {
    Module m = make_module(cfg(219));
    spi_ready(m);
    Bytes reply = spi_reply_for(frame, module_spi_transfer(m, spi_tx_for(frame)));
    // On SPI, each reply is one code byte followed by reply_len bytes from the link's table,
    // independent of the module's type.
    EXPECT_EQ(reply.size(), 1u + fio_spi_command(frame[2])->reply_len) << frame[2];
  }
  Bytes outputs{0x14, 0x83, '7'};
  outputs.resize(35);
  Module m = make_module(cfg(219));
  spi_ready(m);
  EXPECT_EQ(spi_reply_for(outputs, module_spi_transfer(m, spi_tx_for(outputs))),
            (Bytes{0x14, 0x83, 0xB7, 0}));
}

TEST(FioModule, KeepsOutputsTimestampStatusAndWatchdog) {
  Module m = make_module(cfg(2));
  const Bytes inputs{0x01, 0x80, 0, 0x55};
  // Inputs are set by module address. A '4' read returns them starting at byte 3 of the reply.
  module_set_inputs(m, 0x14, inputs);
  module_set_status(m, 0x14, 0x81, 3, 4);

  // Data bytes 3 onward of an outputs frame land in units[0].outputs from index 0, so 0x40 goes to
  // outputs[0] and 0xC0 to outputs[2].
  Bytes outputs{0x14, 0x83, '7', 0x40, 0, 0xC0};
  outputs.resize(29);
  module_serial_feed(m, str(outputs));
  EXPECT_EQ(m.units[0].outputs[0], 0x40);
  EXPECT_EQ(m.units[0].outputs[2], 0xC0);

  module_serial_feed(m, str({0x14, 0x83, '2', 0x12, 0x34, 0x56, 0x78}));
  auto read = bytes(module_serial_feed(m, str({0x14, 0x83, '4'})).at(0));
  ASSERT_EQ(read.size(), 22u);
  EXPECT_EQ(Bytes(read.begin() + 3, read.begin() + 7), inputs);
  EXPECT_EQ(Bytes(read.begin() + 18, read.end()), (Bytes{0x12, 0x34, 0x56, 0x78}))
      << "the timestamp is big-endian";

  // Status: flags and counts as they stand, then the mask clears flags.
  auto status = bytes(module_serial_feed(m, str({0x14, 0x83, '1', 0x01})).at(0));
  EXPECT_EQ(status, (Bytes{0x14, 0x83, 0xB1, 0x81, 3, 4, 0, 0, 0, 0}));
  // Each reply reports the flags as they stood before the mask was applied. Mask 0x01 turns 0x81
  // into 0x80. Mask 0xFF then clears the remaining flag and also the counts 3 and 4, so the third
  // reply is all zeros.
  status = bytes(module_serial_feed(m, str({0x14, 0x83, '1', 0xFF})).at(0));
  EXPECT_EQ(status, (Bytes{0x14, 0x83, 0xB1, 0x80, 3, 4, 0, 0, 0, 0}));
  status = bytes(module_serial_feed(m, str({0x14, 0x83, '1', 0xFF})).at(0));
  EXPECT_EQ(status, (Bytes{0x14, 0x83, 0xB1, 0, 0, 0, 0, 0, 0, 0}));

  // A non-zero watchdog value is stored and answered with 1. A value of 0 is answered with 0.
  EXPECT_EQ(bytes(module_serial_feed(m, str({0x14, 0x83, ':', 55})).at(0)),
            (Bytes{0x14, 0x83, 0xBA, 1}));
  EXPECT_EQ(m.units[0].watchdog, 55);
  EXPECT_EQ(bytes(module_serial_feed(m, str({0x14, 0x83, ':', 0})).at(0)),
            (Bytes{0x14, 0x83, 0xBA, 0}));
}

TEST(FioModule, SerialFramesSplitOrForOthers) {
  Module m = make_module(cfg(2, Fault::none, 1));
  // A frame cut off before its command byte gets no answer until the rest of it arrives in a later
  // feed.
  EXPECT_TRUE(module_serial_feed(m, str({0x14, 0x83})).empty());
  EXPECT_EQ(module_serial_feed(m, str({'<'})), std::vector<std::string>{str({0x14, 0x83, 0xBC, 2})});
  EXPECT_EQ(module_serial_feed(m, str({0x10, 0x83, '<'})),
            std::vector<std::string>{str({0x10, 0x83, 0xBC, 1})});
  // The second module's inputs are its own: 8 of them for a type 1.
  module_set_inputs(m, 0x10, Bytes{0x04});
  auto read = bytes(module_serial_feed(m, str({0x10, 0x83, '4'})).at(0));
  EXPECT_EQ(read.size(), 15u);
  EXPECT_EQ(read[3], 0x04);

  Module single = make_module(cfg(2));
  // With no second module, address 0x10 gets no answer. A second byte other than 0x83 makes the
  // frame ignored and logged.
  EXPECT_TRUE(module_serial_feed(single, str({0x10, 0x83, '<'})).empty());
  EXPECT_TRUE(module_serial_feed(single, str({0x14, 0x00, '<'})).empty());
  EXPECT_EQ(single.log.back(), "ser ignored 14 00 3c");
  // A configuration frame split over two writes is answered once it is whole.
  EXPECT_TRUE(module_serial_feed(single, str({0x14, 0x83, '3', 1, 0x80, 0x88})).empty());
  EXPECT_EQ(module_serial_feed(single, str({0x88})), std::vector<std::string>{str({0x14, 0x83, 0xB3, 0})});
  // The last log line is the reply, so the whole request sits one line before it.
  EXPECT_EQ(single.log[single.log.size() - 2], "ser> 14 83 33 01 80 88 88");
  // A command the module does not know is logged, not mistaken for another.
  EXPECT_TRUE(module_serial_feed(single, str({0x14, 0x83, ';'})).empty());
  EXPECT_EQ(single.log.back(), "ser unanswered 14 83 3b");
}

TEST(FioModule, Faults) {
  struct Case {
    const char* what;
    Fault fault;
    std::vector<std::string> serial;  // reply frames to '<'
    bool spi_ok;
  };
  // wrong_code changes the serial reply code to 0xBD. bad_check and late_marker leave the serial
  // reply as it normally is and only break the SPI reply.
  const Case cases[] = {
      {"none", Fault::none, {str({0x14, 0x83, 0xBC, 219})}, true},
      {"silent", Fault::silent, {}, false},
      {"wrong code", Fault::wrong_code, {str({0x14, 0x83, 0xBD, 219})}, false},
      {"bad check", Fault::bad_check, {str({0x14, 0x83, 0xBC, 219})}, false},
      {"late marker", Fault::late_marker, {str({0x14, 0x83, 0xBC, 219})}, false},
  };
  const Bytes frame{0x14, 0x83, '<'};
  for (const Case& c : cases) {
    Module m = make_module(cfg(219, c.fault));
    EXPECT_EQ(module_serial_feed(m, str(frame)), c.serial) << c.what;
    spi_ready(m);
    Bytes rx = module_spi_transfer(m, spi_tx_for(frame));
    EXPECT_EQ(!spi_reply_for(frame, rx).empty(), c.spi_ok) << c.what;
    if (c.fault == Fault::late_marker) {
      // With late_marker, the reply code sits in the very last received byte, so the frame cannot
      // be rebuilt.
      EXPECT_EQ(rx.back(), 0xBC);
    }
    if (c.fault == Fault::silent) {
      EXPECT_EQ(rx, Bytes(16, 0));
    }
  }
}

TEST(FioModule, AnswersOnlyOnItsLinks) {
  struct Case {
    Link link;
    bool serial;
    bool spi;
  };
  // The link setting applies to the module at 0x14 only. The second module at 0x10 answers on
  // serial in every case.
  const Case cases[] = {{Link::serial, true, false}, {Link::spi, false, true}, {Link::both, true, true}};
  const Bytes frame{0x14, 0x83, '<'};
  for (const Case& c : cases) {
    ModuleConfig config = cfg(221, Fault::none, 1);
    config.link = c.link;
    Module m = make_module(config);
    spi_ready(m);
    EXPECT_EQ(module_serial_feed(m, str(frame)).size(), c.serial ? 1u : 0u);
    EXPECT_EQ(spi_reply_for(frame, module_spi_transfer(m, spi_tx_for(frame))).empty(), !c.spi);
    EXPECT_EQ(module_serial_feed(m, str({0x10, 0x83, '<'})).size(), 1u) << "the second module";
  }
}

TEST(FioModule, FaultOnChosenExchangesOnly) {
  ModuleConfig config = cfg(219, Fault::bad_check);
  // Exchanges are counted from 0 here. Faulting exchanges 1 and 3 out of 0 to 4 gives "oxoxo".
  config.fault_exchanges = {1, 3};
  Module m = make_module(config);
  spi_ready(m);
  const Bytes frame{0x14, 0x83, '<'};
  std::string got;
  for (int i = 0; i < 5; ++i)
    got += spi_reply_for(frame, module_spi_transfer(m, spi_tx_for(frame))).empty() ? 'x' : 'o';
  EXPECT_EQ(got, "oxoxo");
}

TEST(FioModule, SpiNeedsModeTwoAndAGoodRequest) {
  const Bytes frame{0x14, 0x83, '<'};
  Module m = make_module(cfg(219));
  EXPECT_EQ(module_spi_transfer(m, spi_tx_for(frame)), Bytes(16, 0)) << "mode 0 after reset";
  EXPECT_EQ(m.log.back(), "spi not set up");
  spi_ready(m);
  Bytes tx = spi_tx_for(frame);
  // This flips one bit of the check byte, c3 becomes e3, and the model rejects the request without
  // answering.
  tx[1] ^= 0x20;
  EXPECT_EQ(module_spi_transfer(m, tx), Bytes(16, 0));
  EXPECT_EQ(m.log.back(), "spi bad check 3c e3");
  // For 'B', spi_tx_for builds a 17-byte buffer. The model logs the request as unanswered and
  // clocks back zeros.
  EXPECT_EQ(module_spi_transfer(m, spi_tx_for({0x14, 0x83, 'B'})), Bytes(17, 0));
  EXPECT_EQ(m.log.back(), "spi unanswered 42");
}

TEST(FioModule, BoardDescriptionLines) {
  struct Case {
    const char* line;
    bool ok;
    bool fitted;
    int type;
    Link link;
    int second;
    Fault fault;
    std::vector<unsigned> exchanges;
  };
  // The failing lines show the defaults, which those lines leave in place: fitted, type 219, both
  // links, no second module, no fault. A bare type sets the link to serial for 2 and to spi for
  // 219.
  const Case cases[] = {
      {"2", true, true, 2, Link::serial, 0, Fault::none, {}},
      {"219", true, true, 219, Link::spi, 0, Fault::none, {}},
      {"221 both", true, true, 221, Link::both, 0, Fault::none, {}},
      {"7 spi", true, true, 7, Link::spi, 0, Fault::none, {}},
      {"none", true, false, 219, Link::both, 0, Fault::none, {}},
      {"second 1", true, true, 219, Link::both, 1, Fault::none, {}},
      {"fault late-marker", true, true, 219, Link::both, 0, Fault::late_marker, {}},
      {"fault bad-check 0,3", true, true, 219, Link::both, 0, Fault::bad_check, {0, 3}},
      {"256", false, true, 219, Link::both, 0, Fault::none, {}},
      {"2 usb", false, true, 219, Link::both, 0, Fault::none, {}},
      {"second 0", false, true, 219, Link::both, 0, Fault::none, {}},
      {"fault loud", false, true, 219, Link::both, 0, Fault::none, {}},
      {"fault silent 1,x", false, true, 219, Link::both, 0, Fault::none, {}},
      {"", false, true, 219, Link::both, 0, Fault::none, {}},
  };
  for (const Case& c : cases) {
    ModuleConfig config;
    std::string error;
    EXPECT_EQ(module_config_line(config, c.line, error), c.ok) << c.line;
    EXPECT_EQ(error.empty(), c.ok) << c.line;
    EXPECT_EQ(config.fitted, c.fitted) << c.line;
    EXPECT_EQ(config.type, c.type) << c.line;
    EXPECT_EQ(config.link, c.link) << c.line;
    EXPECT_EQ(config.second_type, c.second) << c.line;
    EXPECT_EQ(config.fault, c.fault) << c.line;
    EXPECT_EQ(config.fault_exchanges, c.exchanges) << c.line;
  }
}

TEST(FioModule, NoModuleFittedAnswersNothing) {
  ModuleConfig config = cfg(2, Fault::none, 1);
  config.fitted = false;
  // Even with no module fitted, the model still logs the SPI set-up and each serial request.
  // log[3] is the serial request that follows the three set-up lines.
  Module m = make_module(config);
  spi_ready(m);
  EXPECT_TRUE(module_serial_feed(m, str({0x14, 0x83, '<'})).empty());
  EXPECT_TRUE(module_serial_feed(m, str({0x10, 0x83, '<'})).empty());
  EXPECT_EQ(module_spi_transfer(m, spi_tx_for({0x14, 0x83, '<'})), Bytes(16, 0));
  EXPECT_EQ(m.log.front(), "spi mode 2");
  EXPECT_EQ(m.log[3], "ser> 14 83 3c");
}

// --- the library's serial link against the model -------------------------------------

// Serves the master side of a pty with the model in a child process (so that
// the test process stays single-threaded and may fork programs): every write
// of the program is fed to the model and each reply frame written back in one
// write. When stopped, the child hands back the model's frame log.
struct ModelOnPty {
  // The child process serves a copy of this module made at fork. Changes the parent makes after
  // start() never reach it, which is why its log is sent back through a pipe.
  Module module;
  testsupport::PtyPair pty = testsupport::open_pty(true);
  pid_t pid = -1;
  // This is the parent's write end. Closing it wakes the child's poll on the read end, and the
  // child stops serving.
  int stop_fd = -1;
  int log_fd = -1;
  std::vector<std::string> log;  // the model's frame log, once finished

  // The model is set up here, but nothing is served until start().
  explicit ModelOnPty(const ModuleConfig& config) { module_init(module, config); }
  // finish() does nothing when the model was never started or has already been finished, so this
  // destructor is safe after an explicit finish().
  ~ModelOnPty() {
    finish();
    testsupport::close_pty(pty);
  }

  // Starts serving the model as it stands.
  void start() {
    int stop[2], logs[2];
    // If a pipe cannot be made, pid stays at -1, so no child is started and finish() is a no-op.
    if (pipe(stop) != 0 || pipe(logs) != 0) return;
    // Buffered stdio output is flushed first so that the parent and child do not both write it out
    // after the fork.
    fflush(nullptr);
    pid = fork();
    // The child serves until told to stop, then writes its log and calls _exit. This skips the
    // test framework's exit handlers, which belong to the parent.
    if (pid == 0) {
      close(stop[1]);
      close(logs[0]);
      serve(stop[0]);
      std::string text;
      for (const std::string& line : module.log) text += line + "\n";
      testsupport::write_all(logs[1], text);
      _exit(0);
    }
    // The parent closes the ends it does not use. Because logs[1] is closed here, the log pipe
    // reaches end of file once the child's copy of that end is closed.
    close(stop[0]);
    close(logs[1]);
    stop_fd = stop[1];
    log_fd = logs[0];
  }

  void serve(int stop) {
    std::array<char, 512> buf{};
    for (;;) {
      std::array<pollfd, 2> p{{{pty.master, POLLIN, 0}, {stop, POLLIN, 0}}};
      // A failed poll, for example one interrupted by a signal, is simply tried again.
      if (poll(p.data(), p.size(), -1) < 0) continue;
      // Any event on the stop pipe, readable or hung up, ends serving.
      if (p[1].revents != 0) return;
      ssize_t n = read(pty.master, buf.data(), buf.size());
      if (n <= 0) continue;
      // Each frame the feed produces is written back in its own write_all call. A request split
      // over several reads is answered once it is whole.
      for (const std::string& frame : module_serial_feed(module, {buf.data(), std::size_t(n)}))
        testsupport::write_all(pty.master, frame);
    }
  }

  // Stops serving and collects the frame log.
  void finish() {
    if (pid <= 0) return;
    close(stop_fd);
    // This collects the text the child writes before it exits.
    std::string text = testsupport::read_until_quiet(log_fd, 60000, 60000);
    close(log_fd);
    // The child is reaped before pid is cleared, so that a second finish() call does nothing.
    waitpid(pid, nullptr, 0);
    pid = -1;
    // The text is split at each newline. Every line the child writes ends in one, so no line is
    // lost.
    for (std::size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
      log.push_back(text.substr(at, nl - at));
  }
  // This counts the "ser> " log lines, which is the number of request frames the model received on
  // serial.
  std::size_t requests() const {
    std::size_t n = 0;
    for (const std::string& line : log) n += line.starts_with("ser> ");
    return n;
  }
};

TEST(FioLinkSerial, ProbeFindsEveryAcceptedType) {
  opt_terminal = 1;
  struct Case {
    std::uint8_t type;
    Fault fault;
    int found;
  };
  const Case cases[] = {
      {1, Fault::none, 1},     {2, Fault::none, 2},     {3, Fault::none, 3},
      {219, Fault::none, 219}, {220, Fault::none, 220}, {221, Fault::none, 221},
      {4, Fault::none, 0},     {0, Fault::none, 0},     {2, Fault::silent, 0},
  };
  for (const Case& c : cases) {
    ModelOnPty board(cfg(c.type, c.fault));
    board.start();
    std::array<std::uint8_t, 32> reply{}, req{};
    // The probe returns the type it found. For types 4 and 0, and for a silent module, it returns
    // 0, even though the model still answers types 4 and 0.
    EXPECT_EQ(spi_probe_serial(board.pty.slave, 0x14, reply.data(), req.data()), c.found)
        << int{c.type};
    board.finish();
    ASSERT_FALSE(board.log.empty());
    EXPECT_EQ(board.log.front(), "ser> 14 83 3c");
  }
}

TEST(FioLinkSerial, SecondModuleAnswersAtItsAddress) {
  opt_terminal = 1;
  ModelOnPty board(cfg(2, Fault::none, 1));
  board.start();
  std::array<std::uint8_t, 32> reply{}, req{};
  EXPECT_EQ(spi_probe_serial(board.pty.slave, 0x10, reply.data(), req.data()), 1);
  // Both probes go to one model: 0x10 answers with its type 1 and 0x14 with its type 2.
  EXPECT_EQ(spi_probe_serial(board.pty.slave, 0x14, reply.data(), req.data()), 2);
}

TEST(FioLinkSerial, FailedExchanges) {
  opt_terminal = 1;
  struct Case {
    Fault fault;
    int result;
    long at_least_ms;
  };
  const Case cases[] = {
      {Fault::silent, 2, 1500},
      {Fault::wrong_code, 3, 0},
  };
  for (const Case& c : cases) {
    ModelOnPty board(cfg(2, c.fault));
    board.start();
    const std::array<std::uint8_t, 3> req{0x14, 0x83, '<'};
    std::array<std::uint8_t, 32> reply{};
    auto start = Clock::now();
    // The request is 3 bytes, the expected reply is 4 bytes, and the expected reply code is 0xBC.
    EXPECT_EQ(serial_transact(req.data(), 3, reply.data(), 4, 0xBC, board.pty.slave), c.result);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    board.finish();
    // For a silent module, the exchange takes at least 1.5 s before returning 2. For a wrong code,
    // it returns 3 without any such wait. Either way, three requests reach the model.
    EXPECT_GE(ms, c.at_least_ms);
    EXPECT_EQ(board.requests(), 3u);
  }
}

TEST(FioLinkSerial, InputsWithTheirTimestamp) {
  opt_terminal = 1;
  ModelOnPty board(cfg(2));
  // The inputs are set before start() so that the child's copy of the model already holds them.
  module_set_inputs(board.module, 0x14, Bytes{0x11, 0, 0x22});
  board.start();
  std::array<std::uint8_t, 7> stamp{0x14, 0x83, '2', 0xA1, 0xB2, 0xC3, 0xD4};
  std::array<std::uint8_t, 32> reply{};
  ASSERT_EQ(link_transact(stamp.data(), 7, reply.data(), 4, 0xB2, board.pty.slave), 0);
  std::array<std::uint8_t, 3> read{0x14, 0x83, '4'};
  reply.fill(0);
  ASSERT_EQ(link_transact(read.data(), 3, reply.data(), 22, 0xB4, board.pty.slave), 0);
  board.finish();
  EXPECT_EQ(reply[3], 0x11);
  EXPECT_EQ(reply[5], 0x22);
  EXPECT_EQ(fio_get_be32(&reply[18]), 0xA1B2C3D4u);
  // Only the 22 frame bytes are written into reply, so reply[22] keeps the zero from fill.
  EXPECT_EQ(reply[22], 0) << "no byte beyond the frame";
}

TEST(FioLinkSerial, LinkFailureEndsTheProgram) {
  struct Case {
    std::uint8_t continuous;
    std::string keys;
    int exit_code;
  };
  // Each case runs in a child process, with c.keys handed to run_child as its keys. The child
  // exits with code 1 only when continuous is 1 and the keys are two escape bytes. Otherwise it
  // exits with 0.
  const Case cases[] = {{0, "\x1b\x1b", 0}, {1, "\x1b\x1b", 1}, {1, "", 0}};
  for (const Case& c : cases) {
    ModelOnPty board(cfg(2, Fault::wrong_code));
    board.start();
    int slave = board.pty.slave;
    auto child = testsupport::run_child(
        [&c, slave] {
          opt_terminal = 1;
          opt_continuous = c.continuous;
          std::array<std::uint8_t, 3> req{0x14, 0x83, '<'};
          std::array<std::uint8_t, 8> reply{};
          link_transact(req.data(), 3, reply.data(), 4, 0xBC, slave);
          fprintf(stderr, "returned");
        },
        c.keys);
    board.finish();
    EXPECT_TRUE(child.exited);
    EXPECT_EQ(child.code, c.exit_code);
    // Because stderr stays empty, "returned" was never printed: link_transact ended the process
    // after its three failed requests.
    EXPECT_EQ(child.err, "");
    EXPECT_EQ(board.requests(), 3u);
  }
}

}  // namespace
