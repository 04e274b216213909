// om_spseta: shows one serial port's record in the data module and lets the
// operator step the port's flow-control mode.
// usage: om_spseta [-t] <port>     (a comment, not printed)
//   -t terminal mode; <port> one of the data module's seven port names
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "om/datamod.h"
#include "om/keys.h"
#include "om/options.h"
#include "om/os.h"
#include "om/ports.h"
#include "om/screen.h"
#include "om/testframe.h"
#include "spseta_fields.h"

const char* opt_string = "t";
char prog_name[32] = "om_spseta";

namespace {

constexpr OsTime kPause10s = 0x80000a00;
constexpr OsTime kPause30s = 0x80001e00;
constexpr std::uint32_t kInvalidPauseMs = 500;

// A closing text: on row 8 for the full pause, or printed; then the end.
[[noreturn]] void finish(const char* text) {
  if (opt_terminal != 0) {
    std::puts(text);
  } else {
    scr_print_at(0, 1, 8, text);
    key_wait(0, kPause10s);
  }
  std::exit(0);
}

void show_mode(std::uint32_t mode, bool again) {
  char text[32];
  spseta_mode_text(mode, text);
  if (opt_terminal != 0) {
    std::printf(again ? "\n%s  0) Previous Menu\n" : "%s  0) Previous Menu\n", text);
  } else {
    scr_print_at(0, 1, 2, text);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int first = opt_parse(argc, argv);
  os_intercept(alarm_handler);
  const char* name = first < argc ? argv[first] : "";

  std::snprintf(msg_buf.data(), msg_buf.size(), "%s Port Parameters", name);
  if (opt_terminal != 0) {
    std::puts(msg_buf.data());
  } else {
    scr_print_at(1, 10, 1, msg_buf.data());
    scr_print_at(0, 21, 2, "0) Previous Menu");
    scr_print_at(0, 1, 8, "Initializing...");
  }

  std::size_t index = DM_PORTS;
  for (std::size_t i = 0; i < DM_PORTS; ++i)
    if (std::strcmp(dm_port_names[i], name) == 0) index = i;
  if (index == DM_PORTS) {
    std::snprintf(msg_buf.data(), msg_buf.size(), "Fail: Unknown port: %s", name);
    finish(msg_buf.data());
  }

  if (dm_attach(&dm_ptr) != 0) finish("Fail: opening data module");
  DmPortRecord& record = dm_ptr->ports[index];
  if (record.present == 0) {
    dm_detach();
    finish("Port Unavailable");
  }

  SpsetaField fields[SPSETA_FIELDS];
  spseta_fields(record, fields);
  for (const SpsetaField& f : fields) scr_show(f.column, f.row, f.text);
  show_mode(record.fc_mode, false);

  for (;;) {
    if (opt_terminal != 0) {
      std::fputs("Select Option: ", stdout);
      std::fflush(stdout);
    } else {
      scr_print_at(0, 1, 8, "Select Option:   ");
    }
    const KeyCode key = key_wait(0, kPause30s);
    if (key == '0' || key == KEY_TIMEOUT) break;
    if (key == '1') {
      record.fc_mode = spseta_next_fc_mode(record.fc_mode);
      show_mode(record.fc_mode, true);
      continue;
    }
    scr_show(1, 8, "Invalid Selection");
    sleep_ms(kInvalidPauseMs);
  }

  dm_detach();
  return 0;
}
