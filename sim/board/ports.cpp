// Serial ports and the panel's ports: a pty per node, and what is plugged
// into each (loopback plugs, cables, scripted peers, device emulators).
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "board_protocol.h"
#include "sandbox.h"
#include "supervisor.h"

namespace board {

int find_port(Supervisor& s, std::string_view name) {
  std::string n = node_name(name);
  for (std::size_t i = 0; i < s.ports.size(); ++i)
    if (s.ports[i].node == n) return static_cast<int>(i);
  return -1;
}

void write_some(int fd, std::deque<std::string>& queue) {
  while (!queue.empty()) {
    std::string& chunk = queue.front();
    ssize_t n = write(fd, chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // EAGAIN: the rest when the line has room
    }
    chunk.erase(0, static_cast<std::size_t>(n));
    if (chunk.empty()) queue.pop_front();
  }
}

// ---- who holds a UART ------------------------------------------------------------
// A controller's UART receives only while a program holds its node open:
// what reaches a closed port is lost, and the next program to open it finds
// nothing of it. A pty keeps it (and the supervisor keeps the slave side
// open so that the line's settings persist, as the driver keeps them), so
// the supervisor counts the programs' opens and closes of each UART's node
// and drops what reaches a port that none holds.

namespace {

bool is_uart(std::string_view node) {
  return std::find(std::begin(kSerialNodes), std::end(kSerialNodes), node) != std::end(kSerialNodes);
}

// Without inotify (the machine's instances or watches used up by other
// boards) the port keeps what reaches it, as a pty does, and boardsim says so.
void watch_holders(Supervisor& s, Port& p, const std::string& pts) {
  if (s.holders_fd == -1) s.holders_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (s.holders_fd == -1) {
    s.holders_fd = -2;  // said once
    fprintf(stderr, "boardsim: closed ports keep what reaches them: inotify: %s\n", strerror(errno));
  }
  if (s.holders_fd < 0) return;
  // Added after the supervisor's own open of the slave: only the programs' count.
  p.watch = inotify_add_watch(s.holders_fd, pts.c_str(), IN_OPEN | IN_CLOSE);
  if (p.watch < 0)
    fprintf(stderr, "boardsim: /dev/%s keeps what reaches it while closed: inotify: %s\n", p.node.c_str(),
            strerror(errno));
}

// The last program closed the port: what it left unread goes with it.
void drop_input(Port& p) {
  p.to_slave.clear();
  tcflush(p.slave, TCIFLUSH);
}

// Whether bytes for the program on p reach it now.
bool line_carries(Supervisor& s, Port& p) {
  if (p.mode_refused) return false;
  if (p.watch < 0 || p.holders > 0) return true;
  // A program's open comes before what it sends, so an open that the poll
  // loop has not taken in yet is already queued: take it in before deciding.
  take_holders(s);
  return p.holders > 0;
}

}  // namespace

void take_holders(Supervisor& s) {
  if (s.holders_fd < 0) return;  // none, or none to be had
  alignas(inotify_event) char buf[4096];
  for (;;) {
    const ssize_t n = read(s.holders_fd, buf, sizeof buf);
    if (n <= 0) return;  // EAGAIN: all taken in
    for (std::size_t at = 0; at + sizeof(inotify_event) <= static_cast<std::size_t>(n);) {
      inotify_event e;
      std::memcpy(&e, buf + at, sizeof e);
      at += sizeof e + e.len;
      for (Port& p : s.ports) {
        if (p.watch != e.wd) continue;
        if (e.mask & IN_OPEN) ++p.holders;
        if ((e.mask & IN_CLOSE) && p.holders > 0 && --p.holders == 0) drop_input(p);
      }
    }
  }
}

void to_program(Supervisor& s, Port& p, std::string_view bytes) {
  if (bytes.empty() || !line_carries(s, p)) return;
  p.to_slave.emplace_back(bytes);
  write_some(p.master, p.to_slave);
}

Port& key_port(Supervisor& s) {
  int target = s.active_panel >= 0 ? s.active_panel : s.sci >= 0 ? s.sci : s.sp6;
  return s.ports[static_cast<std::size_t>(target)];
}

namespace {

speed_t panel_line_speed(const Supervisor& s) {
  return s.panel.config.speed == 38400 ? B38400 : B115200;
}

// Whether the program's side of the panel's serial port runs at the panel's
// speed; the display device has no line speed.
bool panel_in_step(const Supervisor& s, const Port& p) {
  if (p.role != Role::panel_fallback) return true;
  termios t{};
  tcgetattr(p.slave, &t);
  return cfgetospeed(&t) == panel_line_speed(s);
}

}  // namespace

void key_to_program(Supervisor& s, std::string_view bytes) {
  Port& p = key_port(s);
  if (panel_in_step(s, p)) return to_program(s, p, bytes);
  // Sent at another speed than the line's, every byte comes in as framing
  // garbage: none is a key.
  to_program(s, p, std::string(bytes.size(), '\xe0'));
}

bool create_port(Supervisor& s, std::string_view node, Role role, std::string& error) {
  Port p;
  p.node = std::string(node);
  p.role = role;
  p.master = open(staged("/dev/pts/ptmx").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (p.master < 0) return error = "ptmx: " + std::string(strerror(errno)), false;
  int unlock = 0;
  unsigned int number = 0;
  if (ioctl(p.master, TIOCSPTLCK, &unlock) != 0 || ioctl(p.master, TIOCGPTN, &number) != 0)
    return error = "pty: " + std::string(strerror(errno)), false;
  std::string pts = staged("/dev/pts/" + std::to_string(number));
  p.slave = open(pts.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (p.slave < 0) return error = pts + ": " + strerror(errno), false;
  // The controller's ports start raw.
  termios t{};
  tcgetattr(p.slave, &t);
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  // The panel's own port starts at the panel's speed.
  speed_t speed = role == Role::panel_fallback ? panel_line_speed(s) : B9600;
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  tcsetattr(p.slave, TCSANOW, &t);
  struct stat st{};
  fstat(p.slave, &st);
  p.rdev = st.st_rdev;
  std::string target = staged("/dev/" + p.node);
  int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return error = target + ": " + strerror(errno), false;
  close(fd);
  if (mount(pts.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
    return error = "bind " + target + ": " + strerror(errno), false;
  if (role == Role::serial && is_uart(p.node)) watch_holders(s, p, pts);
  s.ports.push_back(std::move(p));
  return true;
}

std::uint32_t modem_bits(Supervisor& s, const Port& p) {
  std::uint32_t in = 0;
  for (const Attachment& a : p.attached) {
    switch (a.kind) {
      case Attach::none:
        break;
      case Attach::loopback:
        if (p.driven & TIOCM_RTS) in |= TIOCM_CTS | TIOCM_CAR;
        break;
      case Attach::cable:
        if (a.cable >= 0) {
          const Port& q = s.ports[static_cast<std::size_t>(a.cable)];
          if (q.driven & TIOCM_RTS) in |= a.rts ? TIOCM_CTS | TIOCM_CAR : TIOCM_CTS;
          if (q.driven & TIOCM_DTR) in |= a.rts ? TIOCM_DSR : TIOCM_CAR | TIOCM_DSR;
        }
        break;
      case Attach::peer:
        in |= p.peer_in;
        break;
      case Attach::device:
        if (auto* d = find_device(a.arg); d && d->lines) in |= d->lines(s, p);
        break;
    }
  }
  return (p.driven & kDriven) | (in & ~kDriven);
}

namespace {

// Takes the cable between ports i and j out of both lists.
void unplug_cable(Supervisor& s, int i, int j) {
  std::erase_if(s.ports[static_cast<std::size_t>(i)].attached,
                [&](const Attachment& a) { return a.kind == Attach::cable && a.cable == j; });
  std::erase_if(s.ports[static_cast<std::size_t>(j)].attached,
                [&](const Attachment& a) { return a.kind == Attach::cable && a.cable == i; });
}

}  // namespace

bool set_attachments(Supervisor& s, int index, const std::vector<PortAttach>& list, std::string& error) {
  Port& p = s.ports[static_cast<std::size_t>(index)];
  if (p.role != Role::serial) return error = "the panel's ports have the panel attached", false;
  std::vector<Attachment> next;
  for (const PortAttach& a : list) {
    Attachment n{a.kind, a.arg, -1, a.rts};
    if (a.kind == Attach::cable) {
      n.cable = find_port(s, a.arg);
      if (n.cable < 0 || n.cable == index ||
          s.ports[static_cast<std::size_t>(n.cable)].role != Role::serial)
        return error = "no port to cable to: " + a.arg, false;
    }
    if (a.kind == Attach::device && !find_device(a.arg)) return error = "no device emulator " + a.arg, false;
    if (a.kind != Attach::none) next.push_back(n);
  }
  // A cable has two ends: the old ones come out of the far lists, the new
  // ones go in (once).
  for (const Attachment& old : std::vector<Attachment>(p.attached))
    if (old.kind == Attach::cable && old.cable >= 0) unplug_cable(s, index, old.cable);
  for (const Attachment& a : next) {
    if (a.kind != Attach::cable) continue;
    Port& far = s.ports[static_cast<std::size_t>(a.cable)];
    far.attached.push_back(Attachment{Attach::cable, p.node, index, a.rts});
  }
  p.attached = std::move(next);
  p.peer_rx.clear();
  return true;
}

void from_program(Supervisor& s, int index, std::string_view bytes) {
  Port& p = s.ports[static_cast<std::size_t>(index)];
  if (p.role != Role::serial) {
    s.active_panel = index;
    // Bytes sent at another speed than the panel's never make sense to it.
    // Its serial port answers the identification query only at 115200.
    record_panel_bytes(s, bytes);
    if (!panel_in_step(s, p)) return;
    s.panel.answer_ident = p.role != Role::panel_fallback || s.panel.config.speed == 115200;
    std::string reply;
    panel::panel_feed(s.panel, bytes, reply);
    to_program(s, p, reply);
    return;
  }
  // A refused mode leaves the line without a transmitter.
  if (p.mode_refused) return;
  for (std::size_t k = 0; k < p.attached.size(); ++k) {
    // An emulator's answer may come while we walk the list; index again.
    Attachment a = s.ports[static_cast<std::size_t>(index)].attached[k];
    Port& q = s.ports[static_cast<std::size_t>(index)];
    switch (a.kind) {
      case Attach::none:
        break;
      case Attach::loopback:
        to_program(s, q, bytes);  // the echo in one write
        break;
      case Attach::cable:
        if (a.cable >= 0) to_program(s, s.ports[static_cast<std::size_t>(a.cable)], bytes);
        break;
      case Attach::peer:
        q.peer_rx.append(bytes);
        break;
      case Attach::device:
        if (auto* d = find_device(a.arg); d && d->on_bytes) {
          std::string reply;
          d->on_bytes(s, q, bytes, reply);
          to_program(s, q, reply);
        }
        break;
    }
  }
}

bool create_ports(Supervisor& s, std::string& error) {
  const Description& d = s.opt.desc;
  for (auto& ps : d.ports)
    if (!create_port(s, ps.node, Role::serial, error)) return false;
  if (d.panel_display) {
    s.sci = static_cast<int>(s.ports.size());
    if (!create_port(s, kPanelNode, Role::panel, error)) return false;
  }
  if (d.panel_serial) {
    s.sp6 = static_cast<int>(s.ports.size());
    if (!create_port(s, kPanelFallbackNode, Role::panel_fallback, error)) return false;
  }
  for (auto& ps : d.ports) {
    if (ps.attached.empty()) continue;
    int i = find_port(s, ps.node);
    // A cable named at both ends is plugged in once: the other end's line
    // put it into this list already.
    std::vector<PortAttach> list;
    for (const PortAttach& a : ps.attached) {
      bool present = false;
      if (a.kind == Attach::cable)
        for (const Attachment& have : s.ports[static_cast<std::size_t>(i)].attached)
          present = present || (have.kind == Attach::cable && have.arg == a.arg);
      if (!present) list.push_back(a);
    }
    // Keep the cables the far ends plugged in.
    std::vector<PortAttach> keep;
    for (const Attachment& have : s.ports[static_cast<std::size_t>(i)].attached)
      if (have.kind == Attach::cable) keep.push_back(PortAttach{Attach::cable, have.arg, have.rts});
    list.insert(list.begin(), keep.begin(), keep.end());
    if (!set_attachments(s, i, list, error)) return error = ps.node + ": " + error, false;
  }
  return true;
}

// ---- requests -------------------------------------------------------------------

namespace {

int port_arg(Supervisor& s, Client& c, std::string_view word) {
  int i = find_port(s, word);
  if (i < 0) reply(c, "err no such port: " + boardproto::escape(word));
  return i;
}

// A port with a scripted peer among its attachments, or -1 (replied).
int peer_port_arg(Supervisor& s, Client& c, std::string_view word) {
  int i = port_arg(s, c, word);
  if (i < 0) return -1;
  for (const Attachment& a : s.ports[static_cast<std::size_t>(i)].attached)
    if (a.kind == Attach::peer) return i;
  reply(c, "err port has no scripted peer");
  return -1;
}

void req_attach(Supervisor& s, Client& c, std::string_view rest) {
  int i = port_arg(s, c, boardproto::next_word(rest));
  if (i < 0) return;
  std::vector<PortAttach> list;
  std::string error;
  if (!parse_attach(rest, list, error) || !set_attachments(s, i, list, error))
    return reply(c, "err " + error);
  reply(c, "ok");
}

void req_peer_write(Supervisor& s, Client& c, std::string_view rest) {
  int i = peer_port_arg(s, c, boardproto::next_word(rest));
  if (i < 0) return;
  std::string text;
  if (!boardproto::unescape(rest, text)) return reply(c, "err bad escape");
  to_program(s, s.ports[static_cast<std::size_t>(i)], text);
  reply(c, "ok");
}

void req_peer_read(Supervisor& s, Client& c, std::string_view rest) {
  int i = peer_port_arg(s, c, boardproto::next_word(rest));
  if (i < 0) return;
  long n = 0, m = 0;
  if (!boardproto::parse_number(boardproto::next_word(rest), 0, 1L << 30, n) ||
      !boardproto::parse_number(rest, 0, 1L << 30, m))
    return reply(c, "err usage: peer-read PORT MIN_BYTES TIMEOUT_MS");
  c.wait = WaitKind::peer;
  c.port = i;
  c.min_bytes = static_cast<std::size_t>(n);
  c.deadline = Clock::now() + std::chrono::milliseconds(m);
  check_wait(s, c, false);
}

void req_peer_lines(Supervisor& s, Client& c, std::string_view rest) {
  int i = port_arg(s, c, boardproto::next_word(rest));
  if (i < 0) return;
  long n = 0;
  if (!boardproto::parse_number(rest, 0, 0xffffffffL, n)) return reply(c, "err usage: peer-lines PORT BITS");
  s.ports[static_cast<std::size_t>(i)].peer_in = static_cast<std::uint32_t>(n);
  reply(c, "ok");
}

void req_modem(Supervisor& s, Client& c, std::string_view rest) {
  int i = port_arg(s, c, rest);
  if (i < 0) return;
  reply(c, "ok " + std::to_string(modem_bits(s, s.ports[static_cast<std::size_t>(i)])));
}

// "stall NODE MS": the description line at run time.
void req_stall(Supervisor& s, Client& c, std::string_view rest) {
  Description updated;
  if (!live_description(s, c, "stall", rest, updated)) return;
  s.opt.desc.stalls = updated.stalls;
  reply(c, "ok");
}

// "mode-fail NODE ERRNO|none": the description line at run time.
void req_mode_fail(Supervisor& s, Client& c, std::string_view rest) {
  Description updated;
  if (!live_description(s, c, "mode-fail", rest, updated)) return;
  s.opt.desc.mode_fails = updated.mode_fails;
  reply(c, "ok");
}

}  // namespace

bool sync_mode_request(Supervisor& s, const std::string& node, const devreq::Request& q, devreq::Reply& r) {
  if (q.request != devreq::wire::kSyncMode || q.in.size() != 4) return false;
  // Setting the mode restarts the driver's receiver: what reached the line
  // before is gone, as on the controller.
  const int i = find_port(s, node);
  Port* p = i >= 0 ? &s.ports[static_cast<std::size_t>(i)] : nullptr;
  if (p) {
    p->to_slave.clear();
    if (p->slave >= 0) tcflush(p->slave, TCIFLUSH);
  }
  auto it = s.opt.desc.mode_fails.find(node_name(node));
  // A refused mode leaves the port without one: nothing goes out or comes
  // in until a mode is set.
  if (p && p->role == Role::serial) p->mode_refused = it != s.opt.desc.mode_fails.end();
  if (it == s.opt.desc.mode_fails.end()) return false;
  char line[112];
  std::snprintf(line, sizeof line, "ioctl %s 0x%08x %02x %02x %02x %02x failed %d", node.c_str(),
                unsigned(q.request), q.in[0], q.in[1], q.in[2], q.in[3], it->second);
  s.requests.push_back(line);
  r = devreq::Reply{false, -1, it->second, {}};
  return true;
}

std::uint32_t take_stall(Supervisor& s, const std::string& node) {
  auto it = s.opt.desc.stalls.find(node_name(node));
  if (it == s.opt.desc.stalls.end()) return 0;
  const auto ms = static_cast<std::uint32_t>(it->second);
  s.opt.desc.stalls.erase(it);
  return ms;
}

namespace {

constexpr ControlRequest kPortRequests[] = {
    {"attach", req_attach},
    {"peer-write", req_peer_write},
    {"peer-read", req_peer_read},
    {"peer-lines", req_peer_lines},
    {"modem", req_modem},
    {"stall", req_stall},
    {"mode-fail", req_mode_fail},
};

}  // namespace

std::span<const ControlRequest> port_requests() { return kPortRequests; }

}  // namespace board
