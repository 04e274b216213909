// om_fiomode: puts the field-I/O module through its configuration commands,
// then for about a minute switches a group of outputs on and off and lists
// the input transitions the module reports. Always ends with
// "Pass: FIO Modes Test [0]": judging the list is the operator's part.
// usage: om_fiomode [-c] [-t] [-S]     (a comment, not printed)
//   -c continuous   -t terminal mode   -S SPI link (the data module's flag wins)
#include <algorithm>
#include <cstdio>

#include "fiomode.h"
#include "om/datamod.h"
#include "om/fio.h"
#include "om/keys.h"
#include "om/options.h"
#include "om/os.h"
#include "om/ports.h"
#include "om/screen.h"
#include "om/testframe.h"

const char* opt_string = "ctS";
char prog_name[32] = "om_fiomode";

namespace {

constexpr OsTime kHalfSecond = 0x80000080;
constexpr OsTime kCycleWait = 0x80000040;  // 256 ms
constexpr OsTime kOutputsSettle = 9;       // 9/256 s after the output configuration
constexpr int kLastCycle = 60;

int link_fd = -1;

void send(const ModeFrame& f, std::uint16_t reply_len) {
  tx_buf.fill(0);
  rx_buf.fill(0);
  std::copy(f.bytes.begin(), f.bytes.end(), tx_buf.begin());
  link_transact(tx_buf.data(), static_cast<std::uint16_t>(f.bytes.size()), rx_buf.data(), reply_len, f.code,
                link_fd);
}
void send(const ModeFrame& f) { send(f, f.reply_len); }

// A step's text: row 8 on the panel (panel_text, if given), a line in
// terminal mode.
void step(const char* text, const char* panel_text = nullptr) {
  if (opt_terminal != 0) std::puts(text);
  else scr_print_at(0, 1, 8, panel_text != nullptr ? panel_text : text);
}

void list_transitions(ModeList& list) {
  const std::size_t room = (rx_buf.size() - FIO_TRANSITION_FIRST) / sizeof(FioTransition);
  std::size_t count = rx_buf[FIO_TRANSITION_COUNT];
  if (count > room) count = room;
  const auto* entries = reinterpret_cast<const FioTransition*>(rx_buf.data() + FIO_TRANSITION_FIRST);
  for (std::size_t i = 0; i < count; ++i) {
    fiomode_entry_text(entries[i], msg_buf);
    if (opt_terminal != 0) {
      std::puts(msg_buf.data());
      continue;
    }
    fiomode_list_push(list, msg_buf.data());
    for (std::uint8_t row = 0; row < 5; ++row) scr_print_at(0, 1, static_cast<std::uint8_t>(3 + row), list.lines[row].data());
  }
}

}  // namespace

int main(int argc, char** argv) {
  opt_parse(argc, argv);
  DataModule* dm = nullptr;
  // The fitted module, as the shell found it, decides the link.
  if (dm_attach(&dm) == 0) spi_mode = dm->t38_found;
  os_intercept(alarm_handler);
  if (opt_terminal != 0) {
    std::puts("Start: FIO I/O Mode Test");
  } else {
    scr_print_at(1, 11, 1, "FIO I/O Mode Test");
    scr_print_at(0, 1, 8, "Initializing...");
  }
  sleep_ticks(kHalfSecond);

  const char* device = spi_mode != 0 ? "/dev/manufacturer" : "/dev/sp5s";
  link_fd = fio_device_open(device);
  fio_link_setup(link_fd, SYNC_MODE_FIO, 0);
  const bool serial = spi_mode == 0;

  step("Getting Module ID...");
  send(mode_module_id);
  const bool type1 = rx_buf[3] == FIO_TYPE_2070_2A;
  step("Resetting Comm...");
  send(mode_status_reset);
  if (type1) {
    step("Turn Signals ON...", "Turn Signals ON...        ");
    send(mode_outputs_on_type1);
  }
  step("Configuring Inputs...");
  if (serial) send(mode_config_inputs);
  step("Initializing timestamp...");
  send(mode_timestamp_zero);
  send(mode_status_reset, 10);
  step("Configuring Outputs...");
  if (serial) {
    send(mode_config_outputs);
    const OsTime settle = kOutputsSettle;
    os_sleep(&settle);
  }
  step("Configuring Tracking...");
  if (serial) send(mode_config_tracking);

  ModeList list;
  fiomode_list_init(list);
  for (int cycle = 0; cycle <= kLastCycle; ++cycle) {
    if (!type1) {
      if (cycle % 2 == 0) {
        step("Turn Signals ON...", "Turn Signals ON...        ");
        send(mode_outputs_on);
      } else {
        step("Turn Signals OFF...", "Turn Signals Off...       ");
        send(mode_outputs_off);
      }
    }
    tx_buf.fill(0);
    // A reply that lists fewer entries than its count says shows zeros, never
    // the entries of the reply before.
    rx_buf.fill(0);
    tx_buf[0] = FIO_ADDR_MODULE;
    tx_buf[1] = FIO_CONTROL;
    tx_buf[2] = FIO_CMD_READ_TRANSITIONS;
    tx_buf[3] = static_cast<std::uint8_t>(cycle);
    link_transact(tx_buf.data(), 4, rx_buf.data(), 512, FIO_CMD_READ_TRANSITIONS | FIO_REPLY_BIT, link_fd);
    list_transitions(list);

    const KeyCode key = key_wait(0, kCycleWait);
    if (key == KEY_TIMEOUT || key == KEY_NONE) {
      if (opt_terminal == 0) scr_print_at(0, 1, 8, "Press 0 to Re-Init Timestamp...");
    } else if (key == '0') {
      step("Initializing timestamp...");
      send(mode_timestamp_zero);
    } else {
      break;
    }
  }

  if (serial) {
    send(mode_outputs_none);
    send(mode_tracking_end);
  }
  snprintf(msg_buf.data(), msg_buf.size(), "Pass: FIO Modes Test [%d]", 0);
  fio_test_end(link_fd, "");
}
