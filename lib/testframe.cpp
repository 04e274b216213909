// How every test program ends: the exit code rule and the final message.
#include "om/testframe.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "om/datamod.h"
#include "om/keys.h"
#include "om/options.h"
#include "om/screen.h"

std::array<char, 256> msg_buf{};

void test_exit(std::uint8_t continuous) {
  // The shell ends a continuous cycle on status 1; it never means a failure.
  std::exit(continuous != 0 && last_key_esc != 0 ? 1 : 0);
}

void end_test(const char* message, std::uint8_t close_level, PortEntry* port) {
  if (port != nullptr) {
    if (port->is_async != 0 && close_level > 1) port_restore_opts(port, 0);
    if (close_level != 0) os_close(port->fd);
  }

  // The verdict goes up before the pause: shown after it, it would be on the
  // panel only for the moment before the shell's next draw erases it.
  if (message != nullptr) {
    if (opt_echo_fail != 0) {
      printf("[%s] %s\n", prog_name, message);
      // The echo line goes before the panel text, which is written unbuffered.
      fflush(stdout);
    }
    if (opt_terminal != 0) {
      puts(message);
      fflush(stdout);
    } else {
      scr_print_at(0, 1, 8, message);
    }
  }

  // A short pause that a key cuts short; the key still counts for the exit code.
  key_wait(opt_continuous, 0x80000280);

  errno = dm_detach();
  test_exit(opt_continuous);
}
