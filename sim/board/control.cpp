// The control socket: clients, their waits (completed inside boardsim) and
// the dispatch of request lines through the request tables of each concern.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "board_protocol.h"
#include "sandbox.h"
#include "supervisor.h"

namespace board {

// Accepts clients on a Unix stream socket, buffers what they send and runs each complete line as a
// request, looked up by its first word in the request tables of every concern. Replies are one
// line, or an "ok N" header followed by N escaped lines. A request that starts a wait leaves the
// client's wait set, and serve_requests then takes no further lines from that client until
// check_wait answers and clears it, so replies keep the order of the requests. end_board keeps
// only the first status it is given and kills the init process.
void end_board(Supervisor& s, int status) {
  if (s.ended) return;
  s.ended = true;
  s.status = status;
  if (s.init_pid > 0) kill(s.init_pid, SIGKILL);
}

namespace {

// Setting fd to -1 is how reply and serve_requests tell a dropped client, and clearing the wait
// keeps check_wait from answering it again.
void drop_client(Client& c) {
  close(c.fd);
  c.fd = -1;
  c.wait = WaitKind::none;
}

}  // namespace

// Replies are short and the client waits for each. One that stops reading
// for seconds, or has gone, is dropped: after half a reply the next could
// only be misread.
void reply(Client& c, const std::string& text) {
  if (c.fd < 0) return;
  // The newline ends every reply; reply_lines depends on it after its last line.
  std::string line = text + "\n";
  std::size_t done = 0;
  while (done < line.size()) {
    // With MSG_NOSIGNAL, a client that has gone shows up here as an error instead of raising
    // SIGPIPE for the whole board.
    ssize_t n = send(c.fd, line.data() + done, line.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // Client sockets are non-blocking (see accept4 below), so a full send buffer shows up as
    // EAGAIN. The poll gives the client five seconds to make room.
    if (n < 0 && errno == EAGAIN) {
      pollfd pfd{c.fd, POLLOUT, 0};
      if (poll(&pfd, 1, 5000) <= 0) return drop_client(c);
      continue;
    }
    // A zero-byte send or any other error ends the client.
    if (n <= 0) return drop_client(c);
    done += static_cast<std::size_t>(n);
  }
}

void reply_lines(Client& c, const std::vector<std::string>& lines) {
  // The count comes first, and every line is escaped so that a row holding a newline cannot throw
  // the count off. For example, rows "A" and "B" go out as "ok 2\nA\nB\n".
  std::string text = "ok " + std::to_string(lines.size());
  for (auto& l : lines) text += "\n" + boardproto::escape(l);
  reply(c, text);
}

namespace {

// Row 0: any row. Returns the matching row, or 0.
int find_text(Supervisor& s, int row, const std::string& text) {
  // Rows are numbered from 1 and scanned upward, so with row 0 the lowest matching row wins.
  for (int r = 1; r <= s.panel.rows; ++r) {
    if (row != 0 && r != row) continue;
    if (panel::panel_row_text(s.panel, r).find(text) != std::string::npos) return r;
  }
  return 0;
}

}  // namespace

// Answers a pending wait once its condition holds, or with a timeout once the caller passes
// timed_out at the deadline. While neither is true it returns before clearing the wait, so the
// client stays waiting and is checked again later.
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
      // A peer wait never fails on timeout. It answers ok with whatever bytes have arrived,
      // possibly none, and clears them so the next wait starts empty.
      if (p.peer_rx.size() >= c.min_bytes || timed_out) {
        reply(c, "ok " + boardproto::escape(p.peer_rx));
        p.peer_rx.clear();
      } else {
        return;
      }
      break;
    }
    case WaitKind::panel:
      if (panel_state_holds(s, c.text)) reply(c, "ok");
      else if (timed_out) reply(c, "err timeout");
      else return;
      break;
    case WaitKind::syslog: {
      bool found = std::any_of(s.syslog.begin(), s.syslog.end(),
                               [&](const std::string& r) { return r.find(c.text) != std::string::npos; });
      if (found) reply(c, "ok");
      else if (timed_out) reply(c, "err timeout");
      else return;
      break;
    }
  }
  // Reached only after a reply, which lets serve_requests move on to the client's queued lines.
  c.wait = WaitKind::none;
}

// Applies one description line to a copy of the running description. On failure the client gets
// the error and s.opt.desc stays as it was; on success the caller decides what to do with updated.
bool live_description(Supervisor& s, Client& c, std::string_view key, std::string_view rest,
                      Description& updated) {
  updated = s.opt.desc;
  std::string error;
  // key and rest are joined with one space, so apply_line sees the line as a description file
  // would hold it.
  if (!apply_line(updated, std::string(key) + " " + std::string(rest), error)) {
    reply(c, "err " + error);
    return false;
  }
  return true;
}

namespace {

// ---- the panel ----------------------------------------------------------------

void req_screen(Supervisor& s, Client& c, std::string_view) {
  std::vector<std::string> rows;
  for (int r = 1; r <= s.panel.rows; ++r) rows.push_back(panel::panel_row_text(s.panel, r));
  reply_lines(c, rows);
}

void req_glyphs(Supervisor& s, Client& c, std::string_view) {
  std::vector<std::string> rows;
  for (int r = 1; r <= s.panel.rows; ++r) rows.push_back(panel::panel_row_glyphs(s.panel, r));
  reply_lines(c, rows);
}

void req_row(Supervisor& s, Client& c, std::string_view rest) {
  long n = 0;
  // Only rows 1 to panel.rows are accepted; unlike in wait, 0 is refused.
  if (!boardproto::parse_number(rest, 1, s.panel.rows, n)) return reply(c, "err bad row");
  reply(c, "ok " + boardproto::escape(panel::panel_row_text(s.panel, static_cast<int>(n))));
}

void req_cursor(Supervisor& s, Client& c, std::string_view) {
  reply(c, "ok " + std::to_string(s.panel.row) + " " + std::to_string(s.panel.col));
}

void start_text_wait(Supervisor& s, Client& c, std::string_view rest, WaitKind kind) {
  long n = 0, m = 0;
  std::string text;
  // ROW may be 0, meaning any row. TIMEOUT_MS goes up to 2^30, and everything after the second
  // word is the escaped text.
  if (!boardproto::parse_number(boardproto::next_word(rest), 0, s.panel.rows, n) ||
      !boardproto::parse_number(boardproto::next_word(rest), 0, 1L << 30, m) ||
      !boardproto::unescape(rest, text))
    return reply(c, "err usage: wait ROW TIMEOUT_MS TEXT");
  c.wait = kind;
  c.row = static_cast<int>(n);
  c.text = text;
  c.deadline = Clock::now() + std::chrono::milliseconds(m);
  // Checked at once, so text already on the panel gets an answer straight away; otherwise the
  // answer comes later, when the wait is checked again or its deadline passes.
  check_wait(s, c, false);
}

void req_wait(Supervisor& s, Client& c, std::string_view rest) { start_text_wait(s, c, rest, WaitKind::text); }
void req_wait_gone(Supervisor& s, Client& c, std::string_view rest) {
  start_text_wait(s, c, rest, WaitKind::gone);
}

void req_key(Supervisor& s, Client& c, std::string_view rest) {
  std::string text;
  if (!boardproto::unescape(rest, text) || text.empty()) return reply(c, "err usage: key NAME");
  std::string bytes = panel::panel_press(s.panel, text);
  // AUX_ON and AUX_OFF are accepted even when panel_press gives no bytes for them; any other name
  // without bytes is an unknown key.
  if (bytes.empty() && text != "AUX_ON" && text != "AUX_OFF")
    return reply(c, "err unknown key " + boardproto::escape(text));
  // One key per write: the key reader takes one key per read.
  key_to_program(s, bytes);
  reply(c, "ok");
}

// Raw bytes to the panel port in one write, for key codes the panel's own
// keys do not send (ESC ESC as a terminal sends the escape key).
void req_key_bytes(Supervisor& s, Client& c, std::string_view rest) {
  std::string bytes;
  if (!boardproto::unescape(rest, bytes) || bytes.empty()) return reply(c, "err usage: key-bytes DATA");
  to_program(s, key_port(s), bytes);
  reply(c, "ok");
}

constexpr ControlRequest kPanelRequests[] = {
    {"screen", req_screen}, {"glyphs", req_glyphs},       {"row", req_row}, {"cursor", req_cursor},
    {"wait", req_wait},     {"wait-gone", req_wait_gone}, {"key", req_key},
    {"key-bytes", req_key_bytes},
};

// ---- the board itself -------------------------------------------------------------

void req_end(Supervisor& s, Client& c, std::string_view rest) {
  long n = 0;
  if (!boardproto::parse_number(rest, 0, 255, n)) return reply(c, "err usage: end STATUS");
  // The ok goes out before end_board kills init, so the client hears it.
  reply(c, "ok");
  end_board(s, static_cast<int>(n));
}

// The reboot, halt and poweroff stubs end the board through this.
void req_stub_end(Supervisor& s, Client& c, std::string_view rest) {
  // "halt" and "poweroff" pick their own status; any other text, empty included, counts as a
  // reboot.
  int status = rest == "halt" ? kStatusHalt : rest == "poweroff" ? kStatusPoweroff : kStatusReboot;
  // With "reboot return" in the description, the board keeps running and the stub is told so
  // rather than ended.
  if (s.opt.desc.reboot_returns) return reply(c, "ok return");
  reply(c, "ok");
  if (s.opt.verbose || s.view) fprintf(stderr, "boardsim: the board ran %s\n", std::string(rest).c_str());
  end_board(s, status);
}

constexpr ControlRequest kBoardRequests[] = {
    {"end", req_end},
    {"stub-end", req_stub_end},
};

// Every table a request is looked up in; a new concern adds its row.
constexpr std::span<const ControlRequest> (*kRequestTables[])() = {
    panel_requests, port_requests, device_requests, file_requests, log_requests, board_requests,
    clock_requests,
    readback_requests, value_requests,
    machine_requests,
    media_requests,
    eeprom_requests,
};

// The tables are searched in order and the first name that matches wins, so a name listed in two
// tables goes to the earlier one.
void handle_request(Supervisor& s, Client& c, std::string_view line) {
  std::string_view rest = line;
  std::string_view cmd = boardproto::next_word(rest);
  for (auto table : kRequestTables)
    for (const ControlRequest& r : table())
      if (r.name == cmd) return r.handle(s, c, rest);
  reply(c, "err unknown request " + boardproto::escape(cmd));
}

}  // namespace

std::span<const ControlRequest> panel_requests() { return kPanelRequests; }
std::span<const ControlRequest> board_requests() { return kBoardRequests; }

void serve_requests(Supervisor& s, Client& c) {
  std::size_t nl;
  // The loop stops once the client is dropped or a request has started a wait. An unfinished last
  // line stays in c.in until more input arrives.
  while (c.fd >= 0 && c.wait == WaitKind::none && (nl = c.in.find('\n')) != std::string::npos) {
    std::string line = c.in.substr(0, nl);
    c.in.erase(0, nl + 1);
    // A trailing CR is removed so clients that end lines with CRLF are understood.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    handle_request(s, c, line);
  }
}

void client_input(Supervisor& s, std::size_t index) {
  Client& c = s.clients[index];
  char buf[4096];
  ssize_t n = recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
  // recv returning 0 means the client closed; EINTR and EAGAIN leave the client as it is, with
  // nothing read.
  if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return drop_client(c);
  if (n < 0) return;
  c.in.append(buf, static_cast<std::size_t>(n));
  // More than 1 MiB buffered drops the client. That can be one line without a newline, or lines
  // queued behind a wait.
  if (c.in.size() > (1u << 20)) return drop_client(c);  // a runaway line
  serve_requests(s, c);
}

void accept_client(Supervisor& s) {
  // A failed accept is ignored and adds no client.
  int fd = accept4(s.control_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd >= 0) {
    Client c;
    c.fd = fd;
    s.clients.push_back(std::move(c));
  }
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
  // Mode 0666 lets connections through whatever user the connecting process runs as.
  chmod(path.c_str(), 0666);
  return true;
}

}  // namespace board
