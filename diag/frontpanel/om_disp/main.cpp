// om_disp: exercises the front-panel display for the operator's eye:
// attributes and user glyphs, a cursor sweep, blanking, a full fill, tab
// stops and the soft reset. No verdict.
// usage: om_disp [-c] [-t]
//   -c continuous (short sweep, countdowns from 2, 512 ms pauses)
//   -t terminal mode (progress lines printed; the panel still gets every sequence)
#include <cstdio>
#include <string>

#include "disp_screens.h"
#include "om/datamod.h"
#include "om/keys.h"
#include "om/options.h"
#include "om/os.h"
#include "om/ports.h"
#include "om/screen.h"
#include "om/testframe.h"
#include "panel_rows.h"

const char* opt_string = "ct";
char prog_name[32] = "om_disp";

namespace {

constexpr OsTime kFailPause = 0x80000a00;   // 10.24 s
constexpr OsTime kSweepTick = 0x80000008;   // 32 ms
constexpr OsTime kCountTick = 0x80000080;   // 512 ms
constexpr OsTime kLongPause = 0x80001e00;   // 30.72 s (512 ms with -c)
constexpr OsTime kResetPause = 0x80000100;  // 1.024 s

std::uint8_t rows = 8;

// A progress line of terminal mode. Once fp_open has run, standard output
// is the panel too; flushing each line keeps it in order with the sequences
// written straight to descriptor 1, whatever stdout was at the start.
void line(const char* text) {
  std::puts(text);
  std::fflush(stdout);
}

void put(std::string_view bytes) {
  std::string text(bytes);
  scr_puts(text.c_str());
}

// A countdown from start (shown start-1 down to 0) at column of the middle
// row; a key ends it early. Terminal mode positions it on row 4 itself.
void countdown(int start, std::uint8_t column) {
  char text[24];
  for (int count = start - 1;; --count) {
    if (opt_terminal != 0) {
      std::snprintf(text, sizeof text, "\x1b[4;%df%2d", column, count);
      scr_puts(text);
    } else {
      std::snprintf(text, sizeof text, "%2d", count);
      scr_print_at(0, column, static_cast<std::uint8_t>(rows / 2), text);
    }
    if (count == 0) return;
    if (key_wait(0, kCountTick) != KEY_TIMEOUT) return;
  }
}

void cursor_sweep() {
  int ticks = opt_continuous != 0 ? 160 : 480;
  SweepState sweep;
  for (;;) {
    if (key_wait(0, kSweepTick) != KEY_TIMEOUT) return;
    if (--ticks == 0) return;
    const int style = sweep.style;
    scr_puts(disp_sweep_step(sweep));
    if (sweep.style != style) scr_puts(disp_cursor_style(sweep.style));
  }
}

void blank_phase(int count_from) {
  scr_puts("\x1b[?25l\x1b[33l\x1b[<5h");
  if (opt_terminal != 0) {
    scr_puts("\x1b[2J\x1b[4;1fScreen Blank Test in    seconds...");
    line("Screen Blank Test...");
  } else {
    scr_print_at(1, 1, static_cast<std::uint8_t>(rows / 2), "Screen Blank Test in    seconds...");
  }
  countdown(count_from, 22);
  scr_puts("\x1b[<47h");
  for (int r = 0; r < rows; ++r) scr_puts("\n");
  key_wait(opt_continuous, kLongPause);
}

void fill_phase(int count_from) {
  if (opt_terminal != 0) {
    scr_puts("\x1b[2J\x1b[4;1fScreen Fill Test in    seconds...");
    line("Screen Fill Test...");
  } else {
    scr_print_at(1, 1, static_cast<std::uint8_t>(rows / 2), "Screen Fill Test in    seconds...\x1b[<5h");
  }
  countdown(count_from, 21);
  scr_puts("\x1bP5[255;255;255;255;255;255f");
  scr_puts("\x1b[<47l\x1b[?7l");
  scr_puts("\x1b[H");
  for (int r = 1; r <= rows; ++r) {
    put(disp_fill_row());
    if (r != rows) scr_puts("\r\n");
  }
  key_wait(opt_continuous, kLongPause);
}

void tab_phase() {
  if (opt_terminal != 0) {
    line("Tab Test...");
    scr_puts("\x1b[2J\x1b[1;17fTab Test\x1b[<5h");
    for (std::string_view piece : kTabPieces) put(piece);
  } else {
    scr_print_at(1, 17, 1, "Tab Test\x1b[<5h");
    for (std::string_view piece : kTabPieces) put(piece);
    scr_print_at(0, 1, rows, "Press a key to continue...");
  }
  key_wait(opt_continuous, kLongPause);
}

}  // namespace

int main(int argc, char** argv) {
  opt_parse(argc, argv);
  os_intercept(alarm_handler);

  const int e = dm_attach(&dm_ptr);
  if (e != 0) {
    std::snprintf(msg_buf.data(), msg_buf.size(), "Fail: opening data module: %d", e);
    if (opt_terminal != 0) {
      line(msg_buf.data());
    } else {
      scr_print_at(0, 1, 8, msg_buf.data());
      key_wait(0, kFailPause);
    }
    os_exit(0);
  }
  spi_mode = dm_ptr->t38_found;

  if (opt_terminal != 0) {
    line("Start: Display Test");
    fp_open();
    put(disp_attribute_screen());
  } else {
    fp_open();
    rows = panel_rows_detect().rows;
    put(disp_attribute_screen());
    scr_print_at(0, 1, rows, "Press a key to continue display test...\r");
  }

  const int count_from = opt_continuous != 0 ? 3 : 10;
  cursor_sweep();
  blank_phase(count_from);
  fill_phase(count_from);
  tab_phase();

  if (opt_terminal != 0) line("Soft Reset Test...");
  scr_puts("\x1b" "c");
  key_wait(0, kResetPause);
  scr_puts("\x1b[<5h");
  if (opt_terminal != 0) line("End: Display Test");

  fp_close();
  test_exit(opt_continuous);
}
