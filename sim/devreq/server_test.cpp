// The request server's framing, driven through a raw socket.
#include "devreq.h"
#include "devreq_wire.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace wire = devreq::wire;

// Creates a fresh directory with mkdtemp for each fixture and deletes it recursively on
// destruction, so the socket file and any files a test creates go with it.
struct TempDir {
  std::string path;
  TempDir() {
    char tmpl[] = "/tmp/devreq_test.XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
};

// Lays out one request frame. It starts with a 4-byte length that counts everything after itself,
// then a 19-byte fixed part: version (1 byte), the value 77 (4), code (4), rdev (8) and path
// length (2). The path, a 4-byte input length and the input follow. For "/dev/sp1" with no input
// the frame is 4 + 19 + 8 + 4 = 35 bytes, and its prefix is 31. The rdev 0x0000000400000041 is
// 4·2^32 + 65 = 17179869249 in decimal, which is the number the hooks record.
std::vector<uint8_t> frame(const std::string& path, uint32_t code, const std::vector<uint8_t>& in,
                           uint8_t version = wire::kVersion) {
  std::vector<uint8_t> f(4 + 19 + path.size() + 4 + in.size());
  uint8_t* p = f.data();
  wire::put_u32(p, uint32_t(f.size() - 4));
  wire::put_u8(p + 4, version);
  wire::put_u32(p + 5, 77);
  wire::put_u32(p + 9, code);
  wire::put_u64(p + 13, 0x0000000400000041ull);
  wire::put_u16(p + 21, uint16_t(path.size()));
  std::copy(path.begin(), path.end(), p + 23);
  wire::put_u32(p + 23 + path.size(), uint32_t(in.size()));
  std::copy(in.begin(), in.end(), p + 27 + path.size());
  return f;
}

// Gives -1 when connect fails, such as when nothing listens at the path. snprintf cuts a path that
// is too long to fit sun_path.
int connect_to(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// One round of the board's poll loop.
void pump(devreq::Server& s, devreq::Hooks& h) {
  // One poll over every descriptor the server names, with a 10-second limit. A timeout or a poll
  // error handles nothing, so a test that expected work fails its checks instead of hanging. Only
  // descriptors with events reach server_handle.
  std::vector<pollfd> fds;
  devreq::server_poll_fds(s, fds);
  if (poll(fds.data(), fds.size(), 10000) <= 0) return;
  for (const pollfd& p : fds)
    if (p.revents) devreq::server_handle(s, p, h);
}

// Reads one reply frame: {passthrough, result, error, out...}; empty at end of stream.
std::vector<uint8_t> read_reply(int fd) {
  // MSG_WAITALL blocks until the whole prefix and body arrive. A short read, as when the server
  // has closed the connection, gives an empty vector. A reply body holds a passthrough byte,
  // result at offset 1, error at 5, out length at 9 and out bytes from 13, so its size is 13 plus
  // the out length.
  uint8_t head[4];
  if (recv(fd, head, 4, MSG_WAITALL) != 4) return {};
  std::vector<uint8_t> body(wire::get_u32(head));
  if (recv(fd, body.data(), body.size(), MSG_WAITALL) != ssize_t(body.size())) return {};
  return body;
}

// The hooks serve only /dev/sp1, since an empty node means the request passes through. Every
// served node reports kModemCts. `seen` records each node_for call in order.
struct ServerTest : ::testing::Test {
  TempDir dir;
  devreq::Server server;
  devreq::Hooks hooks;
  std::vector<std::string> seen;  // path and rdev of each request asked about

  void SetUp() override {
    hooks.node_for = [this](const std::string& path, uint64_t rdev) {
      seen.push_back(path + " " + std::to_string(rdev));
      return path == "/dev/sp1" ? path : std::string();
    };
    hooks.get_modem = [](const std::string&) { return wire::kModemCts; };
    ASSERT_TRUE(devreq::server_open(server, dir.path + "/dev.sock"));
  }
  void TearDown() override { devreq::server_close(server); }
};

TEST_F(ServerTest, AnswersFramesThatArriveInPieces) {
  int fd = connect_to(server.path);
  ASSERT_GE(fd, 0);
  pump(server, hooks);  // accept
  EXPECT_EQ(server.accepted, 1u);

  // Two requests, the first split in the middle, the second sent with the
  // end of the first: both are answered, in order.
  std::vector<uint8_t> a = frame("/dev/sp1", wire::kTiocmget, {});
  std::vector<uint8_t> b = frame("/dev/pts/0", wire::kTiocmget, {});
  // Seven bytes cover the length prefix, the version and two bytes of the next field. The server
  // must keep this partial header across pump rounds rather than misparse it.
  ASSERT_EQ(send(fd, a.data(), 7, 0), 7);
  pump(server, hooks);
  std::vector<uint8_t> rest(a.begin() + 7, a.end());
  rest.insert(rest.end(), b.begin(), b.end());
  // One send carries the tail of the first frame together with all of the second, so the server
  // must split them at the first frame's length.
  ASSERT_EQ(send(fd, rest.data(), rest.size(), 0), ssize_t(rest.size()));
  pump(server, hooks);

  std::vector<uint8_t> r1 = read_reply(fd);
  // 17 = 13 fixed reply bytes + the 4-byte modem word from get_modem.
  ASSERT_EQ(r1.size(), 17u);
  EXPECT_EQ(r1[0], 0);                          // served
  EXPECT_EQ(wire::get_u32(&r1[1]), 0u);         // result
  EXPECT_EQ(wire::get_u32(&r1[9]), 4u);         // out length
  EXPECT_EQ(wire::get_u32(&r1[13]), wire::kModemCts);
  std::vector<uint8_t> r2 = read_reply(fd);
  ASSERT_EQ(r2.size(), 13u);
  EXPECT_EQ(r2[0], 1);                          // pass through
  // Both requests reach node_for in arrival order with the rdev from frame(), 0x0000000400000041 =
  // 17179869249, even the one that is then passed through.
  EXPECT_EQ(seen, (std::vector<std::string>{"/dev/sp1 17179869249", "/dev/pts/0 17179869249"}));
  close(fd);
}

TEST_F(ServerTest, ErrorsTravelInTheWireNumbering) {
  int fd = connect_to(server.path);
  ASSERT_GE(fd, 0);
  pump(server, hooks);
  // /dev/sp1 is served, so the unknown code fails in the server, with result -1 and error number
  // 25.
  std::vector<uint8_t> a = frame("/dev/sp1", 0x12345678, {});
  ASSERT_EQ(send(fd, a.data(), a.size(), 0), ssize_t(a.size()));
  pump(server, hooks);
  std::vector<uint8_t> r = read_reply(fd);
  ASSERT_EQ(r.size(), 13u);
  EXPECT_EQ(int32_t(wire::get_u32(&r[1])), -1);
  EXPECT_EQ(wire::get_u32(&r[5]), 25u);         // ENOTTY
  close(fd);
}

TEST_F(ServerTest, DropsAConnectionThatBreaksTheFormat) {
  const std::vector<std::vector<uint8_t>> bad = {
      {0xff, 0xff, 0xff, 0xff},                                  // oversized frame
      frame("/dev/sp1", wire::kTiocmget, {}, wire::kVersion + 1),  // unknown version
      {0, 0, 0, 2, wire::kVersion, 0},                           // truncated body
  };
  for (const auto& f : bad) {
    int fd = connect_to(server.path);
    ASSERT_GE(fd, 0);
    pump(server, hooks);
    ASSERT_EQ(server.clients.size(), 1u);
    ASSERT_EQ(send(fd, f.data(), f.size(), 0), ssize_t(f.size()));
    pump(server, hooks);
    EXPECT_TRUE(server.clients.empty());
    // An empty read_reply here means end of stream, since the server closed the connection without
    // writing.
    EXPECT_TRUE(read_reply(fd).empty());
    close(fd);
  }
}

TEST_F(ServerTest, AHeldModemReplyComesLateAndOtherClientsAreServedMeanwhile) {
  std::vector<std::string> asked;
  // The hook returns a hold time in milliseconds for each request. Only the first of the three
  // requests this test makes gets 300.
  hooks.modem_hold = [&asked](const std::string& node) {
    asked.push_back(node);
    return asked.size() == 1 ? 300u : 0u;  // only the first request is held
  };
  int slow = connect_to(server.path);
  int other = connect_to(server.path);
  ASSERT_GE(slow, 0);
  ASSERT_GE(other, 0);
  while (server.clients.size() < 2) pump(server, hooks);
  // -1 means nothing is held, so the board's poll loop needs no timeout.
  EXPECT_EQ(devreq::server_timeout_ms(server), -1);

  // Two requests on one connection: the second waits behind the held first.
  std::vector<uint8_t> a = frame("/dev/sp1", wire::kTiocmget, {});
  std::vector<uint8_t> both = a;
  both.insert(both.end(), a.begin(), a.end());
  ASSERT_EQ(send(slow, both.data(), both.size(), 0), ssize_t(both.size()));
  pump(server, hooks);
  // The held reply is due about 300 ms after the request, so the time left is positive and at most
  // 301.
  const int left = devreq::server_timeout_ms(server);
  EXPECT_GT(left, 0);
  EXPECT_LE(left, 301);
  pollfd w{slow, POLLIN, 0};
  // A zero-timeout poll that returns 0 shows that no reply bytes are waiting, including none for
  // the second, queued request.
  EXPECT_EQ(poll(&w, 1, 0), 0);  // nothing answered yet

  ASSERT_EQ(send(other, a.data(), a.size(), 0), ssize_t(a.size()));
  pump(server, hooks);
  EXPECT_EQ(read_reply(other).size(), 17u);

  // Once due, the held reply goes out and the queued frame is served after it.
  while (devreq::server_timeout_ms(server) > 0) poll(nullptr, 0, devreq::server_timeout_ms(server));
  devreq::server_release(server, hooks);
  EXPECT_EQ(read_reply(slow).size(), 17u);
  EXPECT_EQ(read_reply(slow).size(), 17u);
  EXPECT_EQ(devreq::server_timeout_ms(server), -1);
  // Three calls: the held request, the other client's request, and the queued request once
  // released. The last gets 0, so timeout is -1 again.
  EXPECT_EQ(asked.size(), 3u);
  close(slow);
  close(other);
}

TEST_F(ServerTest, ClosingRemovesTheSocketAndReopeningReplacesAStaleOne) {
  devreq::server_close(server);
  struct stat st{};
  // After server_close the socket file is gone, so lstat fails.
  EXPECT_NE(lstat((dir.path + "/dev.sock").c_str(), &st), 0);

  // A socket file left behind by a board that died is replaced...
  int stale = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s/dev.sock", dir.path.c_str());
  ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  close(stale);
  EXPECT_TRUE(devreq::server_open(server, dir.path + "/dev.sock"));
  devreq::server_close(server);

  // ...any other file is not.
  std::string plain = dir.path + "/plain";
  // A regular file at the path makes server_open fail, and the file is left in place.
  std::ofstream(plain).put('x');
  EXPECT_FALSE(devreq::server_open(server, plain));
  EXPECT_EQ(lstat(plain.c_str(), &st), 0);
  // 121 characters after the directory is more than sockaddr_un's path can hold, so the open
  // fails.
  EXPECT_FALSE(devreq::server_open(server, dir.path + "/" + std::string(120, 'x')));
  // TearDown closes again: harmless.
}

}  // namespace
