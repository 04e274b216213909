// om_timer: runs one general-purpose timer as a free-running counter and
// shows its options record once and its count twice a second. The operator
// judges the values; there is no verdict.
// usage: om_timer [-c] [-t] TIMER     (TIMER: ./timer1 ... ./timer34)
//   -c continuous (ten passes, 512 ms key waits)   -t terminal mode
#include <cstdio>
#include <cstring>

#include "om/keys.h"
#include "om/options.h"
#include "om/os.h"
#include "om/screen.h"
#include "om/testframe.h"
#include "om/timerdev.h"

const char* opt_string = "ct";
// The name the echo line shows; this program has always gone by this one.
char prog_name[32] = "om_sysinfo";

namespace {

constexpr OsTime kPassWait = 0x80000080;  // 0.5 s
constexpr std::uint32_t kReferenceSingle = 0xf000;
constexpr std::uint32_t kReferencePair = 0x20000 + 0xd000;

int timer_fd = -1;

void show_options(const char* path, const TimerOptions& o) {
  std::array<std::array<char, 48>, 5> lines{};
  timer_option_lines(o, lines);
  struct Place {
    std::uint8_t column, row;
  };
  constexpr Place places[5] = {{1, 3}, {1, 4}, {6, 5}, {1, 6}, {1, 7}};
  if (opt_terminal != 0)
    std::printf("Timer: %s\n", path);
  else
    scr_print_at(0, 8, 2, path);
  for (std::size_t i = 0; i < lines.size(); ++i) scr_show(places[i].column, places[i].row, lines[i].data());
}

}  // namespace

int main(int argc, char** argv) {
  std::uint8_t passes = 60;
  int first = opt_parse(argc, argv);
  if (opt_continuous != 0) passes = 10;
  os_intercept(alarm_handler);
  if (opt_terminal != 0) {
    std::puts("Start: Timer Test");
  } else {
    scr_print_at(1, 15, 1, "Timer Test");
    scr_print_at(0, 1, 2, "Timer: ");
  }

  if (argc - first != 1) {
    std::snprintf(msg_buf.data(), msg_buf.size(), "Usage: om_timer <timer>");
    timer_test_fail(timer_fd);
  }
  const char* path = argv[first];

  int error = os_open(path, 0, &timer_fd);
  if (error != 0) {
    std::snprintf(msg_buf.data(), msg_buf.size(), "Error opening path to %s: %d", path, error);
    timer_test_fail(timer_fd);
  }
  const bool cascaded = timer_is_cascaded(path);
  TimerOptions options = timer_options_start(cascaded);
  if ((error = _os_ss_popt(timer_fd, options.bytes.data(), sizeof options)) != 0) {
    std::snprintf(msg_buf.data(), msg_buf.size(), "Error setting options: %d", error);
    timer_test_fail(timer_fd);
  }
  const std::uint8_t zero[4] = {};
  if ((error = os_write(timer_fd, zero, sizeof zero)) != 0) {
    std::snprintf(msg_buf.data(), msg_buf.size(), "Error writing value: %d", error);
    timer_test_fail(timer_fd);
  }
  options = timer_options_run(cascaded, cascaded ? kReferencePair : kReferenceSingle);
  if ((error = _os_ss_popt(timer_fd, options.bytes.data(), sizeof options)) != 0) {
    std::snprintf(msg_buf.data(), msg_buf.size(), "Error setting options: %d", error);
    timer_test_fail(timer_fd);
  }

  // An 8-bit count: a key sets it to 1, so one more pass follows.
  bool first_pass = true;
  while (passes-- != 0) {
    if (first_pass) {
      first_pass = false;
      if ((error = _os_gs_popt(timer_fd, options.bytes.data(), sizeof options)) != 0) {
        std::snprintf(msg_buf.data(), msg_buf.size(), "Error getting options: %d", error);
        timer_test_fail(timer_fd);
      }
      show_options(path, options);
    }
    std::uint32_t count = 0;
    if ((error = timer_read_count(timer_fd, &count)) != 0) {
      std::snprintf(msg_buf.data(), msg_buf.size(), "Error reading value: %d(%s)", error,
                    std::strerror(error));
      timer_test_fail(timer_fd);
    }
    std::snprintf(msg_buf.data(), msg_buf.size(), "TCN:%11d", static_cast<int>(count));
    scr_show(22, 7, msg_buf.data());
    if (key_wait(opt_continuous, kPassWait) != KEY_TIMEOUT) passes = 1;
  }

  os_close(timer_fd);
  if (opt_terminal != 0) std::puts("End: Timer Test");
  test_exit(opt_continuous);
}
