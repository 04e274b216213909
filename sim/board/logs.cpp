// What the board records: the syslog collector on /dev/log, the stubs'
// command log and the driver request log.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "board_protocol.h"
#include "sandbox.h"
#include "supervisor.h"

namespace board {

bool open_syslog(Supervisor& s, std::string& error) {
  std::string path = staged("/dev/log");
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  s.syslog_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s.syslog_fd < 0 || bind(s.syslog_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    return error = "/dev/log: " + std::string(strerror(errno)), false;
  // A 1 MiB receive buffer lets a burst of records queue in the kernel until read_syslog drains
  // them.
  int size = 1 << 20;
  setsockopt(s.syslog_fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  // Mode 0666 lets programs running as any user send to /dev/log.
  chmod(path.c_str(), 0666);
  return true;
}

// Drains every queued datagram without blocking: once the queue is empty recv fails and the loop
// returns. A datagram longer than 8192 bytes is cut to the buffer's size.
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

// Reads the stubs' command log line by line and skips blank lines; if the file cannot be opened
// the result is empty.
std::vector<std::string> command_log() {
  std::vector<std::string> lines;
  std::ifstream in(staged(kCommandLog));
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) lines.push_back(line);
  return lines;
}

namespace {

void req_syslog(Supervisor& s, Client& c, std::string_view) { reply_lines(c, s.syslog); }

void req_wait_syslog(Supervisor& s, Client& c, std::string_view rest) {
  long m = 0;
  std::string text;
  // The timeout is 0 to 2^30 ms, and the rest of the line is the escaped text to wait for.
  if (!boardproto::parse_number(boardproto::next_word(rest), 0, 1L << 30, m) || !boardproto::unescape(rest, text))
    return reply(c, "err usage: wait-syslog TIMEOUT_MS TEXT");
  c.wait = WaitKind::syslog;
  c.text = text;
  c.deadline = Clock::now() + std::chrono::milliseconds(m);
  check_wait(s, c, false);
}

void req_requests(Supervisor& s, Client& c, std::string_view) { reply_lines(c, s.requests); }

void req_commands(Supervisor&, Client& c, std::string_view) {
  // The stubs write escaped argument vectors already.
  auto lines = command_log();
  // The reply gives the count first, then one line each: two entries A and B give "ok 2\nA\nB".
  std::string out = "ok " + std::to_string(lines.size());
  for (auto& l : lines) out += "\n" + l;
  reply(c, out);
}

constexpr ControlRequest kLogRequests[] = {
    {"syslog", req_syslog},
    {"wait-syslog", req_wait_syslog},
    {"requests", req_requests},
    {"commands", req_commands},
};

}  // namespace

std::span<const ControlRequest> log_requests() { return kLogRequests; }

}  // namespace board
