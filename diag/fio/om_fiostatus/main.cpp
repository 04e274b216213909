// om_fiostatus: shows the field-I/O module's status flags and its SCC error
// counts, and lets the operator raise or lower the module's watchdog value
// with the arrow keys. Any other key ends it ("Pass: fiostatus" in the log,
// or the link's failure text when an exchange failed).
// usage: om_fiostatus [-c] [-t] [-S]     (a comment, not printed)
//   -c continuous (one cycle)   -t terminal mode   -S SPI link (the data module's flag wins)
#include <array>
#include <cstdio>
#include <syslog.h>

#include "fiostatus.h"
#include "om/datamod.h"
#include "om/fio.h"
#include "om/fiotest.h"
#include "om/keys.h"
#include "om/options.h"
#include "om/os.h"
#include "om/ports.h"
#include "om/screen.h"
#include "om/testframe.h"

const char* opt_string = "ctS";
char prog_name[32] = "om_fiostatus";

namespace {

constexpr OsTime kHalfSecond = 0x80000080;
constexpr OsTime kPause30s = 0x80001e00;

int link_fd = -1;
// An exchange failed and the link let the program go on (the first SPI
// failure): the run must not end as a pass.
bool link_failed = false;

void exchange(std::uint16_t len, std::uint8_t command) {
  tx_buf[0] = FIO_ADDR_MODULE;
  tx_buf[1] = FIO_CONTROL;
  tx_buf[2] = command;
  if (link_transact(tx_buf.data(), len, rx_buf.data(), 512, command | FIO_REPLY_BIT, link_fd) != 0)
    link_failed = true;
}

}  // namespace

int main(int argc, char** argv) {
  opt_parse(argc, argv);
  DataModule* dm = nullptr;
  // The fitted module, as the shell found it, decides the link.
  if (dm_attach(&dm) == 0) spi_mode = dm->t38_found;
  const char* device = spi_mode != 0 ? "/dev/manufacturer" : "/dev/sp5s";
  os_intercept(alarm_handler);
  if (opt_terminal != 0) {
    std::puts("Start: FIO I/O Status Test");
  } else {
    scr_print_at(1, 10, 1, "FIO I/O Status Test");
    scr_print_at(0, 1, 8, "Initializing...");
  }
  sleep_ticks(kHalfSecond);
  link_fd = fio_device_open(device);
  fio_link_setup(link_fd, SYNC_MODE_PLAIN, 0);

  std::uint8_t watchdog = kWatchdogStart;
  bool watchdog_set = false;
  std::array<char, 64> line{};
  for (;;) {
    tx_buf.fill(0);
    rx_buf.fill(0);
    tx_buf[3] = 0xFF;
    exchange(4, FIO_CMD_STATUS);
    const std::uint8_t flags = rx_buf[3], scc_rx = rx_buf[4], scc_tx = rx_buf[5];

    fiostatus_flags_text(flags, line);
    if (opt_terminal != 0) {
      std::puts("               P E K R T M L W");
      std::printf("System Status: %s\n", line.data());
    } else {
      scr_print_at(0, 16, 2, "P E K R T M L W");
      scr_print_at(0, 1, 3, "System Status:");
      scr_print_at(0, 16, 3, line.data());
    }
    snprintf(msg_buf.data(), msg_buf.size(), "SCC Rx Errors: %5d", scc_rx);
    scr_show(1, 4, msg_buf.data());
    snprintf(msg_buf.data(), msg_buf.size(), "SCC Tx Errors: %5d", scc_tx);
    scr_show(1, 5, msg_buf.data());
    fiostatus_watchdog_text(watchdog_set, watchdog, msg_buf);
    scr_show(1, 6, msg_buf.data());
    scr_show(1, 7, "Up-Arrow/Raise Dn-Arrow/Lower Watchdog");
    scr_show(1, 8, "Press any other key to exit...");

    const KeyCode key = key_wait(opt_continuous, kPause30s);
    if (!fiostatus_step(key, watchdog)) break;
    tx_buf.fill(0);
    rx_buf.fill(0);
    tx_buf[3] = watchdog;
    exchange(4, FIO_CMD_SET_WATCHDOG);
    watchdog_set = rx_buf[3] != 0;
  }

  // The flags shown after a failed exchange were a cleared reply, not the module's.
  if (link_failed) fio_link_end(link_fd);
  if (opt_terminal != 0) std::puts("End: FIO I/O Status Test");
  syslog(LOG_INFO, "Pass: fiostatus");
  test_exit(opt_continuous);
}
