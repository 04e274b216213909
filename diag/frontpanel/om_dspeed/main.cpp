// om_dspeed: writes positioned text lines to the display as fast as it can,
// so that an operator can judge how quickly the panel draws. No verdict.
// usage: om_dspeed [-c] [-t] [-p]
//   -c continuous (200 lines, countdown from 2)
//   -t terminal mode (the lines go to the panel's serial port /dev/sp6)
//   -p accepted, no effect
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>

#include "om/datamod.h"
#include "om/keys.h"
#include "om/options.h"
#include "om/os.h"
#include "om/ports.h"
#include "om/screen.h"
#include "om/testframe.h"
#include "panel_rows.h"
#include "speed_lines.h"

const char* opt_string = "ctp";
char prog_name[32] = "om_dspeed";

namespace {

constexpr const char* panel_port = "/dev/sp6";
constexpr SpeedCode kPanelSpeed = 15;      // 38400
constexpr OsTime kFailPause = 0x80000a00;  // 10.24 s
constexpr OsTime kCountTick = 0x80000080;  // 512 ms

void trace(const char* text) {
  if (write(2, text, std::strlen(text)) < 0) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  opt_parse(argc, argv);
  os_intercept(alarm_handler);

  int e = dm_attach(&dm_ptr);
  if (e != 0) {
    std::snprintf(msg_buf.data(), msg_buf.size(), "Fail: opening data module: %d", e);
    if (opt_terminal != 0) {
      std::puts(msg_buf.data());
    } else {
      scr_print_at(0, 1, 8, msg_buf.data());
      key_wait(0, kFailPause);
    }
    os_exit(0);
  }
  spi_mode = dm_ptr->t38_found;

  SpeedLines lines;
  int port = -1;
  if (opt_terminal != 0) {
    std::puts("Start: Display Speed Test");
    std::fflush(stdout);  // before the port and the sequences written straight to descriptor 1
    e = os_open(panel_port, 0, &port);
    if (e != 0) {
      std::printf("Fail: Error opening FPA display: %d\n", e);
      test_exit(opt_continuous);
    }
    tty_raw_setup(port);
    tty_set_8n1(port, kPanelSpeed);
    const char* title = "\x1b[2J\x1b[1;11fDisplay Speed Test";
    os_write(port, title, static_cast<std::uint32_t>(std::strlen(title)));
  } else {
    lines.rows = panel_rows_detect().rows;
    const auto middle = static_cast<std::uint8_t>(lines.rows / 2);
    scr_print_at(1, 11, 1, "Display Speed Test");
    scr_puts("\x1b[?25l");
    scr_print_at(0, 1, middle, "Speed Test in    seconds...");
    char count_text[12];
    for (int count = opt_continuous != 0 ? 3 : 10; count > 0;) {
      --count;
      std::snprintf(count_text, sizeof count_text, "%2d", count);
      scr_print_at(0, 15, middle, count_text);
      if (key_wait(0, kCountTick) != KEY_TIMEOUT) count = 0;
    }
    scr_print_at(1, 11, 1, "Display Speed Test");
    scr_print_at(0, 1, static_cast<std::uint8_t>(lines.rows), "Press any key to continue...");
  }

  const int total = opt_continuous != 0 ? 200 : 1200;
  std::array<char, 64> text{};
  for (int i = 0; i < total; ++i) {
    const KeyCode key = key_read(0);
    if (key != KEY_NONE && speed_key_stops(key)) {
      char stop[16];
      std::snprintf(stop, sizeof stop, "<dsa %x>", static_cast<unsigned>(key));
      trace(stop);
      break;
    }
    const int length = speed_next_line(lines, text);
    if (opt_terminal != 0) {
      os_write(port, text.data(), static_cast<std::uint32_t>(length));
    } else {
      scr_puts(text.data());
    }
  }

  scr_puts("\x1b[?25h");
  if (opt_terminal != 0) {
    os_close(port);
    std::puts("Exit: Display Speed Test");
    std::fflush(stdout);
  }
  trace("<sd term> ");
  test_exit(opt_continuous);
}
