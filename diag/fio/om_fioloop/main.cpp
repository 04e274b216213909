// om_fioloop: drives every output of the field-I/O module once through the
// loopback harness of its type and checks that exactly the inputs the wiring
// map names come on. Ends with "Pass: FIO I/O Loopback Test [0]"; a mismatch
// ends the panel run at once, a terminal run goes on and ends with "Fail:".
// usage: om_fioloop [-c] [-t] [-q] [-S] [DEVICE]     (a comment, not printed)
//   -c continuous   -t terminal mode   -q no output and input columns
//   -S the SPI link (default device /dev/manufacturer, else /dev/sp5s)
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <syslog.h>

#include "fioloop.h"
#include "om/datamod.h"
#include "om/fio.h"
#include "om/keys.h"
#include "om/options.h"
#include "om/os.h"
#include "om/ports.h"
#include "om/screen.h"
#include "om/testframe.h"

const char* opt_string = "ctqS";
char prog_name[32] = "om_fioloop";

namespace {

constexpr OsTime kPause10s = 0x80000a00;
constexpr OsTime kHalfSecond = 0x80000080;
constexpr std::uint32_t kSettleMs = 30;  // outputs to inputs through the harness
constexpr const char* kPassReport =
    "<LI> 66 SPIFIO wrote 100 read 0 errors 0,0,0 hist 0,0 0,0 0,0 0,0 0,0";
constexpr const char* kFailReport =
    "<LI> 66 SPIFIO wrote 100 read 0 errors 100,0,0 hist 0,0 0,0 0,0 0,0 0,0";

PortEntry spi_entry{};
int link_fd = -1;

void send(std::uint16_t len, std::uint16_t reply_len, std::uint8_t code) {
  link_transact(tx_buf.data(), len, rx_buf.data(), reply_len, code, link_fd);
}

void clear_buffers() {
  tx_buf.fill(0);
  rx_buf.fill(0);
}

void request(std::uint8_t command) {
  tx_buf[0] = FIO_ADDR_MODULE;
  tx_buf[1] = FIO_CONTROL;
  tx_buf[2] = command;
}

[[noreturn]] void finish() {
  os_close(link_fd);
  test_exit(opt_continuous);
}

void open_link(const char* device) {
  if (spi_mode == 0) {
    link_fd = port_open(device)->fd;
  } else {
    if (!fioloop_spi_entry(device, spi_entry)) {
      snprintf(msg_buf.data(), msg_buf.size(), "Fail: Opening %s: %d", device, ENAMETOOLONG);
      end_test(msg_buf.data(), 0, nullptr);
    }
    // A missing device is not reported here: the type request fails and the
    // module shows as type 0.
    os_open(spi_entry.name, 0, &link_fd);
    spi_entry.fd = link_fd;
  }
  fio_link_name(device);
  fio_link_setup(link_fd, SYNC_MODE_FIO, 1);
}

}  // namespace

int main(int argc, char** argv) {
  const int first = opt_parse(argc, argv);
  DataModule* dm = nullptr;
  if (dm_attach(&dm) == 0 && spi_mode == 0) spi_mode = dm->t38_found;
  const char* device = first < argc ? argv[first] : spi_mode != 0 ? FIO_SPI_DEVICE : FIO_SERIAL_DEVICE;
  syslog(LOG_INFO, "%s", device);

  os_intercept(alarm_handler);
  if (opt_terminal != 0) {
    std::puts("Start: FIO I/O Loopback Test");
  } else {
    scr_print_at(1, 11, 1, "FIO I/O Loopback Test");
    if (opt_q == 0) {
      scr_print_at(0, 1, 3, "Output:");
      scr_print_at(0, 1, 4, "Input(s):");
    }
    scr_print_at(0, 1, 5, "Module ID:");
    scr_print_at(0, 1, 8, "Initializing...");
  }
  sleep_ticks(kHalfSecond);
  open_link(device);

  clear_buffers();
  request(FIO_CMD_MODULE_ID);
  send(3, 4, FIO_CMD_MODULE_ID | FIO_REPLY_BIT);
  const std::uint8_t type = rx_buf[3];
  const FioFrameShape* shape = fioloop_shape(type);
  if (shape == nullptr) {
    snprintf(msg_buf.data(), msg_buf.size(), "Fail: Unrecognized Module Type: %d", type);
    fio_show_result("");
    finish();
  }

  if (opt_terminal != 0)
    std::printf("Module ID: %s\n", shape->label);
  else
    scr_print_at(0, 12, 5, shape->label);
  clear_buffers();
  request(FIO_CMD_STATUS);
  tx_buf[3] = 0xFF;
  send(4, 10, FIO_CMD_STATUS | FIO_REPLY_BIT);

  bool failed = false;
  std::array<char, 16> io{};
  for (std::size_t r = 0; r < shape->map_rows; ++r) {
    const FioLoopMapRow& row = shape->map[r];
    if (opt_q == 0) {
      fioloop_io_text(row.out_byte, row.out_bit, io);
      if (opt_terminal != 0) std::printf("Out:%s ", io.data());
      else scr_print_at(0, 12, 3, io.data());
    }
    clear_buffers();
    request(FIO_CMD_SET_OUTPUTS);
    tx_buf[FIO_FRAME_DATA + row.out_byte] = fio_bit_mask(row.out_bit);
    send(shape->outputs_len, 4, FIO_CMD_SET_OUTPUTS | FIO_REPLY_BIT);
    if (opt_q == 0) {
      fioloop_io_text(row.in_byte, row.in_bit, io);
      if (opt_terminal != 0) std::printf("In(s):%s ", io.data());
      else scr_print_at(0, 12, 4, io.data());
      if (row.in2_byte != 0 || row.in2_bit != 0)
        fioloop_io_text(row.in2_byte, row.in2_bit, io);
      else
        snprintf(io.data(), io.size(), "      ");
      if (opt_terminal != 0) std::fputs(io.data(), stdout);
      else scr_print_at(0, 18, 4, io.data());
    }

    sleep_ms(kSettleMs);
    clear_buffers();
    request(FIO_CMD_READ_INPUTS);
    send(3, shape->inputs_len, FIO_CMD_READ_INPUTS | FIO_REPLY_BIT);

    std::array<LoopMismatch, 16> found{};
    const std::size_t n = fioloop_check(*shape, spi_mode, row, rx_buf.data() + FIO_FRAME_DATA, found);
    for (std::size_t k = 0; k < n; ++k) {
      const LoopMismatch& m = found[k];
      fioloop_failure_text(m, r, opt_terminal, msg_buf);
      // Unexpected inputs are shown, never logged.
      if (m.kind != LoopFailure::unexpected) syslog(LOG_INFO, "%s", kFailReport);
      if (opt_terminal != 0) {
        std::fputs(msg_buf.data(), stdout);
        failed = true;
      } else {
        scr_print_at(0, 1, 8, msg_buf.data());
        key_wait(opt_continuous, kPause10s);
        finish();
      }
    }
    if (opt_terminal != 0) std::putchar('\n');
  }

  if (opt_terminal != 0) {
    snprintf(msg_buf.data(), msg_buf.size(), "%s: FIO I/O Loopback Test [%d]", failed ? "Fail" : "Pass", 0);
    syslog(LOG_INFO, "%s", msg_buf.data());
    syslog(LOG_INFO, "%s", failed ? kFailReport : kPassReport);
    std::puts(msg_buf.data());
  } else {
    syslog(LOG_INFO, "%s", kPassReport);
    snprintf(msg_buf.data(), msg_buf.size(), "Pass: FIO I/O Loopback Test [%d]", 0);
    scr_print_at(0, 1, 8, msg_buf.data());
    syslog(LOG_INFO, "%s", msg_buf.data());
    key_wait(opt_continuous, kPause10s);
  }
  finish();
}
