// om_fiofilter: configures four inputs and four outputs of the field-I/O
// module, then shows its first raw and first filtered input byte as bits for
// a fixed number of cycles. Ends with "Done: FIO Filter Test [0]".
// usage: om_fiofilter [-c] [-t] [-S]     (a comment, not printed)
//   -c continuous (60 cycles, not 600)   -t terminal mode
//   -S SPI link, besides the data module's flag
#include <algorithm>
#include <array>
#include <cstdio>

#include "fiofilter.h"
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
char prog_name[32] = "om_fiofilter";

namespace {

constexpr OsTime kHalfSecond = 0x80000080;
constexpr OsTime kKeyPoll = 0x8000000d;  // 52 ms
constexpr KeyCode kCycleKey = 132;       // counts a cycle like the time-out
constexpr int kCycles = 600;
constexpr int kContinuousCycles = 60;

int link_fd = -1;

void send(const FilterFrame& f) {
  tx_buf.fill(0);
  rx_buf.fill(0);
  std::copy(f.bytes.begin(), f.bytes.end(), tx_buf.begin());
  link_transact(tx_buf.data(), static_cast<std::uint16_t>(f.bytes.size()), rx_buf.data(), 512, f.code, link_fd);
}

void step(const char* text) {
  if (opt_terminal != 0) std::puts(text);
  else scr_print_at(0, 1, 8, text);
}

}  // namespace

int main(int argc, char** argv) {
  DataModule* dm = nullptr;
  if (dm_attach(&dm) == 0) spi_mode = dm->t38_found;
  // Read after the data module's flag: "-S" adds to it.
  opt_parse(argc, argv);
  const char* device = spi_mode != 0 ? "/dev/manufacturer" : "/dev/sp5s";
  int cycles = opt_continuous != 0 ? kContinuousCycles : kCycles;
  os_intercept(alarm_handler);
  if (opt_terminal != 0) {
    std::puts("Start: FIO Filtered I/O Test");
  } else {
    scr_print_at(1, 9, 1, "FIO Filtered I/O Test");
    scr_print_at(0, 1, 8, "Initializing...");
  }
  sleep_ticks(kHalfSecond);
  link_fd = fio_device_open(device);
  fio_link_setup(link_fd, SYNC_MODE_FIO, 0);
  const bool serial = spi_mode == 0;

  step("Resetting Comm...");
  send(filter_status_reset);
  step("Configuring Inputs...");
  if (serial) send(filter_config_inputs);
  step("Configuring Outputs...");
  if (serial) send(filter_config_outputs);

  if (opt_terminal != 0) {
    std::puts("Inputs:    Raw    Filtered");
    std::puts("        76543210  76543210");
    std::puts("        --------  --------");
  } else {
    scr_print_at(0, 20, 3, "76543210");
    scr_print_at(0, 1, 4, "Raw Inputs:");
    scr_print_at(0, 1, 5, "Filtered Inputs:");
  }

  std::array<char, 9> raw{}, filtered{};
  while (cycles > 0) {
    send(filter_read_inputs);
    fiofilter_bits(rx_buf[FIO_FRAME_DATA], raw);
    send(filter_read_filtered);
    fiofilter_bits(rx_buf[FIO_FRAME_DATA], filtered);
    if (opt_terminal != 0) {
      std::printf("        %s  %s\n", raw.data(), filtered.data());
    } else {
      scr_print_at(0, 20, 4, raw.data());
      scr_print_at(0, 20, 5, filtered.data());
    }
    const KeyCode key = key_wait(0, kKeyPoll);
    if (key == KEY_TIMEOUT || key == KEY_NONE || key == kCycleKey) {
      --cycles;
    } else {
      std::fprintf(stderr, "<fiof00 %d>", key);
      break;
    }
  }

  if (serial) send(filter_outputs_none);
  snprintf(msg_buf.data(), msg_buf.size(), "Done: FIO Filter Test [%d]", 0);
  fio_test_end(link_fd, "Pass: ");
}
