// Decoding and serving single requests, without sockets.
#include "devreq.h"
#include "devreq_wire.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

namespace wire = devreq::wire;

// A board with one serial port, one spidev node and the datakey.
struct FakeBoard {
  uint32_t driven = 0;                             // DTR/RTS as the program set them
  uint32_t inputs = wire::kModemCts | wire::kModemCar;
  std::vector<std::string> log;
  std::vector<uint8_t> last_tx;
  uint32_t last_speed = 0;
  int calls = 0;                                   // hook calls of any kind
};

// Every lambda captures the board by reference, so the board must outlive the returned Hooks.
// node_for accepts only the three emulated paths and names each node by its own path; any other
// path gets an empty string, which the pass-through test depends on.
devreq::Hooks hooks_for(FakeBoard& b) {
  devreq::Hooks h;
  h.node_for = [&b](const std::string& path, uint64_t) -> std::string {
    ++b.calls;
    if (path == "/dev/sp5s" || path == "/dev/manufacturer" || path == "/dev/datakey") return path;
    return "";
  };
  h.get_modem = [&b](const std::string&) {
    ++b.calls;
    return b.driven | b.inputs;
  };
  h.set_modem = [&b](const std::string&, uint32_t bits) {
    ++b.calls;
    b.driven = bits;
  };
  // Records the transmitted bytes and speed, then answers with each byte's complement, so tx 3c c3
  // 00 comes back as c3 3c ff.
  h.spi_transfer = [&b](const std::string&, std::span<const uint8_t> tx, uint32_t speed) {
    ++b.calls;
    b.last_tx.assign(tx.begin(), tx.end());
    b.last_speed = speed;
    std::vector<uint8_t> rx;
    for (uint8_t c : tx) rx.push_back(uint8_t(~c));
    return rx;
  };
  // Logging does not increment calls, so the pass-through test's count of one covers only the
  // lookup hooks.
  h.log = [&b](const std::string& line) { b.log.push_back(line); };
  return h;
}

// Produces the four-byte wire encoding of v through put_u32, the same form the modem-bit
// arguments, the speed argument and the modem-bit replies use.
std::vector<uint8_t> be32(uint32_t v) {
  std::vector<uint8_t> out(4);
  wire::put_u32(out.data(), v);
  return out;
}

// Lays out speed at offset 0, eight bits per word at offset 4 and the length field at offset 8,
// with the remaining header bytes left zero and tx after the header. len_field is passed
// separately from tx so that a case can make them disagree, as in two tx bytes with a length of 3.
std::vector<uint8_t> spi_in(uint32_t speed, std::vector<uint8_t> tx, uint32_t len_field) {
  std::vector<uint8_t> in(wire::kSpiHeaderLen + tx.size());
  wire::put_u32(in.data(), speed);
  in[4] = 8;
  wire::put_u32(in.data() + 8, len_field);
  std::copy(tx.begin(), tx.end(), in.begin() + wire::kSpiHeaderLen);
  return in;
}

devreq::Request req(const char* path, uint32_t code, std::vector<uint8_t> in = {}) {
  return devreq::Request{1234, path, 0, code, std::move(in)};
}

// err is compared only when result is negative. out, driven_after and log are always compared,
// with an empty log meaning nothing may be logged.
struct Case {
  const char* name;
  uint32_t driven_before;
  devreq::Request request;
  int32_t result;
  int32_t err;
  std::vector<uint8_t> out;
  uint32_t driven_after;
  std::vector<std::string> log;
};

TEST(Handle, RequestTable) {
  const uint32_t dtr = wire::kModemDtr, rts = wire::kModemRts, cts = wire::kModemCts,
                 car = wire::kModemCar;
  // The modem cases show that set and bic drop input lines and that the log prints the driven bits
  // left afterwards. For example, setting rts|cts leaves only rts driven and logs 0x004, and
  // clearing rts from rts|dtr leaves dtr and logs 0x002.
  const std::vector<Case> cases = {
      {"get shows driven and input lines", rts, req("/dev/sp5s", wire::kTiocmget), 0, 0,
       be32(rts | cts | car), rts, {}},
      {"set takes only the driven lines", dtr, req("/dev/sp5s", wire::kTiocmset, be32(rts | cts)),
       0, 0, {}, rts, {"modem /dev/sp5s set 0x004"}},
      {"bis adds to the driven lines", rts, req("/dev/sp5s", wire::kTiocmbis, be32(dtr)), 0, 0, {},
       rts | dtr, {"modem /dev/sp5s bis 0x006"}},
      {"bic clears only the named lines", rts | dtr, req("/dev/sp5s", wire::kTiocmbic, be32(rts)),
       0, 0, {}, dtr, {"modem /dev/sp5s bic 0x002"}},
      {"set with a short argument", rts, req("/dev/sp5s", wire::kTiocmset, {1, 2}), -1, EINVAL,
       {}, rts, {}},
      {"sync mode block recorded", 0, req("/dev/sp5s", wire::kSyncMode, {1, 10, 0, 0}), 0, 0, {},
       0, {"ioctl /dev/sp5s 0x40047300 01 0a 00 00"}},
      {"mode block under request 0 recorded and refused", 0, req("/dev/sp5s", wire::kSyncModeZero, {0, 10, 0, 1}),
       -1, ENOTTY, {}, 0, {"ioctl /dev/sp5s 0x00000000 00 0a 00 01"}},
      {"spidev mode recorded", 0, req("/dev/manufacturer", wire::kSpiWrMode, {2}), 0, 0, {}, 0,
       {"spi /dev/manufacturer mode 2"}},
      {"spidev word size recorded", 0, req("/dev/manufacturer", wire::kSpiWrBits, {8}), 0, 0, {},
       0, {"spi /dev/manufacturer bits 8"}},
      {"spidev speed recorded", 0, req("/dev/manufacturer", wire::kSpiWrSpeed, be32(250000)), 0, 0,
       {}, 0, {"spi /dev/manufacturer speed 250000"}},
      {"spi message returns rx", 0,
       req("/dev/manufacturer", wire::kSpiMessage1, spi_in(250000, {0x3c, 0xc3, 0x00}, 3)), 3, 0,
       {0xc3, 0x3c, 0xff}, 0, {}},
      {"spi message of nothing", 0, req("/dev/manufacturer", wire::kSpiMessage1, spi_in(0, {}, 0)),
       0, 0, {}, 0, {}},
      {"spi message above the buffer size", 0,
       req("/dev/manufacturer", wire::kSpiMessage1, spi_in(0, {}, wire::kMaxSpiLen + 1)), -1,
       EMSGSIZE, {}, 0, {}},
      {"spi message shorter than its length", 0,
       req("/dev/manufacturer", wire::kSpiMessage1, spi_in(0, {1, 2}, 3)), -1, EINVAL, {}, 0, {}},
      {"datakey request 6 recorded", 0, req("/dev/datakey", wire::kDatakeyPrepare, {0, 0, 0, 0, 0, 0, 0, 0}),
       0, 0, {}, 0, {"ioctl /dev/datakey 6 0"}},
      {"request 6 on another node", 0, req("/dev/sp5s", wire::kDatakeyPrepare, {0, 0, 0, 0, 0, 0, 0, 0}),
       -1, ENOTTY, {}, 0, {}},
      {"unknown request on an emulated node", 0, req("/dev/sp5s", 0x5413), -1, ENOTTY, {}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh board, so driven lines, logs and SPI settings never carry over from
    // an earlier row.
    FakeBoard b;
    b.driven = c.driven_before;
    devreq::Hooks h = hooks_for(b);
    devreq::Reply r = devreq::handle(c.request, h);
    EXPECT_FALSE(r.passthrough);
    EXPECT_EQ(r.result, c.result);
    if (c.result < 0) {
      EXPECT_EQ(r.err, c.err);
    }
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(b.driven, c.driven_after);
    EXPECT_EQ(b.log, c.log);
  }
}

// Each request code tried here, on a path that node_for rejects, makes exactly one hook call. So
// handle asks node_for first and touches no other hook before it answers pass-through.
TEST(Handle, NodesTheBoardDoesNotEmulatePassThrough) {
  for (uint32_t code : {wire::kTiocmget, wire::kTiocmset, wire::kSyncMode, wire::kSpiMessage1,
                        wire::kDatakeyPrepare}) {
    FakeBoard b;
    devreq::Hooks h = hooks_for(b);
    devreq::Reply r = devreq::handle(req("/dev/pts/3", code, be32(0)), h);
    EXPECT_TRUE(r.passthrough) << std::hex << code;
    EXPECT_EQ(b.calls, 1) << "only node_for may be asked";
    EXPECT_TRUE(b.log.empty());
  }
}

// When node_for accepts the path but the request's own hook is absent, handle fails with ENOTTY
// instead of passing through. With no node_for at all, even TIOCMGET passes through.
TEST(Handle, MissingHooksFailLikeADriverWithoutTheRequest) {
  devreq::Hooks h;
  h.node_for = [](const std::string& path, uint64_t) { return path; };
  for (const devreq::Request& q :
       {req("/dev/sp1", wire::kTiocmget), req("/dev/sp1", wire::kTiocmbis, be32(4)),
        req("/dev/manufacturer", wire::kSpiWrMode, {2}),
        req("/dev/manufacturer", wire::kSpiMessage1, spi_in(0, {1}, 1))}) {
    devreq::Reply r = devreq::handle(q, h);
    EXPECT_FALSE(r.passthrough);
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.err, ENOTTY);
  }
  devreq::Hooks none;
  EXPECT_TRUE(devreq::handle(req("/dev/sp1", wire::kTiocmget), none).passthrough);
}

TEST(Handle, SpidevSettingsAreKeptPerNodeAndUsedByTransfers) {
  FakeBoard b;
  devreq::Hooks h = hooks_for(b);
  // Sends a read request with no argument bytes and returns only the reply's out bytes.
  auto rd = [&](uint32_t code) { return devreq::handle(req("/dev/manufacturer", code), h).out; };

  // The kernel's defaults before any set-up; 0 bits per word means 8.
  EXPECT_EQ(rd(wire::kSpiRdMode), std::vector<uint8_t>{0});
  EXPECT_EQ(rd(wire::kSpiRdBits), std::vector<uint8_t>{8});

  // These settings live in h.spi, keyed by node name, so the Hooks object carries state from one
  // handle call to the next. Writing 0 bits per word reads back as 8.
  devreq::handle(req("/dev/manufacturer", wire::kSpiWrMode, {2}), h);
  devreq::handle(req("/dev/manufacturer", wire::kSpiWrBits, {0}), h);
  devreq::handle(req("/dev/manufacturer", wire::kSpiWrSpeed, be32(250000)), h);
  EXPECT_EQ(rd(wire::kSpiRdMode), std::vector<uint8_t>{2});
  EXPECT_EQ(rd(wire::kSpiRdBits), std::vector<uint8_t>{8});
  EXPECT_EQ(rd(wire::kSpiRdSpeed), be32(250000));
  EXPECT_EQ(h.spi.at("/dev/manufacturer").mode, 2);

  // A transfer without its own speed runs at the node's; one with it, at that.
  devreq::handle(req("/dev/manufacturer", wire::kSpiMessage1, spi_in(0, {0x3c}, 1)), h);
  EXPECT_EQ(b.last_speed, 250000u);
  EXPECT_EQ(b.last_tx, std::vector<uint8_t>{0x3c});
  devreq::handle(req("/dev/manufacturer", wire::kSpiMessage1, spi_in(1000000, {1}, 1)), h);
  EXPECT_EQ(b.last_speed, 1000000u);

  // A hook that returns the wrong length still yields exactly len bytes.
  h.spi_transfer = [](const std::string&, std::span<const uint8_t>, uint32_t) {
    return std::vector<uint8_t>{9};
  };
  devreq::Reply r =
      devreq::handle(req("/dev/manufacturer", wire::kSpiMessage1, spi_in(0, {1, 2, 3}, 3)), h);
  EXPECT_EQ(r.result, 3);
  // The one byte the hook returned is padded with zeros up to the requested length of 3.
  EXPECT_EQ(r.out, (std::vector<uint8_t>{9, 0, 0}));
}

}  // namespace
