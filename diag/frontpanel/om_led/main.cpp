// om_led: switches the CPU-active LED on and off from the arrow keys and shows
// the state read back from its device. No verdict line on success.
// usage: om_led [-c] [-t]
//   -c continuous (512 ms waits; a time-out flips the LED once and ends)
//   -t terminal mode
#include <cstdio>

#include "led.h"
#include "om/keys.h"
#include "om/options.h"
#include "om/os.h"
#include "om/screen.h"
#include "om/testframe.h"

const char* opt_string = "ct";
char prog_name[32] = "om_led";

namespace {

constexpr const char* led_device = "/dev/cpuactive";
constexpr OsTime kSettle = 0x80000080;      // 0.5 s before the device is opened
constexpr OsTime kFailPause = 0x80000a00;   // 10.24 s (512 ms with -c)
constexpr OsTime kKeyPause = 0x80001e00;    // 30.72 s (512 ms with -c)

// Shows a failure line (and leaves it up for a key on the panel), closes the
// device when it is open and ends the test.
[[noreturn]] void fail(LedFailure what, int e, int fd) {
  led_failure_text(what, e, msg_buf);
  scr_show(1, 8, msg_buf.data());
  if (opt_terminal == 0) key_wait(opt_continuous, kFailPause);
  if (fd >= 0) os_close(fd);
  test_exit(opt_continuous);
}

}  // namespace

int main(int argc, char** argv) {
  opt_parse(argc, argv);
  os_intercept(alarm_handler);

  if (opt_terminal != 0) {
    std::puts("Start: FPA LED Test");
  } else {
    scr_print_at(1, 14, 1, "FPA LED Test");
  }
  scr_show(1, 5, "Press UP-Arrow to turn LED ON");
  scr_show(1, 6, "Press DN-Arrow to turn LED OFF");
  scr_show(1, 8, "Press any other key to exit...");

  sleep_ticks(kSettle);

  int fd = -1;
  int e = os_open(led_device, 0, &fd);
  if (e != 0) fail(LedFailure::open, e, -1);

  for (bool done = false; !done;) {
    // A read that returns no byte shows the LED off, never a stale state.
    std::uint8_t status = 0;
    std::uint32_t count = 1;
    e = os_read(fd, &status, &count);
    if (e != 0) fail(LedFailure::read, e, fd);
    const bool on = status != 0;
    scr_show(1, 3, led_status_text(on, opt_terminal != 0));

    const LedAction action = led_action(key_wait(opt_continuous, kKeyPause), opt_continuous != 0, on);
    done = action.last;
    const std::uint8_t one = 1, zero = 0;
    switch (action.step) {
      case LedStep::on:
        e = os_write(fd, &one, 1);
        break;
      case LedStep::off:
        // The first write's result is not looked at; the second one counts.
        os_write(fd, &zero, 1);
        e = os_write(fd, &zero, 1);
        break;
      case LedStep::end:
        e = 0;
        done = true;
        break;
    }
    if (e != 0) fail(LedFailure::write, e, fd);
  }

  os_close(fd);
  if (opt_terminal != 0) std::puts("End: FPA LED Test");
  test_exit(opt_continuous);
}
