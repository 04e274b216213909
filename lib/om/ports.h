// The serial port table, port opening, terminal line set-up and the panel console.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <termios.h>

#include "om/datamod.h"
#include "om/os.h"

// A serial speed as the controller's terminal interface codes it (0..17), plus
// the synchronous driver's 32 (153600) and 33 (614400).
using SpeedCode = std::uint8_t;

struct PortEntry {
  char name[32];              // device path; empty ends the table
  std::uint8_t is_async;      // options saved at opening and restored at the end
  std::uint8_t modem_lines;   // has RTS, CTS and DCD
  OsTime timeout;             // read by nothing
  std::int32_t fd;            // set by port_open
};

inline constexpr std::size_t PORT_TABLE_ROWS = 27;
extern std::array<PortEntry, PORT_TABLE_ROWS + 1> port_table;  // ends with an empty row
extern const std::array<const char*, DM_PORTS> dm_port_names;

extern std::array<std::uint8_t, 512> rx_buf;
extern std::array<std::uint8_t, 512> tx_buf;
extern PortOptions saved_port_opts;

// The C library's speed value for a code; false when this C library has none
// (the synchronous driver's codes on a machine other than the controller).
bool speed_code_to_speed(SpeedCode code, speed_t* speed);
// The code of a C library speed value; false when it has none.
bool speed_to_speed_code(speed_t speed, SpeedCode* code);

PortEntry* port_open(const char* name);
// On the panel (not in terminal mode), a port's name at column, row as a
// field that reaches past column 16: drawn after port_open, it stands whole
// over the modem-line labels the open puts on row 3 from column 13 (no
// values ever follow them), which would otherwise cut the name short.
void port_show_name(std::uint8_t column, std::uint8_t row, const char* name);
int port_save_raw_to(PortEntry* port, PortOptions* dest);
int port_save_raw(PortEntry* port);
int port_restore_opts(PortEntry* port, int fatal);
int tty_raw_setup(int fd);
int tty_set_8n1(int fd, SpeedCode code);
std::uint8_t fp_guess_baud(int fd);
int port_get_params(int fd, PortOptions* opts);
// The record steps of tty_set_8n1 and port_get_params on attributes already
// read, apart from the device (a pty, for one, always keeps 8 bits, no parity).
void termios_set_8n1(termios* t, SpeedCode code);
void termios_to_port_params(const termios& t, PortOptions* opts);
void fp_open();
void fp_close();
