// The serial port table, opening a port by name, the terminal set-ups the
// tests need, and taking the front panel as standard input and output.
#include "om/ports.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string_view>
#include <unistd.h>

#include "om/options.h"
#include "om/screen.h"
#include "om/testframe.h"

namespace {

constexpr PortEntry row(const char* name, std::uint8_t is_async, std::uint8_t modem_lines,
                        OsTime timeout) {
  PortEntry entry{};
  std::size_t i = 0;
  for (; name[i] != '\0' && i + 1 < sizeof entry.name; ++i) entry.name[i] = name[i];
  entry.name[i] = '\0';
  entry.is_async = is_async;
  entry.modem_lines = modem_lines;
  entry.timeout = timeout;
  entry.fd = 0;
  return entry;
}

struct SpeedRow {
  SpeedCode code;
  speed_t speed;
};

// On the controller the C library's speed values are the codes themselves and
// the speed field is wide enough for the synchronous driver's codes too; there
// the driver takes 32 and 33 as they are. Elsewhere those codes have no value.
constexpr bool speed_values_are_codes =
    B38400 == 15 && B57600 == 16 && B115200 == 17 && (33 & ~CBAUD) == 0;

constexpr std::size_t speed_rows = speed_values_are_codes ? 20 : 18;

// The one map between speed codes and the C library's speed values.
constexpr std::array<SpeedRow, speed_rows> speed_table = [] {
  std::array<SpeedRow, speed_rows> t{};
  const std::array<SpeedRow, 18> standard{{
      {0, B0},       {1, B50},      {2, B75},      {3, B110},     {4, B134},
      {5, B150},     {6, B200},     {7, B300},     {8, B600},     {9, B1200},
      {10, B1800},   {11, B2400},   {12, B4800},   {13, B9600},   {14, B19200},
      {15, B38400},  {16, B57600},  {17, B115200},
  }};
  for (std::size_t i = 0; i < standard.size(); ++i) t[i] = standard[i];
  if constexpr (speed_values_are_codes) {
    t[18] = {32, static_cast<speed_t>(32)};  // 153600, synchronous driver
    t[19] = {33, static_cast<speed_t>(33)};  // 614400, synchronous driver
  }
  return t;
}();

// The speed field, character size and parity enable of the control flags.
constexpr tcflag_t speed_size_parity_mask = CBAUD | CSIZE | PARENB;

// Sets input and output speed to the code; a code this C library has no value
// for, or one it rejects, leaves the speed as it was.
void set_speed_code(termios* t, SpeedCode code) {
  speed_t speed = 0;
  if (!speed_code_to_speed(code, &speed)) return;
  termios trial = *t;
  if (cfsetispeed(&trial, speed) != 0 || cfsetospeed(&trial, speed) != 0) return;
  *t = trial;
}

PortEntry* find_port(std::string_view name) {
  for (PortEntry& entry : port_table) {
    if (entry.name[0] == '\0') return nullptr;
    if (name == entry.name) return &entry;
  }
  return nullptr;
}

PortEntry* end_row() { return &port_table[PORT_TABLE_ROWS]; }

}  // namespace

std::array<PortEntry, PORT_TABLE_ROWS + 1> port_table{{
    row("/dev/sp1", 1, 1, 0x80000a00),
    row("/dev/sp1s", 0, 0, 0x80000080),
    row("/dev/sp1sa", 0, 0, 0x80000080),
    row("/dev/sp1sb", 0, 0, 0x80000080),
    row("/dev/sp1sc", 0, 0, 0x80000080),
    row("/dev/sp1sd", 0, 0, 0x80000080),
    row("/dev/sp1se", 0, 0, 0x80000080),
    row("/dev/sp2", 1, 1, 0x80000a00),
    row("/dev/sp2s", 0, 0, 0x80000080),
    row("/dev/sp2sa", 0, 0, 0x80000080),
    row("/dev/sp2sb", 0, 0, 0x80000080),
    row("/dev/sp2sc", 0, 0, 0x80000080),
    row("/dev/sp2sd", 0, 0, 0x80000080),
    row("/dev/sp2se", 0, 0, 0x80000080),
    row("/dev/sp3", 1, 0, 0x80000a00),
    row("/dev/sp3s", 0, 0, 0x80000080),
    row("/dev/sp3se", 0, 0, 0x80000080),
    row("/dev/sp3sf", 0, 0, 0x80000080),
    row("/dev/sp4", 1, 0, 0x80000a00),
    row("/dev/sp5", 1, 0, 0x80000a00),
    row("/dev/sp5s", 0, 0, 0x80000080),
    row("/dev/sp5se", 0, 0, 0x80000080),
    row("/dev/sp5sf", 0, 0, 0x80000080),
    row("/dev/sp6", 1, 0, 0x80000a00),
    row("/dev/sp8", 1, 1, 0x80000a00),
    row("/dev/sp8s", 0, 0, 0x80001e00),
    row("/dev/manufacturer", 0, 0, 0x80000a00),
    row("", 0, 0, 0),
}};

const std::array<const char*, DM_PORTS> dm_port_names{
    "/dev/sp1", "/dev/sp2", "/dev/sp3", "/dev/sp4", "/dev/sp5", "/dev/sp6", "/dev/sp8",
};

std::array<std::uint8_t, 512> rx_buf{};
std::array<std::uint8_t, 512> tx_buf{};
PortOptions saved_port_opts{};

bool speed_code_to_speed(SpeedCode code, speed_t* speed) {
  for (const SpeedRow& r : speed_table) {
    if (r.code == code) {
      *speed = r.speed;
      return true;
    }
  }
  return false;
}

bool speed_to_speed_code(speed_t speed, SpeedCode* code) {
  for (const SpeedRow& r : speed_table) {
    if (r.speed == speed) {
      *code = r.code;
      return true;
    }
  }
  return false;
}

void port_show_name(std::uint8_t column, std::uint8_t row, const char* name) {
  if (opt_terminal != 0) return;
  std::array<char, 48> field{};
  std::snprintf(field.data(), field.size(), "%-15s", name);
  scr_print_at(0, column, row, field.data());
}

PortEntry* port_open(const char* name) {
  PortEntry* port = find_port(name);
  if (port == nullptr) {
    snprintf(msg_buf.data(), msg_buf.size(), "Fail: Unknown port: %s", name);
    end_test(msg_buf.data(), 0, end_row());
  }

  if (port->modem_lines != 0 && opt_terminal == 0) {
    scr_print_at(0, 13, 3, "RTS:");
    scr_print_at(0, 22, 3, "CTS:");
    scr_print_at(0, 31, 3, "DCD:");
  }

  // Never the program's controlling terminal: a port's hang-up must not
  // signal the test.
  port->fd = open(port->name, O_RDWR | O_NOCTTY);
  if (port->fd < 0) {
    snprintf(msg_buf.data(), msg_buf.size(), "Fail: Opening %s: %d", port->name, errno);
    end_test(msg_buf.data(), 0, port);
  }

  if (port->is_async != 0) port_save_raw_to(port, &saved_port_opts);

  // Discard what input is waiting, as far as the status call reports any.
  std::uint32_t waiting = 0;
  getstat(1, port->fd, &waiting);
  while (waiting > 0) {
    std::uint32_t count = std::min<std::uint32_t>(waiting, 256);
    if (os_read(port->fd, rx_buf.data(), &count) != 0 || count == 0) break;
    waiting = 0;
    getstat(1, port->fd, &waiting);
  }
  return port;
}

int port_save_raw_to(PortEntry* port, PortOptions* dest) {
  PortOptions local{};
  getstat(0, port->fd, &local);
  std::memcpy(dest, &local, sizeof local);
  std::memset(&local, 0, 16);
  setstat(0, port->fd, &local);
  return 0;
}

int port_save_raw(PortEntry* port) { return port_save_raw_to(port, &saved_port_opts); }

int port_restore_opts(PortEntry* port, int /*fatal*/) {
  // The status call reports no error here, so there is nothing to end on.
  setstat(0, port->fd, &saved_port_opts);
  return 0;
}

int tty_raw_setup(int fd) {
  termios t{};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  t.c_cflag &= ~CRTSCTS;
  t.c_cflag |= CLOCAL | CREAD;
  if (opt_baud >= 9 && opt_baud <= 15) set_speed_code(&t, opt_baud);
  return tcsetattr(fd, TCSANOW, &t);
}

void termios_set_8n1(termios* t, SpeedCode code) {
  // Stop bits, odd-parity selection and every other flag keep their values.
  t->c_cflag &= ~(CSIZE | PARENB);
  t->c_cflag |= CS8;
  set_speed_code(t, code);
}

int tty_set_8n1(int fd, SpeedCode code) {
  termios t{};
  tcgetattr(fd, &t);
  termios_set_8n1(&t, code);
  return tcsetattr(fd, TCSAFLUSH, &t);
}

std::uint8_t fp_guess_baud(int fd) {
  termios t{};
  tcgetattr(fd, &t);
  t.c_cflag &= ~speed_size_parity_mask;
  t.c_cflag |= CS8;
  set_speed_code(&t, 17);
  tcsetattr(fd, TCSAFLUSH, &t);

  static constexpr char identify[] = "\x1b[c";
  if (write(fd, identify, 3) == 3) tcdrain(fd);

  pollfd p{fd, POLLIN | POLLPRI, 0};
  if (poll(&p, 1, 8) > 0 && (p.revents & (POLLIN | POLLPRI)) != 0) {
    std::array<std::uint8_t, 10> reply{};
    ssize_t n = read(fd, reply.data(), reply.size());
    if (n >= 4 && reply[0] == 0x1b && reply[1] == '[' && reply[3] == 'R') return reply[2];
  }

  set_speed_code(&t, 15);
  tcsetattr(fd, TCSAFLUSH, &t);
  return 0;
}

int port_get_params(int fd, PortOptions* opts) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return 1;
  termios_to_port_params(t, opts);
  return 0;
}

void termios_to_port_params(const termios& t, PortOptions* opts) {
  // A speed outside the code table (a faster standard rate) keeps the old code.
  SpeedCode code = 0;
  if (speed_to_speed_code(cfgetospeed(&t), &code)) opts->speed = code;

  std::uint8_t format = 0;
  if ((t.c_cflag & PARENB) != 0) format = (t.c_cflag & PARODD) != 0 ? 3 : 2;
  if ((t.c_cflag & CSTOPB) != 0) format |= 0x20;
  switch (t.c_cflag & CSIZE) {
    case CS7: format |= 4; break;
    case CS6: format |= 8; break;
    case CS5: format |= 12; break;
    default: break;  // CS8
  }
  opts->line_format = format;
  opts->echo = (t.c_lflag & ECHO) != 0 ? 1 : 0;
  opts->xoff = (t.c_iflag & IXOFF) != 0 ? 1 : 0;
  opts->xoff_copy = opts->xoff;
}

void fp_open() {
  close(1);
  close(0);
  PortEntry* port = nullptr;
  // O_NOCTTY as in port_open: the panel must not become the controlling
  // terminal of a session leader, whose hang-up would then kill it.
  int fd = open("/dev/sci", O_RDWR | O_EXCL | O_NOCTTY);
  if (fd >= 0) {
    fpApi = 1;  // the display device sends keys as single bytes
    port = find_port("/dev/sp6");
    port->fd = fd;
  } else {
    port = port_open("/dev/sp6");
  }
  int copy = dup(port->fd);
  tty_raw_setup(copy);
  tty_set_8n1(copy, 15);
}

void fp_close() {
  close(1);
  close(0);
}
