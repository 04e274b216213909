// om_acpwr: measures the line-sync frequency with the cascaded timer pair and
// shows the A/C power-fail status and short-out period for a number of
// passes. The operator judges the values; there is no verdict.
// usage: om_acpwr [-c] [-t] [-p PASSES]
//   -c continuous (10 passes)   -t terminal mode   -p passes (default 60)
// During the run Up adds 60 passes; any other key ends it.
#include <cstdio>

#include "acpwr.h"
#include "om/keys.h"
#include "om/options.h"
#include "om/os.h"
#include "om/power.h"
#include "om/screen.h"
#include "om/testframe.h"
#include "om/timerdev.h"

const char* opt_string = "ctp:";
char prog_name[32] = "om_acpwr";

namespace {

constexpr OsTime kPassWait = 0x80000080;  // 0.5 s
constexpr const char* kTimerPair = "./timer12";

int timer_fd = -1;

}  // namespace

int main(int argc, char** argv) {
  opt_parse(argc, argv);
  std::int32_t passes = opt_p != 0 ? static_cast<std::int32_t>(opt_p) : opt_continuous != 0 ? 10 : 60;
  os_intercept(alarm_handler);
  if (opt_terminal != 0) {
    std::puts("Start: A/C Power Test");
  } else {
    scr_print_at(1, 13, 1, "A/C Power Test");
    scr_print_at(0, 1, 3, "Short Out Status:");
    scr_print_at(0, 1, 4, "Short Out Period:");
    scr_print_at(0, 1, 6, "Linesync Freq:");
    scr_print_at(0, 1, 8, "Initializing...");
  }

  int error = os_open(kTimerPair, 0, &timer_fd);
  if (error != 0) {
    std::snprintf(msg_buf.data(), msg_buf.size(), "Error opening path to /timer1: %d", error);
    timer_test_fail(timer_fd);
  }
  const std::uint8_t zero[4] = {};
  if ((error = os_write(timer_fd, zero, sizeof zero)) != 0) {
    std::snprintf(msg_buf.data(), msg_buf.size(), "Error writing value: %d", error);
    timer_test_fail(timer_fd);
  }
  TimerOptions options = timer_options_run(true, 0xffffffffu);
  if ((error = _os_ss_popt(timer_fd, options.bytes.data(), sizeof options)) != 0) {
    std::snprintf(msg_buf.data(), msg_buf.size(), "Error setting options: %d", error);
    timer_test_fail(timer_fd);
  }

  AcpwrSample first{}, latest{};
  bool first_pass = true;
  while (passes != 0) {
    if ((error = _os_gs_popt(timer_fd, options.bytes.data(), sizeof options)) != 0) {
      std::snprintf(msg_buf.data(), msg_buf.size(), "Error getting options: %d", error);
      timer_test_fail(timer_fd);
    }
    AcpwrSample sample{};
    if ((error = timer_read_count(timer_fd, &sample.count)) != 0) {
      std::snprintf(msg_buf.data(), msg_buf.size(), "Error reading value: %d", error);
      timer_test_fail(timer_fd);
    }
    std::uint32_t seconds = 0, date = 0, tick = 0;
    std::uint16_t day = 0;
    if ((error = os_get_time(0, &seconds, &date, &day, &tick)) != 0) {
      std::snprintf(msg_buf.data(), msg_buf.size(), "Error getting OS9 time: %d", error);
      timer_test_fail(timer_fd);
    }
    sample.time = acpwr_time_value(seconds, tick);
    (first_pass ? first : latest) = sample;

    std::uint8_t failed = 0;
    std::uint32_t period = 0;
    // Without a reading there is no status to show: "NORMAL" would be a guess.
    if ((error = power_status(&failed, &period)) != 0) {
      std::snprintf(msg_buf.data(), msg_buf.size(), "Error reading power status: %d", error);
      timer_test_fail(timer_fd);
    }
    if (opt_terminal == 0) {
      scr_print_at(0, 19, 3, acpwr_status_text(failed != 0));
      std::snprintf(msg_buf.data(), msg_buf.size(), "%d", static_cast<int>(period));
      scr_print_at(0, 19, 4, msg_buf.data());
    }

    if (!first_pass) {
      const double frequency = acpwr_frequency(first, latest);
      if (opt_terminal != 0) {
        acpwr_terminal_text(frequency, failed != 0, period, msg_buf);
        std::fputs(msg_buf.data(), stdout);
      } else {
        std::snprintf(msg_buf.data(), msg_buf.size(), "%6.3f", frequency);
        scr_print_at(0, 19, 6, msg_buf.data());
      }
    }
    first_pass = false;

    if (opt_terminal != 0) {
      std::printf("Time Left: %4d Secs.\n", static_cast<int>(passes));
    } else {
      std::snprintf(msg_buf.data(), msg_buf.size(), "Time Remaining: %4d Seconds", static_cast<int>(passes));
      scr_print_at(0, 1, 8, msg_buf.data());
    }

    --passes;
    // The full half second even in continuous mode: a pass stands for a second's count.
    const KeyCode key = key_wait(0, kPassWait);
    if (key == KEY_UP)
      passes += 60;
    else if (key != KEY_TIMEOUT)
      passes = 0;
  }

  os_close(timer_fd);
  if (opt_terminal != 0) std::puts("End: A/C Power Test");
  test_exit(opt_continuous);
}
