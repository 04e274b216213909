// The supervisor: builds the board, then serves its devices, the control
// socket, the syslog collector and the driver requests until the board ends.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <span>
#include <sstream>
#include <thread>

#include "board.h"
#include "board_protocol.h"
#include "devreq.h"
#include "sandbox.h"

extern char** environ;

namespace board {
namespace {

using Clock = std::chrono::steady_clock;

enum class Role : std::uint8_t { serial, panel, panel_fallback };

// The modem lines a program drives; the others come from the attachment.
constexpr std::uint32_t kDriven = TIOCM_DTR | TIOCM_RTS;

struct Port {
  std::string node;             // "sp1", "sci"
  Role role = Role::serial;
  int master = -1;
  int slave = -1;               // kept open: settings persist, the master never sees a hang-up
  std::uint64_t rdev = 0;
  Attach attach = Attach::none;
  std::string arg;              // cable: the other port; device: the emulator
  int cable = -1;               // index of the other port
  std::deque<std::string> to_slave;  // chunks waiting to reach the program, one write each
  std::string peer_rx;          // scripted peer: what the program sent, not yet read
  std::uint32_t driven = 0;     // DTR and RTS as the program set them
  std::uint32_t peer_in = 0;    // scripted peer: the lines it drives
};

// A device emulator on a serial port: it gets every byte the program sends
// and answers through reply.
struct DeviceEmulator {
  std::string_view name;
  void (*on_bytes)(Port& port, std::string_view bytes, std::string& reply);
  std::uint32_t (*lines)(const Port& port);
};

// The field-I/O module: on /dev/sp5s as the device "fio" and behind the
// spidev node /dev/manufacturer. One board, one module.
fiosim::Module fio_module;

void fio_on_bytes(Port&, std::string_view bytes, std::string& reply) {
  for (const std::string& frame : fiosim::module_serial_feed(fio_module, bytes)) reply += frame;
}

constexpr DeviceEmulator kDevices[] = {
    {"fio", fio_on_bytes, nullptr},
};

const DeviceEmulator* find_device(std::string_view name) {
  for (auto& d : kDevices)
    if (!d.name.empty() && d.name == name) return &d;
  return nullptr;
}

// A device behind an SPI node (the SPI field-I/O module joins here): one
// full-duplex transfer in, the bytes it clocks back out. The node's spidev
// settings come with it: a device answers only in the mode and word size it
// works in.
struct SpiDevice {
  std::string_view node;  // "/dev/manufacturer"
  std::vector<std::uint8_t> (*transfer)(std::span<const std::uint8_t> tx, const devreq::SpiSetup& setup);
};

std::vector<std::uint8_t> fio_spi_transfer(std::span<const std::uint8_t> tx, const devreq::SpiSetup& setup) {
  fio_module.spi = {setup.mode, setup.bits_per_word, setup.max_speed_hz};
  return fiosim::module_spi_transfer(fio_module, tx);
}

constexpr SpiDevice kSpiDevices[] = {
    {"/dev/manufacturer", fio_spi_transfer},
};

struct SequenceNode {
  std::string node;
  std::string path;             // staged path of the FIFO
  std::mutex lock;
  std::vector<std::string> contents;
  std::size_t next = 0;
};

enum class WaitKind : std::uint8_t { none, text, gone, peer, syslog };

struct Client {
  int fd = -1;
  std::string in;
  WaitKind wait = WaitKind::none;
  int row = 0;
  std::string text;
  int port = -1;
  std::size_t min_bytes = 0;
  Clock::time_point deadline;
};

struct Supervisor {
  RunOptions opt;
  std::vector<Port> ports;
  int sci = -1, sp6 = -1;       // indices of the panel ports (sci -1: no display device)
  int active_panel = -1;        // where keys go: the panel port last written to
  panel::Panel panel;
  unsigned long drawn_changes = ~0ul;
  int control_fd = -1;
  std::vector<Client> clients;
  int syslog_fd = -1;
  std::vector<std::string> syslog;
  std::vector<std::string> requests;
  devreq::Server devserver;
  devreq::Hooks hooks;
  // Shared with the node's serving thread, which is never joined (it waits
  // in open for the next reader): the node outlives the supervisor's loop.
  std::vector<std::shared_ptr<SequenceNode>> sequences;
  int signal_fd = -1;
  pid_t init_pid = -1;
  int init_pidfd = -1;
  bool ended = false;
  int status = 0;
  // The person's view.
  bool view = false;
  termios saved_term{};
  std::string key_pending;
  Clock::time_point key_pending_since;
};

int find_port(Supervisor& s, std::string_view name) {
  std::string n = node_name(name);
  for (std::size_t i = 0; i < s.ports.size(); ++i)
    if (s.ports[i].node == n) return static_cast<int>(i);
  return -1;
}

// Writes the queued chunks, each in a write of its own (a key press, an
// echo, a reply), as far as the line takes them now.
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

void to_program(Port& p, std::string_view bytes) {
  if (bytes.empty()) return;
  p.to_slave.emplace_back(bytes);
  write_some(p.master, p.to_slave);
}

// Where a key goes: the panel port a program last wrote to; before any
// write, the display device, or the serial port on a board without one.
Port& key_port(Supervisor& s) {
  int target = s.active_panel >= 0 ? s.active_panel : s.sci >= 0 ? s.sci : s.sp6;
  return s.ports[static_cast<std::size_t>(target)];
}

// ---- devices ---------------------------------------------------------------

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
  cfsetispeed(&t, B9600);
  cfsetospeed(&t, B9600);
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
  s.ports.push_back(std::move(p));
  return true;
}

// One content per open. Each open gets a FIFO of its own: as soon as a
// reader has opened the node, a fresh FIFO is renamed over its path before
// any byte is written, so a later open (even one made while this content is
// still being written, after the reader stopped early) waits for the next
// content instead of attaching to the rest of this one.
bool fresh_fifo(const std::string& path) {
  std::string next = path + ".next";
  unlink(next.c_str());
  if (mkfifo(next.c_str(), 0666) != 0) return false;
  chmod(next.c_str(), 0666);
  return rename(next.c_str(), path.c_str()) == 0;
}

void sequence_server(std::shared_ptr<SequenceNode> seq) {
  // Once this thread ends every later open of the node waits for ever: say
  // why, rather than leave a program hanging without a word.
  auto stop = [&](const char* what) {
    fprintf(stderr, "boardsim: /dev/%s: %s: %s; the node serves no more contents\n", seq->node.c_str(),
            what, strerror(errno));
  };
  for (;;) {
    int fd = open(seq->path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return stop("open");
    }
    if (!fresh_fifo(seq->path)) {
      stop("a fresh FIFO");
      close(fd);
      return;
    }
    std::string data;
    {
      std::lock_guard<std::mutex> g(seq->lock);
      if (!seq->contents.empty()) {
        data = seq->contents[std::min(seq->next, seq->contents.size() - 1)];
        if (seq->next < seq->contents.size()) ++seq->next;
      }
    }
    std::size_t done = 0;
    while (done < data.size()) {
      ssize_t n = write(fd, data.data() + done, data.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // the reader went away early
      done += static_cast<std::size_t>(n);
    }
    close(fd);  // the reader sees the end of its content
  }
}

bool create_files(Supervisor& s, std::string& error) {
  for (auto& f : s.opt.desc.files) {
    std::string rel = "/dev/" + f.node;
    std::size_t slash = rel.rfind('/');
    if (!make_dirs(rel.substr(1, slash - 1))) return error = "mkdir for " + rel, false;
    if (!f.sequence) {
      if (!write_file(rel, f.contents.empty() ? std::string() : f.contents[0], 0666))
        return error = "cannot create " + rel, false;
      continue;
    }
    auto seq = std::make_shared<SequenceNode>();
    seq->node = f.node;
    seq->path = staged(rel);
    seq->contents = f.contents;
    if (mkfifo(seq->path.c_str(), 0666) != 0) return error = "mkfifo " + rel, false;
    chmod(seq->path.c_str(), 0666);
    s.sequences.push_back(seq);
    std::thread(sequence_server, std::move(seq)).detach();
  }
  return true;
}

SequenceNode* find_sequence(Supervisor& s, const std::string& node) {
  for (auto& q : s.sequences)
    if (q->node == node) return q.get();
  return nullptr;
}

bool known_file(Supervisor& s, const std::string& node) {
  for (auto& f : s.opt.desc.files)
    if (f.node == node) return true;
  return false;
}

std::uint32_t modem_bits(Supervisor& s, const Port& p) {
  std::uint32_t in = 0;
  switch (p.attach) {
    case Attach::none:
      break;
    case Attach::loopback:
      if (p.driven & TIOCM_RTS) in |= TIOCM_CTS | TIOCM_CAR;
      break;
    case Attach::cable:
      if (p.cable >= 0) {
        const Port& q = s.ports[static_cast<std::size_t>(p.cable)];
        if (q.driven & TIOCM_RTS) in |= TIOCM_CTS;
        if (q.driven & TIOCM_DTR) in |= TIOCM_CAR | TIOCM_DSR;
      }
      break;
    case Attach::peer:
      in = p.peer_in;
      break;
    case Attach::device:
      if (auto* d = find_device(p.arg); d && d->lines) in = d->lines(p);
      break;
  }
  return (p.driven & kDriven) | (in & ~kDriven);
}

bool set_attachment(Supervisor& s, int index, Attach kind, const std::string& arg, std::string& error) {
  Port& p = s.ports[static_cast<std::size_t>(index)];
  if (p.role != Role::serial) return error = "the panel's ports have the panel attached", false;
  int other = -1;
  if (kind == Attach::cable) {
    other = find_port(s, arg);
    if (other < 0 || other == index || s.ports[static_cast<std::size_t>(other)].role != Role::serial)
      return error = "no port to cable to: " + arg, false;
  }
  if (kind == Attach::device && !find_device(arg)) return error = "no device emulator " + arg, false;
  // A cable has two ends: unplug the old ones.
  auto unplug = [&](int i) {
    Port& q = s.ports[static_cast<std::size_t>(i)];
    if (q.attach == Attach::cable && q.cable >= 0) {
      Port& far = s.ports[static_cast<std::size_t>(q.cable)];
      far.attach = Attach::none;
      far.cable = -1;
    }
    q.attach = Attach::none;
    q.cable = -1;
  };
  unplug(index);
  if (other >= 0) unplug(other);
  p.attach = kind;
  p.arg = arg;
  p.peer_rx.clear();
  if (other >= 0) {
    p.cable = other;
    Port& q = s.ports[static_cast<std::size_t>(other)];
    q.attach = Attach::cable;
    q.arg = p.node;
    q.cable = index;
  }
  return true;
}

// What the program wrote on a port.
void from_program(Supervisor& s, int index, std::string_view bytes) {
  Port& p = s.ports[static_cast<std::size_t>(index)];
  if (p.role != Role::serial) {
    s.active_panel = index;
    // The panel's serial port answers the identification query only at the
    // speed the panel runs at.
    if (p.role == Role::panel_fallback) {
      termios t{};
      tcgetattr(p.slave, &t);
      s.panel.answer_ident = cfgetospeed(&t) == B115200;
    } else {
      s.panel.answer_ident = true;
    }
    std::string reply;
    panel::panel_feed(s.panel, bytes, reply);
    to_program(p, reply);
    return;
  }
  switch (p.attach) {
    case Attach::none:
      break;  // nothing on the line
    case Attach::loopback:
      to_program(p, bytes);  // the echo in one write
      break;
    case Attach::cable:
      if (p.cable >= 0) to_program(s.ports[static_cast<std::size_t>(p.cable)], bytes);
      break;
    case Attach::peer:
      p.peer_rx.append(bytes);
      break;
    case Attach::device:
      if (auto* d = find_device(p.arg); d && d->on_bytes) {
        std::string reply;
        d->on_bytes(p, bytes, reply);
        to_program(p, reply);
      }
      break;
  }
}

// ---- the driver request hooks ------------------------------------------------

void make_hooks(Supervisor& s) {
  s.hooks.node_for = [&s](const std::string& path, std::uint64_t rdev) -> std::string {
    for (auto& p : s.ports)
      if ((rdev != 0 && p.rdev == rdev) || path == "/dev/" + p.node) return "/dev/" + p.node;
    if (path.starts_with("/dev/") && known_file(s, path.substr(5))) return path;
    return {};
  };
  s.hooks.get_modem = [&s](const std::string& node) -> std::uint32_t {
    int i = find_port(s, node);
    return i < 0 ? 0 : modem_bits(s, s.ports[static_cast<std::size_t>(i)]);
  };
  s.hooks.set_modem = [&s](const std::string& node, std::uint32_t bits) {
    int i = find_port(s, node);
    if (i >= 0) s.ports[static_cast<std::size_t>(i)].driven = bits & kDriven;
  };
  s.hooks.spi_transfer = [&s](const std::string& node, std::span<const std::uint8_t> tx,
                              std::uint32_t) -> std::vector<std::uint8_t> {
    for (auto& d : kSpiDevices) {
      if (d.node != node) continue;
      auto it = s.hooks.spi.find(node);
      return d.transfer(tx, it != s.hooks.spi.end() ? it->second : devreq::SpiSetup{});
    }
    // Nothing fitted on the node: the input line idles low.
    return std::vector<std::uint8_t>(tx.size(), 0);
  };
  s.hooks.log = [&s](const std::string& line) { s.requests.push_back(line); };
}

// ---- the control socket -------------------------------------------------------

void drop_client(Client& c) {
  close(c.fd);
  c.fd = -1;
  c.wait = WaitKind::none;
}

// Replies are short and the client waits for each. One that stops reading
// for seconds, or has gone, is dropped: after half a reply the next could
// only be misread.
void reply(Client& c, const std::string& text) {
  if (c.fd < 0) return;
  std::string line = text + "\n";
  std::size_t done = 0;
  while (done < line.size()) {
    ssize_t n = send(c.fd, line.data() + done, line.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd pfd{c.fd, POLLOUT, 0};
      if (poll(&pfd, 1, 5000) <= 0) return drop_client(c);
      continue;
    }
    if (n <= 0) return drop_client(c);
    done += static_cast<std::size_t>(n);
  }
}

void reply_lines(Client& c, const std::vector<std::string>& lines) {
  std::string text = "ok " + std::to_string(lines.size());
  for (auto& l : lines) text += "\n" + boardproto::escape(l);
  reply(c, text);
}

std::vector<std::string> command_log() {
  std::vector<std::string> lines;
  std::ifstream in(staged(kCommandLog));
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) lines.push_back(line);
  return lines;
}

void end_board(Supervisor& s, int status) {
  if (s.ended) return;
  s.ended = true;
  s.status = status;
  if (s.init_pid > 0) kill(s.init_pid, SIGKILL);
}

// Row 0: any row. Returns the matching row, or 0.
int find_text(Supervisor& s, int row, const std::string& text) {
  for (int r = 1; r <= s.panel.rows; ++r) {
    if (row != 0 && r != row) continue;
    if (panel::panel_row_text(s.panel, r).find(text) != std::string::npos) return r;
  }
  return 0;
}

// Completes a client's wait when its condition holds (or its time is up).
void check_wait(Supervisor& s, Client& c, bool timed_out) {
  switch (c.wait) {
    case WaitKind::none:
      return;
    case WaitKind::text: {
      int r = find_text(s, c.row, c.text);
      if (r) reply(c, "ok " + std::to_string(r));
      else if (timed_out) reply(c, "err timeout");
      else return;
      break;
    }
    case WaitKind::gone:
      if (!find_text(s, c.row, c.text)) reply(c, "ok");
      else if (timed_out) reply(c, "err timeout");
      else return;
      break;
    case WaitKind::peer: {
      Port& p = s.ports[static_cast<std::size_t>(c.port)];
      if (p.peer_rx.size() >= c.min_bytes || timed_out) {
        reply(c, "ok " + boardproto::escape(p.peer_rx));
        p.peer_rx.clear();
      } else {
        return;
      }
      break;
    }
    case WaitKind::syslog: {
      bool found = std::any_of(s.syslog.begin(), s.syslog.end(),
                               [&](const std::string& r) { return r.find(c.text) != std::string::npos; });
      if (found) reply(c, "ok");
      else if (timed_out) reply(c, "err timeout");
      else return;
      break;
    }
  }
  c.wait = WaitKind::none;
}

bool parse_int(std::string_view text, long& value) {
  if (text.empty() || text.size() > 18) return false;
  std::string t(text);
  char* end = nullptr;
  value = strtol(t.c_str(), &end, 10);
  return *end == '\0';
}

void handle_request(Supervisor& s, Client& c, std::string_view line) {
  std::string_view rest = line;
  std::string_view cmd = boardproto::next_word(rest);
  long n = 0, m = 0;
  std::string text, error;
  auto port_arg = [&](std::string_view word) {
    int i = find_port(s, word);
    if (i < 0) reply(c, "err no such port: " + boardproto::escape(word));
    return i;
  };

  if (cmd == "screen") {
    std::vector<std::string> rows;
    for (int r = 1; r <= s.panel.rows; ++r) rows.push_back(panel::panel_row_text(s.panel, r));
    reply_lines(c, rows);
  } else if (cmd == "glyphs") {
    std::vector<std::string> rows;
    for (int r = 1; r <= s.panel.rows; ++r) rows.push_back(panel::panel_row_glyphs(s.panel, r));
    reply_lines(c, rows);
  } else if (cmd == "row") {
    if (!parse_int(rest, n) || n < 1 || n > s.panel.rows) return reply(c, "err bad row");
    reply(c, "ok " + boardproto::escape(panel::panel_row_text(s.panel, static_cast<int>(n))));
  } else if (cmd == "cursor") {
    reply(c, "ok " + std::to_string(s.panel.row) + " " + std::to_string(s.panel.col));
  } else if (cmd == "wait" || cmd == "wait-gone") {
    if (!parse_int(boardproto::next_word(rest), n) || n < 0 || n > s.panel.rows ||
        !parse_int(boardproto::next_word(rest), m) || m < 0 || !boardproto::unescape(rest, text))
      return reply(c, "err usage: wait ROW TIMEOUT_MS TEXT");
    c.wait = cmd == "wait" ? WaitKind::text : WaitKind::gone;
    c.row = static_cast<int>(n);
    c.text = text;
    c.deadline = Clock::now() + std::chrono::milliseconds(m);
    check_wait(s, c, false);
  } else if (cmd == "wait-syslog") {
    if (!parse_int(boardproto::next_word(rest), m) || m < 0 || !boardproto::unescape(rest, text))
      return reply(c, "err usage: wait-syslog TIMEOUT_MS TEXT");
    c.wait = WaitKind::syslog;
    c.text = text;
    c.deadline = Clock::now() + std::chrono::milliseconds(m);
    check_wait(s, c, false);
  } else if (cmd == "key") {
    if (!boardproto::unescape(rest, text) || text.empty()) return reply(c, "err usage: key NAME");
    std::string bytes = panel::panel_press(s.panel, text);
    if (bytes.empty() && text != "AUX_ON" && text != "AUX_OFF")
      return reply(c, "err unknown key " + boardproto::escape(text));
    // One key per write: the key reader takes one key per read.
    to_program(key_port(s), bytes);
    reply(c, "ok");
  } else if (cmd == "attach") {
    int i = port_arg(boardproto::next_word(rest));
    if (i < 0) return;
    Attach kind;
    std::string arg;
    if (!parse_attach(rest, kind, arg, error) || !set_attachment(s, i, kind, arg, error))
      return reply(c, "err " + error);
    reply(c, "ok");
  } else if (cmd == "fio") {
    // A description line at run time: the module starts afresh on /dev/sp5s.
    fiosim::ModuleConfig config = fio_module.config;
    int i = find_port(s, "sp5s");  // a board may have none
    if (!fiosim::module_config_line(config, rest, error) ||
        (i >= 0 && !set_attachment(s, i, Attach::device, "fio", error)))
      return reply(c, "err " + error);
    fiosim::module_init(fio_module, config);
    reply(c, "ok");
  } else if (cmd == "fio-log") {
    reply_lines(c, fio_module.log);
  } else if (cmd == "fio-inputs") {
    // fio-inputs ADDR CONTENT: the input bytes the field presents to a module.
    if (!parse_int(boardproto::next_word(rest), n) || n < 0 || n > 255 ||
        !parse_content(rest, text, error))
      return reply(c, "err usage: fio-inputs ADDR CONTENT");
    fiosim::module_set_inputs(fio_module, static_cast<std::uint8_t>(n),
                              {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    reply(c, "ok");
  } else if (cmd == "peer-write") {
    int i = port_arg(boardproto::next_word(rest));
    if (i < 0) return;
    Port& p = s.ports[static_cast<std::size_t>(i)];
    if (p.attach != Attach::peer) return reply(c, "err port has no scripted peer");
    if (!boardproto::unescape(rest, text)) return reply(c, "err bad escape");
    to_program(p, text);
    reply(c, "ok");
  } else if (cmd == "peer-read") {
    int i = port_arg(boardproto::next_word(rest));
    if (i < 0) return;
    if (s.ports[static_cast<std::size_t>(i)].attach != Attach::peer)
      return reply(c, "err port has no scripted peer");
    if (!parse_int(boardproto::next_word(rest), n) || n < 0 || !parse_int(rest, m) || m < 0)
      return reply(c, "err usage: peer-read PORT MIN_BYTES TIMEOUT_MS");
    c.wait = WaitKind::peer;
    c.port = i;
    c.min_bytes = static_cast<std::size_t>(n);
    c.deadline = Clock::now() + std::chrono::milliseconds(m);
    check_wait(s, c, false);
  } else if (cmd == "peer-lines") {
    int i = port_arg(boardproto::next_word(rest));
    if (i < 0) return;
    if (!parse_int(rest, n) || n < 0) return reply(c, "err usage: peer-lines PORT BITS");
    s.ports[static_cast<std::size_t>(i)].peer_in = static_cast<std::uint32_t>(n);
    reply(c, "ok");
  } else if (cmd == "modem") {
    int i = port_arg(rest);
    if (i < 0) return;
    reply(c, "ok " + std::to_string(modem_bits(s, s.ports[static_cast<std::size_t>(i)])));
  } else if (cmd == "syslog") {
    reply_lines(c, s.syslog);
  } else if (cmd == "requests") {
    reply_lines(c, s.requests);
  } else if (cmd == "commands") {
    // The stubs write escaped argument vectors already.
    auto lines = command_log();
    std::string out = "ok " + std::to_string(lines.size());
    for (auto& l : lines) out += "\n" + l;
    reply(c, out);
  } else if (cmd == "file-read" || cmd == "file-write" || cmd == "file-sequence") {
    std::string node = node_name(boardproto::next_word(rest));
    if (!known_file(s, node)) return reply(c, "err no such device file: " + boardproto::escape(node));
    SequenceNode* seq = find_sequence(s, node);
    if (cmd == "file-read") {
      if (seq) {
        std::lock_guard<std::mutex> g(seq->lock);
        return reply(c, "ok " + boardproto::escape(seq->contents.empty() ? "" : seq->contents[0]));
      }
      std::ifstream in(staged("/dev/" + node), std::ios::binary);
      std::ostringstream all;
      all << in.rdbuf();
      return reply(c, "ok " + boardproto::escape(all.str()));
    }
    std::vector<std::string> contents;
    if (cmd == "file-write") {
      if (!boardproto::unescape(rest, text)) return reply(c, "err bad escape");
      contents.push_back(text);
    } else {
      contents = boardproto::decode_argv(rest);
    }
    if (seq) {
      std::lock_guard<std::mutex> g(seq->lock);
      seq->contents = contents;
      seq->next = 0;
    } else if (contents.size() != 1) {
      return reply(c, "err a sequence needs a node described with more than one content");
    } else if (!write_file("/dev/" + node, contents[0], 0666)) {
      return reply(c, "err cannot write " + node);
    }
    reply(c, "ok");
  } else if (cmd == "end") {
    if (!parse_int(rest, n) || n < 0 || n > 255) return reply(c, "err usage: end STATUS");
    reply(c, "ok");
    end_board(s, static_cast<int>(n));
  } else if (cmd == "stub-end") {
    int status = rest == "halt" ? kStatusHalt : rest == "poweroff" ? kStatusPoweroff : kStatusReboot;
    reply(c, "ok");
    if (s.opt.verbose || s.view) fprintf(stderr, "boardsim: the board ran %s\n", std::string(rest).c_str());
    end_board(s, status);
  } else {
    reply(c, "err unknown request " + boardproto::escape(cmd));
  }
}

// Handles the complete lines a client has sent, one request at a time: the
// next waits until a pending wait completes.
void serve_requests(Supervisor& s, Client& c) {
  std::size_t nl;
  while (c.fd >= 0 && c.wait == WaitKind::none && (nl = c.in.find('\n')) != std::string::npos) {
    std::string line = c.in.substr(0, nl);
    c.in.erase(0, nl + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    handle_request(s, c, line);
  }
}

void client_input(Supervisor& s, std::size_t index) {
  Client& c = s.clients[index];
  char buf[4096];
  ssize_t n = recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
  if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return drop_client(c);
  if (n < 0) return;
  c.in.append(buf, static_cast<std::size_t>(n));
  if (c.in.size() > (1u << 20)) return drop_client(c);  // a runaway line
  serve_requests(s, c);
}

bool open_control(Supervisor& s, std::string& error) {
  std::string path = staged(boardproto::kControlPath);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  s.control_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s.control_fd < 0 || bind(s.control_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(s.control_fd, 64) != 0)
    return error = "control socket: " + std::string(strerror(errno)), false;
  chmod(path.c_str(), 0666);
  return true;
}

bool open_syslog(Supervisor& s, std::string& error) {
  std::string path = staged("/dev/log");
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  s.syslog_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s.syslog_fd < 0 || bind(s.syslog_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    return error = "/dev/log: " + std::string(strerror(errno)), false;
  int size = 1 << 20;
  setsockopt(s.syslog_fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  chmod(path.c_str(), 0666);
  return true;
}

void read_syslog(Supervisor& s) {
  char buf[8192];
  for (;;) {
    ssize_t n = recv(s.syslog_fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0) return;
    std::string record(buf, static_cast<std::size_t>(n));
    while (!record.empty() && (record.back() == '\n' || record.back() == '\0')) record.pop_back();
    s.syslog.push_back(record);
  }
}

// ---- the person's view ----------------------------------------------------------

void restore_terminal(Supervisor& s) {
  if (!s.view) return;
  tcsetattr(0, TCSANOW, &s.saved_term);
  const char show[] = "\x1b[?25h\r\n";
  (void)!write(1, show, sizeof show - 1);
}

void draw_view(Supervisor& s) {
  if (!s.view || s.drawn_changes == s.panel.changes) return;
  s.drawn_changes = s.panel.changes;
  std::string box = panel::panel_render_box(s.panel);
  box += "\x1b[s\x1b[" + std::to_string(s.panel.rows + 4) + ";1H\x1b[2KCtrl-] ends the board\x1b[u";
  std::string_view rest = box;
  while (!rest.empty()) {
    ssize_t n = write(1, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

void view_keys(Supervisor& s, bool idle) {
  auto keys = panel::panel_map_terminal_input(s.key_pending, idle);
  for (auto& k : keys) {
    std::string bytes = panel::panel_press(s.panel, k);
    to_program(key_port(s), bytes);
  }
}

void terminal_input(Supervisor& s) {
  char buf[256];
  ssize_t n = read(0, buf, sizeof buf);
  if (n <= 0) {
    if (n == 0 || (errno != EINTR && errno != EAGAIN)) end_board(s, 0);
    return;
  }
  for (ssize_t i = 0; i < n; ++i) {
    if (buf[i] == 0x1d) {  // Ctrl-]
      end_board(s, 0);
      return;
    }
    s.key_pending += buf[i];
  }
  s.key_pending_since = Clock::now();
  view_keys(s, false);
}

// ---- the loop -------------------------------------------------------------------

int run_loop(Supervisor& s) {
  std::vector<pollfd> fds;
  for (;;) {
    fds.clear();
    fds.push_back({s.signal_fd, POLLIN, 0});
    fds.push_back({s.init_pidfd, POLLIN, 0});
    fds.push_back({s.control_fd, POLLIN, 0});
    fds.push_back({s.syslog_fd, POLLIN, 0});
    fds.push_back({s.view ? 0 : -1, POLLIN, 0});
    std::size_t first_port = fds.size();
    for (auto& p : s.ports)
      fds.push_back({p.master, static_cast<short>(POLLIN | (p.to_slave.empty() ? 0 : POLLOUT)), 0});
    std::size_t first_client = fds.size();
    for (auto& c : s.clients) fds.push_back({c.fd, POLLIN, 0});
    std::size_t first_dev = fds.size();
    devreq::server_poll_fds(s.devserver, fds);

    int timeout = -1;
    auto now = Clock::now();
    for (auto& c : s.clients) {
      if (c.wait == WaitKind::none) continue;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(c.deadline - now).count();
      int ms = left < 0 ? 0 : static_cast<int>(std::min<long long>(left + 1, 1 << 30));
      if (timeout < 0 || ms < timeout) timeout = ms;
    }
    if (s.view && !s.key_pending.empty() && (timeout < 0 || timeout > 60)) timeout = 60;

    int r = poll(fds.data(), fds.size(), timeout);
    if (r < 0 && errno != EINTR) {
      // The board can no longer be served: never end it as if its program
      // had succeeded.
      fprintf(stderr, "boardsim: poll: %s\n", strerror(errno));
      end_board(s, kStatusSetupFailed);
      break;
    }

    if (fds[0].revents) {
      signalfd_siginfo si{};
      if (read(s.signal_fd, &si, sizeof si) == sizeof si &&
          (si.ssi_signo == SIGTERM || si.ssi_signo == SIGINT || si.ssi_signo == SIGHUP))
        end_board(s, 128 + static_cast<int>(si.ssi_signo));
    }
    if (fds[2].revents & POLLIN) {
      int fd = accept4(s.control_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) {
        Client c;
        c.fd = fd;
        s.clients.push_back(std::move(c));
      }
    }
    if (fds[3].revents & POLLIN) read_syslog(s);
    if (fds[4].revents) terminal_input(s);
    for (std::size_t i = 0; i < s.ports.size(); ++i) {
      auto ev = fds[first_port + i].revents;
      Port& p = s.ports[i];
      if (ev & POLLOUT) write_some(p.master, p.to_slave);
      if (ev & POLLIN) {
        char buf[4096];
        ssize_t n = read(p.master, buf, sizeof buf);
        if (n > 0) from_program(s, static_cast<int>(i), std::string_view(buf, static_cast<std::size_t>(n)));
      }
    }
    for (std::size_t i = 0; i < s.clients.size() && first_client + i < first_dev; ++i)
      if (fds[first_client + i].revents) client_input(s, i);
    for (std::size_t i = first_dev; i < fds.size(); ++i)
      if (fds[i].revents) devreq::server_handle(s.devserver, fds[i], s.hooks);

    if (s.view && !s.key_pending.empty() && Clock::now() - s.key_pending_since > std::chrono::milliseconds(50))
      view_keys(s, true);

    now = Clock::now();
    for (auto& c : s.clients)
      if (c.fd >= 0) check_wait(s, c, c.wait != WaitKind::none && now >= c.deadline);
    // A client whose wait completed may have further requests queued.
    for (auto& c : s.clients) serve_requests(s, c);
    std::erase_if(s.clients, [](const Client& c) { return c.fd < 0; });
    draw_view(s);

    if (fds[1].revents) {
      int status = 0;
      if (waitpid(s.init_pid, &status, WNOHANG) == s.init_pid) {
        s.init_pid = -1;
        // A reboot(2) inside the board's pid namespace ends its init with
        // SIGHUP (restart) or SIGINT (halt, power off).
        int code = WIFEXITED(status)               ? WEXITSTATUS(status)
                   : WTERMSIG(status) == SIGHUP ? kStatusReboot
                   : WTERMSIG(status) == SIGINT ? kStatusHalt
                                                : 128 + WTERMSIG(status);
        if (!s.ended) {
          s.ended = true;
          s.status = code;
        }
        break;
      }
    }
  }
  if (s.init_pid > 0) {
    kill(s.init_pid, SIGKILL);
    waitpid(s.init_pid, nullptr, 0);
  }
  return s.status;
}

std::vector<std::string> board_environment(const RunOptions& opt) {
  std::vector<std::string> env;
  std::string asan = "verify_asan_link_order=0";
  for (char** e = environ; *e; ++e) {
    std::string_view v = *e;
    std::string_view name = v.substr(0, v.find('='));
    if (name == "PATH" || name == "HOME" || name == "TMPDIR" || name == "LD_PRELOAD" ||
        name == "LD_LIBRARY_PATH" || name == "QEMU_LD_PREFIX" || name.starts_with("BOARDSIM_"))
      continue;
    if (name == "ASAN_OPTIONS") {
      asan = std::string(v.substr(v.find('=') + 1)) + ":" + asan;
      continue;
    }
    env.emplace_back(v);
  }
  env.push_back("PATH=/bin:/sbin:/usr/bin:/usr/sbin");
  env.push_back("HOME=/root");
  env.push_back("TMPDIR=/tmp");
  env.push_back("ASAN_OPTIONS=" + asan);
  env.push_back(std::string(boardproto::kControlEnv) + "=" + boardproto::kControlPath);
  env.push_back(std::string("BOARDSIM_DEVSOCK=") + kDevSocket);
  if (!opt.desc.preload_native.empty() || !opt.desc.preload_ppc.empty())
    env.push_back(std::string("LD_PRELOAD=") + kRunDir + "/$LIB/libboardsim_preload.so");
  if (opt.desc.arch == Arch::ppc) env.push_back("QEMU_LD_PREFIX=/usr/powerpc-linux-gnu");
  return env;
}

}  // namespace

int run_board(const RunOptions& opt) {
  Supervisor s;
  s.opt = opt;
  std::string error;
  auto fail = [&](const std::string& what) {
    fprintf(stderr, "boardsim: %s\n", what.c_str());
    return kStatusSetupFailed;
  };

  // Signals arrive through a descriptor; the board's init unblocks them.
  sigset_t mask;
  sigemptyset(&mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&mask, sig);
  sigprocmask(SIG_BLOCK, &mask, nullptr);
  signal(SIGPIPE, SIG_IGN);
  s.signal_fd = signalfd(-1, &mask, SFD_CLOEXEC | SFD_NONBLOCK);
  // Without it the blocked signals could not end the board.
  if (s.signal_fd < 0) return fail("signalfd: " + std::string(strerror(errno)));

  HostFiles host;
  if (!collect_host_files(host, error)) return fail(error);
  if (!enter_namespaces(opt.desc, host, error)) return fail(error);
  if (!build_root(opt.desc, host, error)) return fail(error);

  panel::panel_init(s.panel, opt.desc.panel);
  for (auto& ps : opt.desc.ports)
    if (!create_port(s, ps.node, Role::serial, error)) return fail(error);
  if (opt.desc.panel_display) {
    s.sci = static_cast<int>(s.ports.size());
    if (!create_port(s, kPanelNode, Role::panel, error)) return fail(error);
  }
  s.sp6 = static_cast<int>(s.ports.size());
  if (!create_port(s, kPanelFallbackNode, Role::panel_fallback, error)) return fail(error);
  for (auto& ps : opt.desc.ports) {
    if (ps.attach == Attach::none) continue;
    int i = find_port(s, ps.node);
    if (ps.attach == Attach::cable && s.ports[static_cast<std::size_t>(i)].attach == Attach::cable)
      continue;  // the other end set it up already
    if (!set_attachment(s, i, ps.attach, ps.arg, error)) return fail(ps.node + ": " + error);
  }
  if (!create_files(s, error)) return fail(error);
  if (!open_control(s, error) || !open_syslog(s, error)) return fail(error);
  make_hooks(s);
  fiosim::module_init(fio_module, opt.desc.fio);
  if (!devreq::server_open(s.devserver, staged(kDevSocket))) return fail("driver request socket");
  chmod(staged(kDevSocket).c_str(), 0666);

  InitSpec spec;
  spec.arch = opt.desc.arch;
  spec.argv = opt.argv;
  spec.env = board_environment(opt);
  spec.cwd = opt.cwd;
  if (opt.on_panel) {
    spec.console = opt.desc.panel_display ? "/dev/sci" : "/dev/sp6";
    spec.new_session = true;
    if (opt.view) spec.stderr_path = "/var/log/stderr";
  }

  if (opt.view) {
    s.view = true;
    tcgetattr(0, &s.saved_term);
    termios raw = s.saved_term;
    cfmakeraw(&raw);
    tcsetattr(0, TCSANOW, &raw);
    const char clear[] = "\x1b[H\x1b[2J";
    (void)!write(1, clear, sizeof clear - 1);
  }

  s.init_pid = start_init(spec, error);
  if (s.init_pid < 0) {
    restore_terminal(s);
    return fail(error);
  }
  s.init_pidfd = static_cast<int>(syscall(SYS_pidfd_open, s.init_pid, 0));
  if (s.init_pidfd < 0) {
    kill(s.init_pid, SIGKILL);
    restore_terminal(s);
    return fail("pidfd_open: " + std::string(strerror(errno)));
  }
  int status = run_loop(s);
  restore_terminal(s);
  devreq::server_close(s.devserver);
  return status;
}

}  // namespace board
