// Board side of the driver requests: decoding and serving one request, and the
// socket server that the preload library talks to.
#include "devreq.h"

#include "devreq_wire.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace devreq {
namespace {

// err is in this machine's numbering; encode_reply maps it to the wire numbering.
Reply ok(int32_t result = 0) { return Reply{false, result, 0, {}}; }
Reply fail(int err) { return Reply{false, -1, err, {}}; }

// Builds a 4-byte big-endian out-argument, the wire form of a u32.
std::vector<uint8_t> be32(uint32_t v) {
  std::vector<uint8_t> out(4);
  wire::put_u32(out.data(), v);
  return out;
}

// This does nothing without a log hook. The first %s in fmt is always the node, and snprintf cuts
// a line longer than 255 characters.
void log_line(Hooks& h, const char* fmt, const std::string& node, auto... args) {
  if (!h.log) return;
  char line[256];
  std::snprintf(line, sizeof line, fmt, node.c_str(), args...);
  h.log(line);
}

Reply modem(const Request& q, Hooks& h, const std::string& node) {
  // The read returns the hook's bits unmasked, input lines included.
  if (q.request == wire::kTiocmget) {
    if (!h.get_modem) return fail(ENOTTY);
    Reply r = ok();
    r.out = be32(h.get_modem(node));
    return r;
  }
  // A write is a read-modify-write, so it needs both hooks.
  if (!h.set_modem || !h.get_modem) return fail(ENOTTY);
  if (q.in.size() != 4) return fail(EINVAL);
  const uint32_t arg = wire::get_u32(q.in.data());
  // A tty driver changes only the lines it drives; the input bits of a
  // read-modify-write (CTS, CAR, DSR) are ignored.
  const uint32_t cur = h.get_modem(node) & wire::kModemDriven;
  uint32_t bits = cur;
  const char* op = "set";
  // handle routes only the four modem codes here, so anything that is not SET or BIS is BIC.
  // Example: with cur 0x006, BIC 0x024 masks to 0x004 and leaves 0x002; SET 0x122 gives 0x002.
  if (q.request == wire::kTiocmset) {
    bits = arg & wire::kModemDriven;
  } else if (q.request == wire::kTiocmbis) {
    bits = cur | (arg & wire::kModemDriven);
    op = "bis";
  } else {
    bits = cur & ~(arg & wire::kModemDriven);
    op = "bic";
  }
  // set_modem receives the whole new set of driven lines, not the change.
  h.set_modem(node, bits);
  log_line(h, "modem %s %s 0x%03x", node, op, unsigned(bits));
  return ok();
}

Reply spi_message(const Request& q, Hooks& h, const std::string& node) {
  if (!h.spi_transfer) return fail(ENOTTY);
  // The header is 12 bytes. Speed is at 0 and len at 8; bits_per_word, cs_change and delay_usecs
  // at 4..7 are not read.
  if (q.in.size() < wire::kSpiHeaderLen) return fail(EINVAL);
  const uint8_t* p = q.in.data();
  uint32_t speed = wire::get_u32(p);
  const uint32_t len = wire::get_u32(p + 8);
  // An oversized len is checked before the size match because the tx bytes are absent then.
  if (len > wire::kMaxSpiLen) return fail(EMSGSIZE);
  if (q.in.size() != wire::kSpiHeaderLen + len) return fail(EINVAL);
  // An empty transfer succeeds with 0 and never calls the hook.
  if (len == 0) return ok(0);
  // Speed 0 means the node's configured max_speed_hz. operator[] creates the default entry
  // (500000) for a node not seen before.
  if (speed == 0) speed = h.spi[node].max_speed_hz;
  std::span<const uint8_t> tx(p + wire::kSpiHeaderLen, len);
  Reply r = ok(int32_t(len));
  r.out = h.spi_transfer(node, tx, speed);
  // resize pads a short hook result with zeros and cuts a long one.
  r.out.resize(len);  // the transfer always clocks exactly len bytes in
  return r;
}

Reply spi_setup(const Request& q, Hooks& h, const std::string& node) {
  // The settings are served only when a transfer hook exists, as one device.
  if (!h.spi_transfer) return fail(ENOTTY);
  // Creates the defaults (mode 0, 8 bits, 500000 Hz) on first use; the settings are shared by
  // every descriptor of the node.
  SpiSetup& s = h.spi[node];
  Reply r = ok();
  switch (q.request) {
    case wire::kSpiRdMode: r.out = {s.mode}; return r;
    case wire::kSpiRdBits: r.out = {s.bits_per_word}; return r;
    case wire::kSpiRdSpeed: r.out = be32(s.max_speed_hz); return r;
    case wire::kSpiWrMode:
      if (q.in.size() != 1) return fail(EINVAL);
      s.mode = q.in[0];
      log_line(h, "spi %s mode %u", node, unsigned(s.mode));
      return r;
    case wire::kSpiWrBits:
      if (q.in.size() != 1) return fail(EINVAL);
      s.bits_per_word = q.in[0] ? q.in[0] : 8;  // 0 means the default, 8
      log_line(h, "spi %s bits %u", node, unsigned(q.in[0]));
      return r;
    case wire::kSpiWrSpeed:
      if (q.in.size() != 4) return fail(EINVAL);
      s.max_speed_hz = wire::get_u32(q.in.data());
      log_line(h, "spi %s speed %u", node, unsigned(s.max_speed_hz));
      return r;
  }
  return fail(ENOTTY);
}

}  // namespace

// Returns a passthrough reply when node_for is unset or yields "". Otherwise device_request gets
// the first chance, then the code decides.
Reply handle(const Request& q, Hooks& h) {
  const std::string node = h.node_for ? h.node_for(q.path, q.rdev) : std::string();
  if (node.empty()) return Reply{true, 0, 0, {}};
  if (h.device_request) {
    Reply r;
    // When device_request returns false, whatever it wrote into r is dropped.
    if (h.device_request(node, q, r)) return r;
  }

  switch (q.request) {
    case wire::kTiocmget:
    case wire::kTiocmset:
    case wire::kTiocmbis:
    case wire::kTiocmbic: {
      Reply r = modem(q, h, node);
      // The hold applies to every modem-line reply on the node, failures included.
      if (h.modem_hold) r.hold_ms = h.modem_hold(node);
      return r;
    }

    case wire::kSyncMode:
    case wire::kSyncModeZero: {
      // Both codes log the 4-byte block, e.g. "ioctl NODE 0x40047300 01 0a 00 00"; only kSyncMode
      // then succeeds.
      if (q.in.size() != 4) return fail(EINVAL);
      char line[96];
      std::snprintf(line, sizeof line, "ioctl %s 0x%08x %02x %02x %02x %02x", node.c_str(),
                    unsigned(q.request), q.in[0], q.in[1], q.in[2], q.in[3]);
      if (h.log) h.log(line);
      return q.request == wire::kSyncMode ? ok() : fail(ENOTTY);
    }

    case wire::kSpiRdMode:
    case wire::kSpiWrMode:
    case wire::kSpiRdBits:
    case wire::kSpiWrBits:
    case wire::kSpiRdSpeed:
    case wire::kSpiWrSpeed:
      return spi_setup(q, h, node);

    case wire::kSpiMessage1:
      return spi_message(q, h, node);

    case wire::kDatakeyPrepare: {
      // Request 6 belongs to the datakey driver alone.
      if (q.path != wire::kDatakeyPath) return fail(ENOTTY);
      if (q.in.size() != 8) return fail(EINVAL);
      log_line(h, "ioctl %s 6 %llu", node, (unsigned long long)wire::get_u64(q.in.data()));
      return ok();
    }
  }
  // kRtcRead and the TOD codes also end here unless device_request answered them.
  return fail(ENOTTY);
}

// ---------------------------------------------------------------------------
// Server

namespace {

// Parses one request body; false when it breaks the format.
bool decode_request(std::span<const uint8_t> b, Request& q) {
  // The fixed part is 19 bytes: version, pid at 1, code at 5, rdev at 9 and path length at 17.
  constexpr size_t fixed = 1 + 4 + 4 + 8 + 2;
  if (b.size() < fixed || b[0] != wire::kVersion) return false;
  const uint8_t* p = b.data();
  q.pid = int32_t(wire::get_u32(p + 1));
  q.request = wire::get_u32(p + 5);
  q.rdev = wire::get_u64(p + 9);
  const size_t path_len = wire::get_u16(p + 17);
  // The path and the 4-byte argument length must both fit. Example: "/dev/tod" with an 8-byte
  // argument gives 19+8+4+8 = 39 bytes, with in_len at offset 27.
  if (path_len > wire::kMaxPath || b.size() < fixed + path_len + 4) return false;
  q.path.assign(reinterpret_cast<const char*>(p + fixed), path_len);
  const size_t in_len = wire::get_u32(p + fixed + path_len);
  const size_t in_at = fixed + path_len + 4;
  // The argument must end the body exactly; trailing bytes are refused.
  if (b.size() != in_at + in_len) return false;
  q.in.assign(p + in_at, p + in_at + in_len);
  return true;
}

std::vector<uint8_t> encode_reply(const Reply& r) {
  // The body is passthrough (1), result, error and out length (4 each), then out.
  const size_t body = 1 + 4 + 4 + 4 + r.out.size();
  std::vector<uint8_t> f(4 + body);
  uint8_t* p = f.data();
  wire::put_u32(p, uint32_t(body));
  wire::put_u8(p + 4, r.passthrough ? 1 : 0);
  wire::put_u32(p + 5, uint32_t(r.result));
  // The error field is filled only for a negative result; a code missing from the table goes out
  // as 5.
  wire::put_u32(p + 9, r.result < 0 ? wire::err_to_wire(r.err) : 0);
  wire::put_u32(p + 13, uint32_t(r.out.size()));
  std::copy(r.out.begin(), r.out.end(), p + 17);
  return f;
}

// Writes the whole reply; the client waits for it, so a full socket buffer
// drains quickly. A client that stops reading for seconds is dropped.
bool send_all(int fd, const std::vector<uint8_t>& f) {
  size_t done = 0;
  while (done < f.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
    ssize_t n = send(fd, f.data() + done, f.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += size_t(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd w{fd, POLLOUT, 0};
      // Waits up to 5 s for room; a time-out or a poll error drops the client.
      if (poll(&w, 1, 5000) <= 0) return false;
    } else {
      return false;
    }
  }
  return true;
}

// Serves every complete frame in c.pending, up to a reply that is held back;
// false when the connection must go.
bool serve_pending(Connection& c, Hooks& h) {
  size_t at = 0;
  bool good = true;
  // The loop stops at a held reply, so later frames keep their order behind it.
  while (c.held.empty() && c.pending.size() - at >= 4) {
    const uint32_t body = wire::get_u32(c.pending.data() + at);
    if (body > wire::kMaxBody) {
      good = false;
      break;
    }
    // A partial frame waits in pending for more bytes.
    if (c.pending.size() - at - 4 < body) break;
    Request q;
    if (!decode_request(std::span<const uint8_t>(c.pending.data() + at + 4, body), q)) {
      good = false;
      break;
    }
    // The frame counts as consumed before it is served, so a held reply does not serve it twice.
    at += 4 + body;
    const Reply r = handle(q, h);
    if (r.hold_ms > 0) {
      c.held = encode_reply(r);
      c.due = std::chrono::steady_clock::now() + std::chrono::milliseconds(r.hold_ms);
      break;
    }
    if (!send_all(c.fd, encode_reply(r))) {
      good = false;
      break;
    }
  }
  // This removes only the served bytes; partial or queued frames stay.
  c.pending.erase(c.pending.begin(), c.pending.begin() + std::ptrdiff_t(at));
  return good;
}

void drop(Server& s, size_t i) {
  close(s.clients[i].fd);
  s.clients.erase(s.clients.begin() + std::ptrdiff_t(i));
}

}  // namespace

bool server_open(Server& s, const std::string& socket_path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (socket_path.empty() || socket_path.size() >= sizeof addr.sun_path) return false;
  // The size check above leaves room for the terminating NUL copied here.
  std::memcpy(addr.sun_path, socket_path.c_str(), socket_path.size() + 1);

  // Replace a socket left by an earlier run, never any other kind of file.
  struct stat st{};
  if (lstat(socket_path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) unlink(socket_path.c_str());

  // Non-blocking, so the accept and recv loops end on EAGAIN instead of waiting.
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  // The backlog is 64, and fd is closed on either failure.
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 64) != 0) {
    close(fd);
    return false;
  }
  s.listen_fd = fd;
  s.path = socket_path;
  return true;
}

// Held connections still poll for input; their frames queue in pending.
void server_poll_fds(const Server& s, std::vector<pollfd>& fds) {
  if (s.listen_fd >= 0) fds.push_back(pollfd{s.listen_fd, POLLIN, 0});
  for (const Connection& c : s.clients) fds.push_back(pollfd{c.fd, POLLIN, 0});
}

void server_handle(Server& s, const pollfd& pfd, Hooks& h) {
  if (pfd.fd < 0) return;
  // Accepts until EAGAIN; this branch always returns.
  if (pfd.fd == s.listen_fd) {
    for (;;) {
      int fd = accept4(s.listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) return;
      s.clients.push_back(Connection{fd, {}, {}, {}});
      ++s.accepted;
    }
  }
  // An fd missing here (dropped earlier in the same batch) is ignored.
  auto it = std::find_if(s.clients.begin(), s.clients.end(),
                         [&](const Connection& c) { return c.fd == pfd.fd; });
  if (it == s.clients.end()) return;
  const size_t i = size_t(it - s.clients.begin());
  Connection& c = *it;

  uint8_t buf[4096];
  for (;;) {
    ssize_t n = recv(c.fd, buf, sizeof buf, 0);
    if (n > 0) {
      c.pending.insert(c.pending.end(), buf, buf + n);
      // drop invalidates c, so the loop must return at once.
      if (!serve_pending(c, h)) return drop(s, i);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // n == 0 is end of stream; any other error also drops the connection.
    return drop(s, i);  // end of stream or a broken connection
  }
}

int server_timeout_ms(const Server& s) {
  int timeout = -1;
  const auto now = std::chrono::steady_clock::now();
  for (const Connection& c : s.clients) {
    if (c.held.empty()) continue;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(c.due - now).count();
    // +1 rounds the truncated cast up so poll does not wake before due (2.4 ms left gives 3). The
    // cap keeps it within int.
    const int ms = left <= 0 ? 0 : int(std::min<long long>(left + 1, 1 << 30));
    if (timeout < 0 || ms < timeout) timeout = ms;
  }
  return timeout;
}

void server_release(Server& s, Hooks& h) {
  const auto now = std::chrono::steady_clock::now();
  // i advances only when no drop happened, since erase shifts the next client into i.
  for (size_t i = 0; i < s.clients.size();) {
    Connection& c = s.clients[i];
    if (c.held.empty() || now < c.due) {
      ++i;
      continue;
    }
    const std::vector<uint8_t> f = std::move(c.held);
    // A moved-from vector is not guaranteed empty; serve_pending needs held empty to proceed.
    c.held.clear();
    // Serving the queued frames may hold another reply, with a new due time.
    if (!send_all(c.fd, f) || !serve_pending(c, h)) {
      drop(s, i);
      continue;
    }
    ++i;
  }
}

void server_close(Server& s) {
  for (Connection& c : s.clients) close(c.fd);
  s.clients.clear();
  if (s.listen_fd >= 0) {
    close(s.listen_fd);
    s.listen_fd = -1;
    // The path is unlinked only when this server was listening.
    unlink(s.path.c_str());
  }
  s.path.clear();
}

}  // namespace devreq
