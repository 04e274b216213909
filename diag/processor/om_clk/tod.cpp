// The TOD sub-menu (see tod.h).
#include "tod.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "om/keys.h"
#include "om/options.h"
#include "om/os.h"
#include "om/screen.h"
#include "om/testframe.h"

namespace {

constexpr const char* tod_device = "/dev/tod";
constexpr const char* linesync_device = "/dev/linesync";

constexpr OsTime kWait30s = 0x80001e00;
constexpr OsTime kLinesyncGap = 0x80000500;  // 5 s between the two counts

// Overwriting a row with these 40 blanks is what the tests see as a cleared row: a line of 40
// spaces.
constexpr const char* kBlankRow = "                                        ";  // 40 blanks

// The prompt entry at column 1, row 8 is 17 characters long, which is why cursor_to_prompt goes to
// column 18 of row 8.
constexpr MenuItem tod_items[] = {
    {1, 2, '1', "Get time source", nullptr},  {1, 3, '2', "Set time source", nullptr},
    {1, 4, '3', "Get input freq", nullptr},   {1, 5, '4', "Line freq", nullptr},
    {1, 6, '5', "Clock accuracy", nullptr},   {21, 2, '6', "Request tick", nullptr},
    {21, 3, '7', "Cancel tick", nullptr},     {21, 4, '8', "Request OnChange", nullptr},
    {21, 5, '9', "Cancel OnChange", nullptr}, {1, 8, 0, "Enter Selection: ", nullptr},
    {0, 0, 0, nullptr, nullptr},
};

constexpr MenuItem source_items[] = {
    {1, 2, '1', "Line sync", nullptr},
    {1, 3, '2', "RTC clock", nullptr},
    {1, 4, '3', "Crystal", nullptr},
    {1, 8, 0, "Enter Selection: ", nullptr},
    {0, 0, 0, nullptr, nullptr},
};

// All four signal entry screens share these items; only the titles in the headers below differ.
constexpr MenuItem signal_items[] = {
    {1, 5, 0, "Enter signal number", nullptr},
    {1, 6, 'A', "Use it        ", nullptr},
    {1, 7, 'B', "Exit          ", nullptr},
    {1, 8, 0, "Enter Selection: ", nullptr},
    {0, 0, 0, nullptr, nullptr},
};

constexpr MenuHeader request_tick_menu{5, 1, "Request Tick Entry    ", signal_items};
constexpr MenuHeader cancel_tick_menu{5, 1, "Cancel Tick Entry    ", signal_items};
constexpr MenuHeader request_onchange_menu{5, 1, "Request OnChange Entry    ", signal_items};
constexpr MenuHeader cancel_onchange_menu{5, 1, "Cancel OnChange Entry    ", signal_items};

// Where the operator's next key is typed.
void cursor_to_prompt() { scr_goto(18, 8); }

// Callers fill the shared msg_buf first; this only puts it on row 7.
void show_row7() { scr_show(1, 7, msg_buf.data()); }

// With ENOENT this gives "Error: tod open [2]" on Linux, the text the tests build from ENOENT.
void show_error(const char* what, int error) {
  std::snprintf(msg_buf.data(), msg_buf.size(), "Error: %s [%d]", what, error);
  show_row7();
}

// One of the device's get requests on a descriptor of its own; a failure is
// shown on row 7 (false).
bool tod_get(unsigned long request, int& value) {
  int fd = open(tod_device, O_RDWR);
  if (fd < 0) {
    show_error("tod open", errno);
    return false;
  }
  value = ioctl(fd, request, 0L);
  // errno is saved before close, which could change it.
  const int error = errno;
  close(fd);
  // Any negative return is a failure. Otherwise the return value is the result itself, such as the
  // source number or the frequency.
  if (value < 0) show_error("tod ioctl", error);
  return value >= 0;
}

// One read of exactly four bytes: a short read would leave a count built
// from stale bytes.
bool read_count(int fd, std::uint32_t& count) {
  unsigned char b[4];
  // A -1 and a short read both fail here, so a six-byte file gives a full first count and a failed
  // second read.
  if (read(fd, b, sizeof b) != static_cast<ssize_t>(sizeof b)) return false;
  // The bytes are big-endian: 00 00 03 e8 gives 1000.
  count = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
          std::uint32_t{b[3]};
  return true;
}

}  // namespace

const MenuHeader tod_main_menu{5, 1, "TOD", tod_items};
const MenuHeader tod_source_menu_header{5, 1, "Set Time Source", source_items};

// tod_menu finds an entry here by key, and tod_signal_entry finds it by request number to get the
// entry screen's header.
const TodSignalRequest tod_signal_requests[4] = {
    {'6', TOD_REQUEST_TICK, &request_tick_menu},
    {'7', TOD_CANCEL_TICK, &cancel_tick_menu},
    {'8', TOD_REQUEST_ONCHANGE, &request_onchange_menu},
    {'9', TOD_CANCEL_ONCHANGE, &cancel_onchange_menu},
};

void tod_source_text(std::span<char> out, int source) {
  switch (source) {
    case TOD_SOURCE_LINESYNC: std::snprintf(out.data(), out.size(), "source [linesync]"); break;
    case TOD_SOURCE_RTC: std::snprintf(out.data(), out.size(), "source [realtime]"); break;
    case TOD_SOURCE_CRYSTAL: std::snprintf(out.data(), out.size(), "source [crystal]"); break;
    // An unknown value is printed as a number: 7 gives "source [7]".
    default: std::snprintf(out.data(), out.size(), "source [%d]", source); break;
  }
}

double linesync_frequency(std::uint32_t first, std::uint32_t second) {
  // Unsigned subtraction wraps, so a counter that overflowed between the reads still counts right.
  return static_cast<std::int32_t>(second - first) / 10.0;
}

void linesync_result_text(std::span<char> out, double frequency) {
  // 59.7 and 60.3 pass; 59.69 fails.
  const bool pass = frequency >= 59.7 && frequency <= 60.3;
  std::snprintf(out.data(), out.size(), "%s line frequency [%f]", pass ? "Pass:" : "Fail:", frequency);
}

void entry_shift_in(std::span<char> field, char c) {
  // memmove is needed because source and destination overlap. With "00", the keys 1, 2 and 5 give
  // "01", "12" and "25".
  if (field.empty()) return;
  std::memmove(field.data(), field.data() + 1, field.size() - 1);
  field.back() = c;
}

void tod_show_source() {
  int source = 0;
  // On failure tod_get has already put the error on row 7.
  if (!tod_get(TOD_GET_SOURCE, source)) return;
  tod_source_text(msg_buf, source);
  // Drawn in both modes.
  scr_print_at(0, 1, 7, msg_buf.data());
}

void tod_set_source(int source) {
  int fd = open(tod_device, O_RDWR);
  // Returning here leaves nothing to close, since the open failed.
  if (fd < 0) return show_error("tod open", errno);
  if (ioctl(fd, TOD_SET_SOURCE, static_cast<long>(source)) < 0)
    show_error("tod ioctl", errno);
  else
    tod_show_source();
  close(fd);
}

void tod_source_menu() {
  menu_draw(&tod_source_menu_header, opt_terminal);
  for (;;) {
    // Any key other than 1 to 3, and the time-out, returns to tod_menu, which redraws the main
    // menu.
    const KeyCode key = key_wait(0, kWait30s);
    switch (key) {
      case '1': tod_set_source(TOD_SOURCE_LINESYNC); break;
      case '2': tod_set_source(TOD_SOURCE_RTC); break;
      case '3': tod_set_source(TOD_SOURCE_CRYSTAL); break;
      default: return;  // the time-out too
    }
    cursor_to_prompt();
  }
}

void tod_show_input_freq() {
  int frequency = 0;
  if (!tod_get(TOD_GET_FREQUENCY, frequency)) return;
  std::snprintf(msg_buf.data(), msg_buf.size(), "frequency [%d]", frequency);
  show_row7();
}

void linesync_freq_check() {
  // The text goes up before the sleep, so the panel shows that something is under way during the
  // wait.
  scr_show(1, 7, "working...");
  int fd = open(linesync_device, O_RDONLY);
  if (fd < 0) return show_error("linesync open", errno);
  std::uint32_t first = 0, second = 0;
  bool ok = read_count(fd, first);
  OsTime gap = kLinesyncGap;
  os_sleep(&gap);
  // The read comes first in the expression, so the second count is still read when the first read
  // failed; ok is true only if both succeeded.
  ok = read_count(fd, second) && ok;
  if (ok)
    linesync_result_text(msg_buf, linesync_frequency(first, second));
  else
    std::snprintf(msg_buf.data(), msg_buf.size(), "Error: linesync read");
  show_row7();
  close(fd);
}

// The message is built here rather than through show_error, because the entry screen reports on
// row 3 and show_error writes row 7.
void tod_signal_ioctl(unsigned long request, int signal) {
  int fd = open(tod_device, O_RDWR);
  if (fd < 0) {
    std::snprintf(msg_buf.data(), msg_buf.size(), "Error: tod open [%d]", errno);
  } else {
    if (ioctl(fd, request, static_cast<long>(signal)) < 0)
      std::snprintf(msg_buf.data(), msg_buf.size(), "Error: tod ioctl [%d]", errno);
    else
      std::snprintf(msg_buf.data(), msg_buf.size(), "Pass: Signal set");
    close(fd);
  }
  scr_show(1, 3, msg_buf.data());
}

void tod_signal_entry(unsigned long request) {
  // An unmatched request falls back to the first entry's screen.
  const MenuHeader* menu = tod_signal_requests[0].menu;
  for (const TodSignalRequest& r : tod_signal_requests)
    if (r.request == request) menu = r.menu;
  // The field holds two digits and a terminator. atoi turns "25" into 25 and "05" into 5.
  char text[3] = "00";
  menu_draw(menu, opt_terminal);
  for (;;) {
    scr_print_at(0, 10, 4, text);
    const KeyCode key = key_wait(opt_continuous, kWait30s);
    // Row 3 is blanked after every key, so a result shows only until the next key.
    scr_print_at(0, 1, 3, kBlankRow);
    if (key == 'A' || key == 'a') {
      tod_signal_ioctl(request, std::atoi(text));
    } else if (key == 'B' || key == 'b') {
      return;
    } else if (key == KEY_TIMEOUT) {
      cursor_to_prompt();
      return;
    } else if (key >= '0' && key <= '9') {
      // The span covers only the two digits, which keeps the terminator in place.
      entry_shift_in(std::span<char>(text, 2), static_cast<char>(key));
      cursor_to_prompt();
    } else {
      scr_show(1, 3, "Invalid Selection");
      cursor_to_prompt();
    }
  }
}

void tod_menu() {
  menu_draw(&tod_main_menu, opt_terminal);
  for (;;) {
    const KeyCode key = key_wait(0, kWait30s);
    if (key == KEY_TIMEOUT) return;
    // Row 7 is blanked before any action, so key 5, which does nothing else, just clears it.
    scr_print_at(0, 1, 7, kBlankRow);
    switch (key) {
      case '1': tod_show_source(); break;
      case '2':
        tod_source_menu();
        // The source screen drew over the main menu, so it is drawn again here.
        menu_draw(&tod_main_menu, opt_terminal);
        break;
      case '3': tod_show_input_freq(); break;
      case '4': linesync_freq_check(); break;
      case '5': break;  // "Clock accuracy" has no action: the cleared row is all
      case '6':
      case '7':
      case '8':
      case '9':
        // Only the entry whose key matches runs. Its request number is passed on, and
        // tod_signal_entry looks up the screen from it.
        for (const TodSignalRequest& r : tod_signal_requests)
          if (r.key == key) tod_signal_entry(r.request);
        menu_draw(&tod_main_menu, opt_terminal);
        break;
      // Any key that is not a menu key, such as x in the tests, leaves the TOD menu.
      default: return;
    }
    cursor_to_prompt();
  }
}
