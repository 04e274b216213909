// The keypad/display worker.
#include "panel.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "counters.h"
#include "om/command.h"
#include "om/os.h"
#include "om/ports.h"
#include "om/screen.h"
#include "serial.h"
#include "worker.h"

namespace {

// One entry per named key: the key byte as key_of gives it, and the text echoed for it.
struct KeyName {
  unsigned char key;
  const char* text;
};
constexpr KeyName kKeyNames[] = {
    {'\r', "RET"}, {'a', "UA"}, {'b', "DA"}, {'c', "RA"},   {'d', "LA"},     {'p', "NEXT"},
    {'q', "YES"},  {'r', "NO"}, {'s', "ESC"}, {'t', "AxON "}, {'u', "AxOFF "},
};
// The key key_of yields for an escape press; four such reads in a row restart the suite.
constexpr unsigned char kEscapeKey = 's';

void put(const char* text, std::size_t n) {
  // Output goes to descriptor 1, which panel_console_open has pointed at the panel.
  if (write(1, text, n) < 0) {
    // The panel is the only place to report to.
  }
}

// Four escape keys in a row: the suite is restarted and the controller
// rebooted, each step flushed to the medium before the next.
void restart_suite() {
  scr_print_at(0, 1, 8, "Restarting Ombrisca");
  cmd_run({"cp", "/opt/tovrin/ombrisca/zir.sh", "/opt/zir.sh"});
  sync();
  CmdRun in_opt{};
  in_opt.cwd = "/opt";
  in_opt.out = CmdOutput::discard;
  cmd_run({"./oir.sh", "restart"}, &in_opt);
  sync();
  cmd_run({"./zir.sh", "halt"}, &in_opt);
  sync();
  cmd_run({"/sbin/reboot"});
  sync();
}

}  // namespace

unsigned char key_of(const unsigned char* bytes, int n) {
  // For ESC [ A the third byte 'A' with 0x20 set gives 'a', which the table names "UA".
  if (n == 3) return static_cast<unsigned char>(bytes[2] | 0x20);
  return n > 0 ? bytes[0] : 0;
}

std::size_t key_echo_text(const unsigned char* bytes, int n, std::span<char> out) {
  if (out.empty()) return 0;
  std::size_t used = 0;
  auto add = [&](int written) {
    // snprintf returns the full length even when it truncates, so used is capped at the last byte
    // before the terminator, and later writes start there.
    if (written > 0) used = std::min(out.size() - 1, used + static_cast<std::size_t>(written));
  };
  if (n < 4) {
    const unsigned char key = key_of(bytes, n);
    const char* name = nullptr;
    for (const KeyName& k : kKeyNames)
      if (k.key == key) name = k.text;
    if (name != nullptr)
      add(snprintf(out.data(), out.size(), "%d %s", n, name));
    else
      add(snprintf(out.data(), out.size(), "%d %c", n, key));
  } else {
    add(snprintf(out.data(), out.size(), "%d ", n));
    for (int i = 0; i < n; ++i) add(snprintf(out.data() + used, out.size() - used, "0x%x ", bytes[i]));
  }
  add(snprintf(out.data() + used, out.size() - used, "\r\n"));
  return used;
}

void panel_console_open() {
  // Each close frees the lowest descriptor, so each following port_open reuses it.
  close(1);
  PortEntry* line = port_open("/dev/sp6");  // the lowest free descriptor: 1
  close(0);
  port_open("/dev/sp6");  // and 0
  tty_raw_setup(line->fd);
  // Panels run at 115200 or 38400 bit/s; at any other speed than its own
  // nothing written shows and every key arrives garbled.
  fp_guess_baud(line->fd);
}

int start_keypad_display(int pid_in) {
  int record = 0;
  int pid = worker_begin(pid_in, 0, 1, &record);
  if (pid != 0) return pid;
  WorkerCounters& r = counters[record];
  panel_console_open();
  word_store(r.port, 6);
  word_store(r.error1, 0);
  // Runs 1 to 26 and wraps: 26 % 26 + 1 gives 1, i.e. 'A'.
  int letter = 0;
  int escapes = 0;
  while (worker_running(record)) {
    if (worker_paused(record, 50)) continue;
    int quiet = 0;
    // Keys are read until 20 polls in a row, each up to 100 ms, bring nothing.
    while (quiet < 20 && worker_running(record) && word_load(r.pause) == PAUSE_RUN) {
      if (stdin_poll(100) <= 0) {
        ++quiet;
        continue;
      }
      quiet = 0;
      unsigned char bytes[10];
      ssize_t n = read(0, bytes, sizeof bytes);
      if (n <= 0) continue;
      scr_clear();
      // Any other key resets the run, so only consecutive escape reads add up.
      escapes = key_of(bytes, static_cast<int>(n)) == kEscapeKey ? escapes + 1 : 0;
      if (escapes > 3) restart_suite();
      char text[80];
      put(text, key_echo_text(bytes, static_cast<int>(n), text));
    }
    // Leaving early because of a stop or a pause writes no letter line.
    if (quiet < 20) continue;
    letter = letter % 26 + 1;
    char line[43];
    // Forty copies of the letter, then CR LF: 42 bytes of the 43-byte buffer, without a
    // terminator.
    memset(line, 'A' + letter - 1, 40);
    memcpy(line + 40, "\r\n", 2);
    put(line, 42);
  }
  worker_done(record);
  worker_exit();
}
