// The data module: the one System V shared-memory segment that the suite's
// programs share. Native byte order; every field is one aligned word or byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// A port's path options as the status calls pass them (code 0).
struct PortOptions {
  std::uint8_t pause;        // 0
  std::uint8_t xoff;         // 1
  std::uint8_t xoff_copy;    // 2
  std::uint8_t unused_3[12]; // 3..14
  std::uint8_t echo;         // 15
  std::uint8_t unused_16[4]; // 16..19
  std::uint8_t speed;        // 20: SpeedCode
  std::uint8_t line_format;  // 21: parity bits 0-1, size bits 2-3, stop bits 4-5
  std::uint8_t unused_22[2]; // 22..23
};
static_assert(sizeof(PortOptions) == 24);
static_assert(offsetof(PortOptions, pause) == 0);
static_assert(offsetof(PortOptions, xoff) == 1);
static_assert(offsetof(PortOptions, xoff_copy) == 2);
static_assert(offsetof(PortOptions, echo) == 15);
static_assert(offsetof(PortOptions, speed) == 20);
static_assert(offsetof(PortOptions, line_format) == 21);

struct DmPortRecord {
  std::uint8_t present;      // 1 = the port opened when the shell started
  std::uint8_t reserved[3];
  PortOptions opts;
  std::uint32_t fc_mode;     // flow-control mode 0..5
};
static_assert(sizeof(DmPortRecord) == 32);
static_assert(offsetof(DmPortRecord, present) == 0);
static_assert(offsetof(DmPortRecord, opts) == 4);
static_assert(offsetof(DmPortRecord, opts) + offsetof(PortOptions, speed) == 24);
static_assert(offsetof(DmPortRecord, opts) + offsetof(PortOptions, line_format) == 25);
static_assert(offsetof(DmPortRecord, fc_mode) == 28);

// Index of load_errors and load_running.
enum LoadChannel : std::uint32_t {
  LOAD_SP1 = 0,
  LOAD_SP2 = 1,
  LOAD_SP3S = 2,
  LOAD_SP5S = 3,
  LOAD_SP8 = 4,
  LOAD_ETH0 = 5,
  LOAD_ETH1 = 6,
};
inline constexpr std::size_t LOAD_CHANNELS = 7;
inline constexpr std::size_t DM_PORTS = 7;

struct DataModule {
  std::array<DmPortRecord, DM_PORTS> ports;  // in dm_port_names order
  std::uint8_t reserved_a[256];
  std::uint32_t fpApi;      // 1 = panel keys arrive as single bytes 0x80..0x87
  std::uint32_t fioApi;     // always 0
  std::uint32_t t38_found;  // 1 = SPI field-I/O module fitted
  std::uint8_t reserved_b[256];
  std::uint32_t load_stop;
  std::uint32_t load_hours;
  std::uint32_t load_minutes;
  std::array<std::uint32_t, LOAD_CHANNELS> load_errors;
  std::array<std::uint32_t, LOAD_CHANNELS> load_running;
};
static_assert(sizeof(DataModule) == 816);
static_assert(offsetof(DataModule, ports) == 0);
static_assert(offsetof(DataModule, reserved_a) == 224);
static_assert(offsetof(DataModule, fpApi) == 480);
static_assert(offsetof(DataModule, fioApi) == 484);
static_assert(offsetof(DataModule, t38_found) == 488);
static_assert(offsetof(DataModule, reserved_b) == 492);
static_assert(offsetof(DataModule, load_stop) == 748);
static_assert(offsetof(DataModule, load_hours) == 752);
static_assert(offsetof(DataModule, load_minutes) == 756);
static_assert(offsetof(DataModule, load_errors) == 760);
static_assert(offsetof(DataModule, load_running) == 788);

inline constexpr int DM_KEY = 0x2020;
inline constexpr std::size_t DM_SIZE = sizeof(DataModule);

// The program's attached module (null until attached).
extern DataModule* dm_ptr;
// The key reader's single-byte flag, refreshed from the module on every key read.
extern std::uint32_t fpApi;

int dm_attach(DataModule** ptr);
int dm_detach();
int dm_remove();
