// The shell's start-up and shut-down.
#include "startup.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include "install.h"
#include "more.h"
#include "om/datamod.h"
#include "om/fio.h"
#include "om/keys.h"
#include "om/options.h"
#include "om/os.h"
#include "om/ports.h"
#include "om/screen.h"
#include "om/testframe.h"

std::uint32_t fioApi = 0;

namespace {

constexpr OsTime kAboutWait = 0x80000100;  // 1.024 s
constexpr OsTime kFailWait = 0x80000a00;   // 10.24 s
constexpr SpeedCode kCensusSpeed = 13;     // 9600 bit/s

PortOptions saved_console{};

// A start-up failure: on the panel at row 8 with time to read it, in
// terminal mode as a line; the shell then ends with status 0.
[[noreturn]] void fail_exit(const char* text) {
  if (opt_terminal != 0) {
    std::fputs(text, stdout);
    if (text[0] != '\0' && text[std::strlen(text) - 1] != '\n') std::fputc('\n', stdout);
    std::fflush(stdout);
  } else {
    scr_print_at(0, 1, 8, text);
    std::fflush(stdout);
    key_wait(0, kFailWait);
  }
  os_exit(0);
}

PortEntry* port_row(const char* name) {
  for (PortEntry& p : port_table) {
    if (p.name[0] == '\0') break;
    if (std::strcmp(p.name, name) == 0) return &p;
  }
  return nullptr;
}

void take_panel() {
  close(1);
  close(0);
  // The panel is the shell's own: no other program may hold it, and it must
  // never become the shell's controlling terminal.
  int fd = open("/dev/sci", O_RDWR | O_EXCL | O_NOCTTY);
  if (fd >= 0) {
    PortEntry* sp6 = port_row("/dev/sp6");
    if (sp6 != nullptr) sp6->fd = fd;
    fpApi = 0;
    dup(fd);
    int third = dup(fd);
    if (sp6 != nullptr) sp6->fd = third;
    return;
  }
  PortEntry* out = port_open("/dev/sp6");
  dup(out->fd);
  PortEntry* line = port_open("/dev/sp6");
  tty_raw_setup(line->fd);
  syslog(LOG_INFO, "guess baud");
  fp_guess_baud(line->fd);
}

void init_data_module() {
  if (int error = dm_attach(&dm_ptr); error != 0) {
    std::snprintf(msg_buf.data(), msg_buf.size(), "Fail: opening data module: %d", error);
    fail_exit(msg_buf.data());
  }
  fpApi = 0;
  dm_ptr->fpApi = fpApi;
  // Load-test programs of an earlier shell run are gone: none counts as running.
  dm_ptr->load_stop = 0;
  dm_ptr->load_hours = 0;
  dm_ptr->load_minutes = 0;
  dm_ptr->load_errors.fill(0);
  dm_ptr->load_running.fill(0);
}

void install_handlers() {
  os_intercept(alarm_handler);
  struct sigaction sa {};
  sa.sa_handler = on_terminate_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGINT, SIGTERM, SIGQUIT}) sigaction(sig, &sa, nullptr);
}

void probe_module() {
  int type = 0;
  if (spi_mode == 0) {
    type = spi_detect();
    if (fio_type_is_spi(type)) spi_mode = 1;
  }
  if (spi_mode != 0)
    syslog(LOG_INFO, "T38 found %d", type);
  else
    syslog(LOG_INFO, "no T38 found %d", type);
  dm_ptr->t38_found = spi_mode;
  fioApi = 0;
  dm_ptr->fioApi = fioApi;
  syslog(LOG_INFO, "fpApi %d fioApi %d T38 %d", static_cast<int>(fpApi),
         static_cast<int>(fioApi), static_cast<int>(spi_mode));
}

void port_census() {
  for (std::size_t i = 0; i < DM_PORTS; ++i) {
    const char* name = dm_port_names[i];
    DmPortRecord& record = dm_ptr->ports[i];
    // Never the shell's controlling terminal: a port's hang-up must not
    // signal the shell.
    int fd = open(name, O_RDWR | O_NOCTTY);
    if (fd < 0) {
      std::fprintf(stderr, "<%s> failed to open \n", name);
      record.present = 0;
      continue;
    }
    record.present = 1;
    // The panel's line and sp4 keep their settings.
    if (std::strcmp(name, "/dev/sp4") != 0 && std::strcmp(name, "/dev/sp6") != 0)
      tty_set_8n1(fd, kCensusSpeed);
    port_get_params(fd, &record.opts);
    std::int32_t size = 0;
    os_gs_size(fd, &size);
    record.fc_mode = fc_mode_of_size(size);
    os_close(fd);
  }
}

void console_options() {
  if (getstat(0, 1, &saved_console) == -1) {
    std::snprintf(msg_buf.data(), msg_buf.size(), "Fail: getstat error: %d\n", errno);
    fail_exit(msg_buf.data());
  }
  PortOptions working = saved_console;
  working.pause = 0;
  working.echo = 0;
  if (opt_terminal == 0) {
    auto* bytes = reinterpret_cast<std::uint8_t*>(&working);
    std::memset(bytes + 1, 0, 14);
  }
  if (setstat(0, 1, &working) == -1) {
    std::snprintf(msg_buf.data(), msg_buf.size(), "Fail: setstat error: %d\n", errno);
    fail_exit(msg_buf.data());
  }
}

}  // namespace

bool fio_type_is_spi(int type) { return type == FIO_TYPE_T38 || type == FIO_TYPE_T37; }

std::uint32_t fc_mode_of_size(std::int32_t size) {
  return (static_cast<std::uint32_t>(size) & 0x700u) >> 8;
}

void shell_start() {
  openlog("Ombrisca ", 0, LOG_USER);
  if (opt_terminal == 0) take_panel();
  init_data_module();
  install_handlers();
  show_about(opt_terminal);
  if (opt_terminal == 0) key_wait(0, kAboutWait);
  probe_module();
  port_census();
  console_options();
}

void shell_shutdown() {
  setstat(0, 1, &saved_console);
  if (int error = dm_detach(); error != 0) {
    std::snprintf(msg_buf.data(), msg_buf.size(), "Fail: releasing Data Module: %d\n", error);
    dm_remove();
    fail_exit(msg_buf.data());
  }
  dm_remove();
}

void on_terminate_signal(int) {
  // Only async-signal-safe calls here: the version screen is precomposed
  // and written with write(2), the removal is one system call.
  show_about(opt_terminal);
  dm_remove();
  if (install_guard == kInstallGuardMark) return;
  _exit(0);
}
