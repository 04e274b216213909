// The person's view: the panel drawn as a framed box on the caller's
// terminal, and the terminal's keys mapped to panel keys.
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "supervisor.h"

namespace board {

void start_view(Supervisor& s) {
  s.view = true;
  tcgetattr(0, &s.saved_term);
  termios raw = s.saved_term;
  cfmakeraw(&raw);
  tcsetattr(0, TCSANOW, &raw);
  const char clear[] = "\x1b[H\x1b[2J";
  (void)!write(1, clear, sizeof clear - 1);
}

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
    key_to_program(s, bytes);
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

}  // namespace board
