// om_fiodiag: drives one output bit of the field-I/O module, picked with the
// arrow keys, and keeps showing the module's status flags, the inputs that
// are on and its timestamp, until the escape key.
// usage: om_fiodiag [-t] [-S]     (a comment, not printed)
//   -t terminal mode   -S SPI link (the data module's flag wins)
#include <array>
#include <cstdio>
#include <syslog.h>

#include "fiodiag.h"
#include "om/datamod.h"
#include "om/fio.h"
#include "om/fiotest.h"
#include "om/keys.h"
#include "om/options.h"
#include "om/os.h"
#include "om/ports.h"
#include "om/screen.h"
#include "om/testframe.h"

const char* opt_string = "tS";
char prog_name[32] = "om_fiodiag";

namespace {

constexpr OsTime kKeyPoll = 0x8000000d;  // 52 ms
constexpr std::uint32_t kStatusSettleMs = 50;
constexpr std::uint32_t kOutputsSettleMs = 30;

int link_fd = -1;

void exchange(std::uint16_t len, std::uint16_t reply_len, std::uint8_t command) {
  tx_buf[0] = FIO_ADDR_MODULE;
  tx_buf[1] = FIO_CONTROL;
  tx_buf[2] = command;
  link_transact(tx_buf.data(), len, rx_buf.data(), reply_len, command | FIO_REPLY_BIT, link_fd);
}

void clear_buffers() {
  tx_buf.fill(0);
  rx_buf.fill(0);
}

void show_line(std::uint8_t row) { scr_show(1, row, msg_buf.data()); }

}  // namespace

int main(int argc, char** argv) {
  opt_parse(argc, argv);
  DataModule* dm = nullptr;
  // The fitted module, as the shell found it, decides the link.
  if (dm_attach(&dm) == 0) spi_mode = dm->t38_found;
  const char* device = spi_mode != 0 ? "/dev/manufacturer" : "/dev/sp5s";
  os_intercept(alarm_handler);
  if (opt_terminal != 0) std::puts("Start: FIO I/O Diagnostic");
  else scr_print_at(1, 11, 1, "FIO I/O Diagnostic");
  link_fd = fio_device_open(device);
  fio_link_setup(link_fd, SYNC_MODE_FIO, 0);

  clear_buffers();
  exchange(3, 4, FIO_CMD_MODULE_ID);
  const DiagShape* shape = &fiodiag_spi_shape();
  if (spi_mode == 0) {
    shape = fiodiag_serial_shape(rx_buf[3]);
    if (shape == nullptr) {
      snprintf(msg_buf.data(), msg_buf.size(), "Fail: Unrecognized Module Type: %d", rx_buf[3]);
      fio_show_result("");
      os_close(link_fd);
      test_exit(0);
    }
  }
  snprintf(msg_buf.data(), msg_buf.size(), "Module ID: %s", shape->label);
  show_line(3);
  snprintf(msg_buf.data(), msg_buf.size(), "Resetting Comm...");
  show_line(8);
  clear_buffers();
  tx_buf[3] = 0xFF;
  exchange(4, 512, FIO_CMD_STATUS);

  std::uint8_t byte = 0;  // 0: no output; else 1 to n
  std::uint8_t bit = 1;
  bool changed = true;
  std::uint8_t mask = 0;
  std::uint8_t last_status = 0xFF;
  bool done = false;
  while (!done) {
    const KeyCode key = key_wait(0, kKeyPoll);
    switch (key) {
      case KEY_UP: if (byte < shape->outputs) ++byte; changed = true; break;
      case KEY_DOWN: if (byte > 0) --byte; changed = true; break;
      case KEY_RIGHT: if (bit < 8) ++bit; changed = true; break;
      case KEY_LEFT: if (bit > 1) --bit; changed = true; break;
      case KEY_ESC: syslog(LOG_INFO, " esc"); done = true; break;
      case 'C': mask = last_status; break;
      default: break;
    }

    clear_buffers();
    tx_buf[3] = mask;
    exchange(4, 10, FIO_CMD_STATUS);
    if (rx_buf[3] != last_status) {
      last_status = rx_buf[3];
      fiodiag_status_text(last_status, msg_buf);
      show_line(4);
    }
    sleep_ms(kStatusSettleMs);

    if (changed) {
      fiodiag_output_text(byte, bit, msg_buf);
      show_line(6);
      clear_buffers();
      if (byte != 0) tx_buf[FIO_FRAME_DATA + byte - 1] = fio_bit_mask(bit);
      exchange(static_cast<std::uint16_t>(3 + 2 * shape->outputs), 4, FIO_CMD_SET_OUTPUTS);
      sleep_ms(kOutputsSettleMs);
      changed = false;
    }

    clear_buffers();
    exchange(3, static_cast<std::uint16_t>(shape->inputs + 7), FIO_CMD_READ_INPUTS);
    fiodiag_inputs_text({rx_buf.data() + FIO_FRAME_DATA, shape->inputs}, msg_buf);
    if (opt_terminal != 0) std::fputs(msg_buf.data(), stdout);
    else scr_print_at(0, 1, 7, msg_buf.data());

    std::array<char, 32> stamp{};
    snprintf(stamp.data(), stamp.size(), "Timestamp: %08x",
             static_cast<unsigned>(fio_get_be32(rx_buf.data() + FIO_FRAME_DATA + shape->inputs)));
    syslog(LOG_INFO, "Pass: %s", stamp.data());
    if (opt_terminal != 0) std::printf("  %s\n", stamp.data());
    else scr_print_at(0, 20, 6, stamp.data());
  }
  // The outputs stay as they were last set; the operator may still be
  // looking at the field.
  test_exit(0);
}
