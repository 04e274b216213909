// The supervisor: builds the board, then serves its devices, the control
// socket, the syslog collector and the driver requests until the board ends.
// Each concern lives in a file of its own (supervisor.h lists them); this
// file holds the set-up and the poll loop that routes bytes between them.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "board.h"
#include "board_protocol.h"
#include "devreq.h"
#include "sandbox.h"
#include "supervisor.h"

// Host environment that board_environment filters into the board's init environment.
extern char** environ;

namespace board {
namespace {

// ---- the driver request hooks ------------------------------------------------

void make_hooks(Supervisor& s) {
  // Maps a driver request's path or device number to a port node, e.g. "/dev/" plus the port's
  // node; a zero rdev never matches by number; otherwise a known file under /dev is passed back as
  // is, and anything else gets "".
  s.hooks.node_for = [&s](const std::string& path, std::uint64_t rdev) -> std::string {
    for (auto& p : s.ports)
      if ((rdev != 0 && p.rdev == rdev) || path == "/dev/" + p.node) return "/dev/" + p.node;
    if (path.starts_with("/dev/") && known_file(s, path.substr(5))) return path;
    return {};
  };
  // An unknown node reads as no modem lines set (0).
  s.hooks.get_modem = [&s](const std::string& node) -> std::uint32_t {
    int i = find_port(s, node);
    return i < 0 ? 0 : modem_bits(s, s.ports[static_cast<std::size_t>(i)]);
  };
  // Only the kDriven bits of a request are kept; a node that is not a port is ignored.
  s.hooks.set_modem = [&s](const std::string& node, std::uint32_t bits) {
    int i = find_port(s, node);
    if (i >= 0) s.ports[static_cast<std::size_t>(i)].driven = bits & kDriven;
  };
  // Uses the SPI setup stored for the node in hooks.spi, or a default SpiSetup when none was
  // stored; the third argument is not used.
  s.hooks.spi_transfer = [&s](const std::string& node, std::span<const std::uint8_t> tx,
                              std::uint32_t) -> std::vector<std::uint8_t> {
    auto it = s.hooks.spi.find(node);
    return devices_spi_transfer(s, node, tx, it != s.hooks.spi.end() ? it->second : devreq::SpiSetup{});
  };
  s.hooks.device_request = [&s](const std::string& node, const devreq::Request& q, devreq::Reply& r) {
    return devices_request(s, node, q, r);
  };
  // Each driver request line is kept in s.requests.
  s.hooks.log = [&s](const std::string& line) { s.requests.push_back(line); };
  s.hooks.modem_hold = [&s](const std::string& node) { return take_stall(s, node); };
}

// ---- the loop -------------------------------------------------------------------

int run_loop(Supervisor& s) {
  // Rebuilt on every turn, because ports, clients and the driver server's descriptors change
  // between turns.
  std::vector<pollfd> fds;
  for (;;) {
    fds.clear();
    // Slots 0 to 5 have a fixed order that the handling below reads by index: signals, init's
    // pidfd, control socket, syslog, terminal, holders.
    fds.push_back({s.signal_fd, POLLIN, 0});
    fds.push_back({s.init_pidfd, POLLIN, 0});
    fds.push_back({s.control_fd, POLLIN, 0});
    fds.push_back({s.syslog_fd, POLLIN, 0});
    // Without a view the slot holds -1, which poll skips, so its revents stays 0.
    fds.push_back({s.view ? 0 : -1, POLLIN, 0});
    fds.push_back({s.holders_fd, POLLIN, 0});
    std::size_t first_port = fds.size();
    for (auto& p : s.ports)
      fds.push_back({p.master, static_cast<short>(POLLIN | (p.to_slave.empty() ? 0 : POLLOUT)), 0});
    std::size_t first_client = fds.size();
    for (auto& c : s.clients) fds.push_back({c.fd, POLLIN, 0});
    std::size_t first_dev = fds.size();
    // The driver server appends its own descriptors from first_dev to the end.
    devreq::server_poll_fds(s.devserver, fds);

    // -1 waits without limit; otherwise the nearest client deadline wins.
    int timeout = -1;
    auto now = Clock::now();
    for (auto& c : s.clients) {
      if (c.wait == WaitKind::none) continue;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(c.deadline - now).count();
      // One millisecond is added so poll does not wake just short of the deadline: 2.4 ms left
      // counts as 2, then 3. A passed deadline gives 0, and the value is capped at 2^30.
      int ms = left < 0 ? 0 : static_cast<int>(std::min<long long>(left + 1, 1 << 30));
      if (timeout < 0 || ms < timeout) timeout = ms;
    }
    // Pending keys cap the wait at 60 ms so the 50 ms flush below gets its turn.
    if (s.view && !s.key_pending.empty() && (timeout < 0 || timeout > 60)) timeout = 60;
    if (int held = devreq::server_timeout_ms(s.devserver); held >= 0 && (timeout < 0 || held < timeout))
      timeout = held;

    int r = poll(fds.data(), fds.size(), timeout);
    // EINTR only starts the next turn.
    if (r < 0 && errno != EINTR) {
      // The board can no longer be served: never end it as if its program
      // had succeeded.
      fprintf(stderr, "boardsim: poll: %s\n", strerror(errno));
      end_board(s, kStatusSetupFailed);
      break;
    }

    // SIGTERM 15 ends the board with status 143; SIGCHLD is read and dropped. The loop itself only
    // stops once init is reaped.
    if (fds[0].revents) {
      signalfd_siginfo si{};
      if (read(s.signal_fd, &si, sizeof si) == sizeof si &&
          (si.ssi_signo == SIGTERM || si.ssi_signo == SIGINT || si.ssi_signo == SIGHUP))
        end_board(s, 128 + static_cast<int>(si.ssi_signo));
    }
    if (fds[2].revents & POLLIN) accept_client(s);
    if (fds[3].revents & POLLIN) read_syslog(s);
    if (fds[4].revents) terminal_input(s);
    // Before the ports' bytes: who holds each port decides where they go.
    take_holders(s);
    for (std::size_t i = 0; i < s.ports.size(); ++i) {
      auto ev = fds[first_port + i].revents;
      Port& p = s.ports[i];
      if (ev & POLLOUT) write_some(p.master, p.to_slave);
      if (ev & POLLIN) {
        char buf[4096];
        // At most 4096 bytes per port per turn; end of file or an error is ignored here.
        ssize_t n = read(p.master, buf, sizeof buf);
        if (n > 0) from_program(s, static_cast<int>(i), std::string_view(buf, static_cast<std::size_t>(n)));
      }
    }
    // A client accepted in this turn has no slot in fds; without the bound its index would reach
    // the driver server's slots.
    for (std::size_t i = 0; i < s.clients.size() && first_client + i < first_dev; ++i)
      if (fds[first_client + i].revents) client_input(s, i);
    for (std::size_t i = first_dev; i < fds.size(); ++i)
      if (fds[i].revents) devreq::server_handle(s.devserver, fds[i], s.hooks);
    // Called on every turn, after all driver descriptors were handled.
    devreq::server_release(s.devserver, s.hooks);

    // Keys left pending over 50 ms are handed on with view_keys(s, true).
    if (s.view && !s.key_pending.empty() && Clock::now() - s.key_pending_since > std::chrono::milliseconds(50))
      view_keys(s, true);

    now = Clock::now();
    // The second argument is true once a waiting client's deadline has passed.
    for (auto& c : s.clients)
      if (c.fd >= 0) check_wait(s, c, c.wait != WaitKind::none && now >= c.deadline);
    // A client whose wait completed may have further requests queued.
    for (auto& c : s.clients) serve_requests(s, c);
    // Closed clients go only now, so the indices used above stayed valid for the whole turn.
    std::erase_if(s.clients, [](const Client& c) { return c.fd < 0; });
    draw_view(s);

    if (fds[1].revents) {
      int status = 0;
      // WNOHANG: a readable pidfd means init has ended, so this reap does not block.
      if (waitpid(s.init_pid, &status, WNOHANG) == s.init_pid) {
        s.init_pid = -1;
        // A reboot(2) inside the board's pid namespace ends its init with
        // SIGHUP (restart) or SIGINT (halt, power off).
        int code = WIFEXITED(status)               ? WEXITSTATUS(status)
                   : WTERMSIG(status) == SIGHUP ? kStatusReboot
                   : WTERMSIG(status) == SIGINT ? kStatusHalt
                                                : 128 + WTERMSIG(status);
        // A status set earlier by end_board is kept; only otherwise does init's own code become
        // the result.
        if (!s.ended) {
          s.ended = true;
          s.status = code;
        }
        break;
      }
    }
  }
  // Reached with init still running only when poll failed.
  if (s.init_pid > 0) {
    kill(s.init_pid, SIGKILL);
    waitpid(s.init_pid, nullptr, 0);
  }
  return s.status;
}

// The host environment without its PATH, HOME, TMPDIR, loader, QEMU and BOARDSIM_ variables; a
// host ASAN_OPTIONS such as "detect_leaks=0" becomes "detect_leaks=0:verify_asan_link_order=0".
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

// Each set-up failure reports its cause and returns kStatusSetupFailed.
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
  // Blocked before any child is made, so a signal waits in signal_fd rather than ending the
  // supervisor.
  sigemptyset(&mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&mask, sig);
  sigprocmask(SIG_BLOCK, &mask, nullptr);
  // A write to a client that has gone then fails with EPIPE instead of ending the supervisor.
  signal(SIGPIPE, SIG_IGN);
  s.signal_fd = signalfd(-1, &mask, SFD_CLOEXEC | SFD_NONBLOCK);
  // Without it the blocked signals could not end the board.
  if (s.signal_fd < 0) return fail("signalfd: " + std::string(strerror(errno)));

  HostFiles host;
  pid_t ns_holder = -1;
  // Namespaces first: the root, the media and the ports are built inside them.
  if (!enter_namespaces(opt.desc, ns_holder, error)) return fail(error);
  if (!build_root(opt.desc, host, error)) return fail(error);
  if (!media_start(s, error)) return fail(error);

  panel::panel_init(s.panel, opt.desc.panel);
  if (!create_ports(s, error)) return fail(error);
  if (!create_files(s, error)) return fail(error);
  if (!open_control(s, error) || !open_syslog(s, error)) return fail(error);
  // The hooks hold s by reference, and s outlives run_loop; they are set before devices_init and
  // the driver server can use them.
  make_hooks(s);
  if (!devices_init(s, error)) return fail(error);
  if (!devreq::server_open(s.devserver, staged(kDevSocket))) return fail("driver request socket");
  // Programs of the board run as other users too and must be able to connect.
  chmod(staged(kDevSocket).c_str(), 0666);

  InitSpec spec;
  spec.arch = opt.desc.arch;
  spec.argv = opt.argv;
  spec.env = board_environment(opt);
  spec.cwd = opt.cwd;
  if (opt.on_panel) {
    // Descriptors 0 and 1 go to the panel's display port or to sp6.
    spec.console = opt.desc.panel_display ? "/dev/sci" : "/dev/sp6";
    spec.new_session = true;
    if (opt.view) spec.stderr_path = "/var/log/stderr";
  }

  if (opt.view) start_view(s);

  // After start_view, so a failure must put the terminal back.
  s.init_pid = start_init(spec, error);
  if (s.init_pid < 0) {
    restore_terminal(s);
    return fail(error);
  }
  // Ended long ago, while the board was built.
  waitpid(ns_holder, nullptr, 0);
  // The node servers start only once the board's init is running.
  for (auto& start : s.node_servers) start();
  // This pidfd is slot 1 of the loop, which tells when init has ended.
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
