/*
 * Supplies loop-back maps for testing field-I/O outputs, plus the checks and reporting steps used
 * with them. Each map row names an output byte and bit, the input byte and bit it should return
 * on, and an optional second input; every map ends with an all-zero row. fio_map_rows counts rows
 * up to that end, fio_fix_inputs adjusts a read input image according to fixup flags, and
 * fio_check_inputs compares the image with one row byte by byte. Failures are reported by first
 * formatting msg_buf; fio_show_result then logs it and shows it, and fio_device_open and
 * fio_test_end pass on to test_exit.
 */
#include "om/fiotest.h"

#include <cstdio>
#include <syslog.h>

#include "om/keys.h"
#include "om/options.h"
#include "om/os.h"
#include "om/ports.h"
#include "om/screen.h"
#include "om/testframe.h"

namespace {

constexpr SpeedCode FIO_LINK_SPEED = 33;  // 614400 bit/s on the synchronous driver
// The pause passed to key_wait after a result is shown on the panel.
constexpr OsTime kPause10s = 0x80000a00;

// The terminator row, whose out_bit of 0 is what fio_map_rows stops on.
constexpr FioLoopMapRow kEnd{0, 0, 0, 0, 0, 0};

// Output byte b bit k returns on input byte b bit k, bytes 0 to 7.
constexpr std::array<FioLoopMapRow, 65> direct_map() {
  // 8 bytes of 8 outputs plus the terminator; bits run from 1 to 8 because 0 marks the end, so i =
  // 13 gives byte 1, bit 6.
  std::array<FioLoopMapRow, 65> map{};
  for (std::uint8_t i = 0; i < 64; ++i) {
    const auto byte = static_cast<std::uint8_t>(i / 8);
    const auto bit = static_cast<std::uint8_t>(i % 8 + 1);
    map[i] = {byte, bit, byte, bit, 0, 0};
  }
  map[64] = kEnd;
  return map;
}

// The T38D harness returns each output on its own byte and bit but for
// these (output byte, bit, input byte, bit).
constexpr std::uint8_t kT38dCrossed[49][4] = {
    {0, 5, 12, 8}, {0, 6, 8, 1}, {0, 7, 3, 1}, {0, 8, 11, 6}, {1, 1, 9, 3}, {1, 5, 13, 1},
    {1, 7, 13, 7}, {2, 5, 13, 8}, {3, 1, 1, 7}, {3, 8, 11, 2}, {4, 5, 13, 6}, {5, 2, 0, 8},
    {8, 1, 0, 7}, {8, 3, 10, 5}, {8, 7, 3, 8}, {9, 3, 13, 2}, {9, 7, 2, 5}, {9, 8, 0, 5},
    {10, 2, 11, 7}, {10, 3, 10, 2}, {10, 4, 10, 3}, {10, 5, 10, 4}, {10, 6, 0, 6}, {10, 7, 10, 6},
    {10, 8, 1, 1}, {11, 1, 10, 8}, {11, 2, 11, 1}, {11, 3, 13, 3}, {11, 4, 11, 3}, {11, 5, 11, 4},
    {11, 6, 11, 5}, {11, 7, 5, 2}, {11, 8, 10, 5}, {12, 1, 11, 5}, {12, 2, 11, 6}, {12, 3, 11, 7},
    {12, 4, 8, 7}, {12, 5, 13, 6}, {12, 6, 13, 7}, {12, 7, 9, 7}, {12, 8, 9, 8}, {13, 1, 11, 8},
    {13, 2, 12, 1}, {13, 3, 12, 2}, {13, 4, 12, 3}, {13, 5, 12, 5}, {13, 6, 12, 6}, {13, 7, 12, 7},
    {13, 8, 10, 7},};

// 14 bytes of 8 bits give 112 rows plus the terminator; each output returns on its own byte and
// bit unless kT38dCrossed lists it, so output 0.5 comes back on 12.8.
constexpr std::array<FioLoopMapRow, 113> t38d_map() {
  std::array<FioLoopMapRow, 113> map{};
  std::size_t row = 0;
  for (std::uint8_t byte = 0; byte < 14; ++byte) {
    for (std::uint8_t bit = 1; bit <= 8; ++bit) {
      FioLoopMapRow r{byte, bit, byte, bit, 0, 0};
      // Scans all 49 crossings for each row; each output appears in the list at most once, so at
      // most one entry matches.
      for (const auto& x : kT38dCrossed)
        if (x[0] == byte && x[1] == bit) r.in_byte = x[2], r.in_bit = x[3];
      map[row++] = r;
    }
  }
  map[row] = kEnd;
  return map;
}

}  // namespace

const std::array<FioLoopMapRow, 65> fio_map_direct = direct_map();

// In test order; outputs 9.7 and 9.8 have no wire. Outputs 0.k and 1.1-1.6
// come back on 13.k and 14.k as well, 1.7 and 1.8 on 9.7 and 9.8.
const std::array<FioLoopMapRow, 103> fio_map_2070_8{{
    {0, 1, 0, 1, 13, 1}, {3, 1, 3, 1, 0, 0}, {0, 2, 0, 2, 13, 2}, {3, 2, 3, 2, 0, 0},
    {4, 2, 4, 2, 0, 0}, {5, 2, 5, 2, 0, 0}, {10, 7, 10, 7, 0, 0}, {11, 3, 11, 3, 0, 0},
    {1, 1, 1, 1, 14, 1}, {4, 1, 4, 1, 0, 0}, {1, 2, 1, 2, 14, 2}, {2, 2, 2, 2, 0, 0},
    {6, 2, 6, 2, 0, 0}, {8, 2, 8, 2, 0, 0}, {11, 2, 11, 2, 0, 0}, {2, 1, 2, 1, 0, 0},
    {5, 1, 5, 1, 0, 0}, {6, 1, 6, 1, 0, 0}, {11, 1, 11, 1, 0, 0}, {8, 1, 8, 1, 0, 0},
    {7, 1, 7, 1, 0, 0}, {7, 2, 7, 2, 0, 0}, {2, 3, 2, 3, 0, 0}, {1, 3, 1, 3, 14, 3},
    {0, 3, 0, 3, 13, 3}, {0, 4, 0, 4, 13, 4}, {4, 4, 4, 4, 0, 0}, {3, 4, 3, 4, 0, 0},
    {6, 4, 6, 4, 0, 0}, {5, 3, 5, 3, 0, 0}, {4, 3, 4, 3, 0, 0}, {3, 3, 3, 3, 0, 0},
    {2, 4, 2, 4, 0, 0}, {1, 4, 1, 4, 14, 4}, {5, 4, 5, 4, 0, 0}, {8, 4, 8, 4, 0, 0},
    {7, 4, 7, 4, 0, 0}, {9, 2, 9, 2, 0, 0}, {9, 3, 9, 3, 0, 0}, {6, 3, 6, 3, 0, 0},
    {8, 3, 8, 3, 0, 0}, {7, 3, 7, 3, 0, 0}, {10, 6, 10, 6, 0, 0}, {10, 4, 10, 4, 0, 0},
    {9, 1, 9, 1, 0, 0}, {9, 5, 9, 5, 0, 0}, {9, 6, 9, 6, 0, 0}, {10, 3, 10, 3, 0, 0},
    {10, 5, 10, 5, 0, 0}, {10, 1, 10, 1, 0, 0}, {9, 4, 9, 4, 0, 0}, {10, 2, 10, 2, 0, 0},
    {11, 4, 11, 4, 0, 0}, {11, 5, 11, 5, 0, 0}, {3, 8, 3, 8, 0, 0}, {0, 8, 0, 8, 13, 8},
    {1, 7, 1, 7, 9, 7}, {0, 7, 0, 7, 13, 7}, {0, 6, 0, 6, 13, 6}, {0, 5, 0, 5, 13, 5},
    {2, 5, 2, 5, 0, 0}, {1, 5, 1, 5, 14, 5}, {4, 5, 4, 5, 0, 0}, {3, 5, 3, 5, 0, 0},
    {7, 5, 7, 5, 0, 0}, {8, 5, 8, 5, 0, 0}, {11, 6, 11, 6, 0, 0}, {5, 8, 5, 8, 0, 0},
    {1, 8, 1, 8, 9, 8}, {2, 7, 2, 7, 0, 0}, {2, 6, 2, 6, 0, 0}, {1, 6, 1, 6, 14, 6},
    {5, 5, 5, 5, 0, 0}, {6, 5, 6, 5, 0, 0}, {4, 8, 4, 8, 0, 0}, {2, 8, 2, 8, 0, 0},
    {3, 7, 3, 7, 0, 0}, {3, 6, 3, 6, 0, 0}, {4, 6, 4, 6, 0, 0}, {6, 6, 6, 6, 0, 0},
    {8, 6, 8, 6, 0, 0}, {7, 6, 7, 6, 0, 0}, {6, 8, 6, 8, 0, 0}, {8, 8, 8, 8, 0, 0},
    {7, 8, 7, 8, 0, 0}, {5, 7, 5, 7, 0, 0}, {4, 7, 4, 7, 0, 0}, {5, 6, 5, 6, 0, 0},
    {6, 7, 6, 7, 0, 0}, {8, 7, 8, 7, 0, 0}, {7, 7, 7, 7, 0, 0}, {11, 7, 11, 7, 0, 0},
    {11, 8, 11, 8, 0, 0}, {12, 1, 12, 1, 0, 0}, {12, 2, 12, 2, 0, 0}, {12, 3, 12, 3, 0, 0},
    {12, 4, 12, 4, 0, 0}, {12, 5, 12, 5, 0, 0}, {12, 6, 12, 6, 0, 0}, {12, 7, 12, 7, 0, 0},
    {12, 8, 12, 8, 0, 0}, {10, 8, 10, 8, 0, 0},    {0, 0, 0, 0, 0, 0},
}};

// By output byte and bit; the outputs of bytes 14 and 15 come last, so a
// test may drive only the first 101 rows.
const std::array<FioLoopMapRow, 118> fio_map_t38{{
    {0, 1, 11, 6, 8, 8}, {0, 2, 0, 1, 0, 0}, {0, 3, 6, 6, 0, 0}, {0, 4, 11, 3, 0, 0},
    {0, 5, 7, 3, 0, 0}, {0, 6, 1, 3, 0, 0}, {0, 7, 4, 4, 0, 0}, {1, 1, 2, 8, 0, 0},
    {1, 2, 3, 3, 0, 0}, {1, 3, 6, 5, 0, 0}, {1, 4, 10, 1, 0, 0}, {1, 5, 4, 8, 0, 0},
    {1, 6, 6, 4, 0, 0}, {1, 7, 4, 2, 0, 0}, {2, 1, 5, 5, 0, 0}, {2, 2, 0, 3, 0, 0},
    {2, 3, 2, 2, 0, 0}, {2, 4, 10, 7, 0, 0}, {2, 5, 4, 6, 0, 0}, {2, 6, 10, 6, 0, 0},
    {2, 7, 1, 2, 0, 0}, {3, 1, 12, 8, 0, 0}, {3, 2, 0, 8, 0, 0}, {3, 3, 6, 7, 0, 0},
    {3, 4, 10, 3, 0, 0}, {3, 5, 2, 1, 0, 0}, {3, 6, 2, 3, 0, 0}, {3, 7, 1, 7, 0, 0},
    {4, 1, 11, 2, 0, 0}, {4, 2, 0, 7, 0, 0}, {4, 3, 7, 8, 0, 0}, {4, 4, 11, 4, 0, 0},
    {4, 5, 13, 7, 0, 0}, {4, 6, 7, 2, 0, 0}, {4, 7, 11, 8, 0, 0}, {5, 1, 7, 7, 0, 0},
    {5, 2, 3, 7, 0, 0}, {5, 3, 13, 2, 0, 0}, {5, 4, 10, 2, 0, 0}, {5, 5, 4, 3, 0, 0},
    {5, 6, 0, 6, 0, 0}, {5, 7, 1, 4, 0, 0}, {6, 2, 0, 5, 0, 0}, {6, 3, 9, 1, 0, 0},
    {6, 4, 10, 5, 0, 0}, {6, 5, 4, 1, 0, 0}, {6, 6, 4, 7, 0, 0}, {6, 7, 13, 1, 0, 0},
    {7, 2, 2, 7, 0, 0}, {7, 3, 5, 4, 0, 0}, {7, 4, 9, 7, 0, 0}, {7, 5, 4, 5, 0, 0},
    {7, 6, 7, 4, 0, 0}, {7, 7, 6, 3, 0, 0}, {8, 2, 12, 1, 0, 0}, {8, 3, 8, 1, 0, 0},
    {8, 4, 5, 1, 0, 0}, {8, 5, 8, 4, 0, 0}, {8, 6, 13, 8, 0, 0}, {8, 7, 9, 3, 0, 0},
    {8, 8, 8, 6, 0, 0}, {9, 1, 0, 2, 0, 0}, {9, 2, 12, 4, 0, 0}, {9, 3, 6, 1, 0, 0},
    {9, 4, 9, 8, 0, 0}, {9, 5, 8, 5, 0, 0}, {9, 6, 13, 7, 0, 0}, {9, 7, 11, 1, 0, 0},
    {9, 8, 11, 7, 0, 0}, {10, 1, 6, 8, 0, 0}, {10, 2, 5, 7, 0, 0}, {10, 3, 2, 4, 0, 0},
    {10, 4, 5, 3, 0, 0}, {10, 5, 1, 5, 0, 0}, {10, 6, 13, 6, 0, 0}, {10, 7, 9, 4, 0, 0},
    {10, 8, 11, 5, 0, 0}, {11, 1, 8, 3, 0, 0}, {11, 2, 7, 1, 0, 0}, {11, 3, 5, 6, 0, 0},
    {11, 4, 10, 8, 0, 0}, {11, 5, 3, 1, 0, 0}, {11, 6, 13, 5, 0, 0}, {11, 7, 9, 6, 0, 0},
    {11, 8, 12, 5, 0, 0}, {12, 1, 9, 5, 0, 0}, {12, 2, 13, 6, 0, 0}, {12, 3, 8, 2, 0, 0},
    {12, 4, 10, 4, 0, 0}, {12, 5, 3, 4, 0, 0}, {12, 6, 13, 1, 0, 0}, {12, 7, 9, 8, 0, 0},
    {12, 8, 0, 4, 0, 0}, {13, 1, 1, 6, 0, 0}, {13, 2, 6, 2, 0, 0}, {13, 3, 3, 6, 0, 0},
    {13, 4, 13, 8, 0, 0}, {13, 5, 13, 5, 0, 0}, {13, 6, 13, 2, 0, 0}, {13, 7, 9, 7, 0, 0},
    {13, 8, 12, 3, 0, 0}, {14, 1, 8, 7, 0, 0}, {14, 2, 2, 6, 0, 0}, {14, 3, 5, 2, 0, 0},
    {14, 4, 12, 7, 0, 0}, {14, 5, 2, 5, 0, 0}, {14, 6, 7, 5, 13, 3}, {14, 7, 1, 1, 0, 0},
    {14, 8, 12, 2, 0, 0}, {15, 1, 3, 2, 0, 0}, {15, 2, 5, 8, 0, 0}, {15, 3, 3, 8, 0, 0},
    {15, 4, 1, 8, 0, 0}, {15, 5, 3, 5, 0, 0}, {15, 6, 7, 6, 13, 4}, {15, 7, 9, 2, 0, 0},
    {15, 8, 12, 6, 0, 0},    {0, 0, 0, 0, 0, 0},
}};

const std::array<FioLoopMapRow, 113> fio_map_t38d = t38d_map();

// The map must be terminated; counting stops at the first out_bit of 0, giving 64 for
// fio_map_direct and 112 for fio_map_t38d.
std::size_t fio_map_rows(const FioLoopMapRow* map) {
  std::size_t n = 0;
  while (map[n].out_bit != 0) ++n;
  return n;
}

void fio_fix_inputs(std::uint8_t fixups, std::uint32_t spi, std::uint8_t* inputs) {
  // The SPI fix needs both its flag and a nonzero spi; the other two fixes follow their flags
  // alone.
  if ((fixups & FIO_FIX_SPI) != 0 && spi != 0) {
    // The SPI module presents these inputs with the opposite polarity.
    if ((inputs[7] & 0xC0) != 0) inputs[11] ^= 0x02;
    // Byte 11 is adjusted from byte 7's top two bits before they are inverted: inputs[7] = 0x40
    // toggles 0x02 in inputs[11] and leaves inputs[7] at 0x80.
    inputs[7] ^= 0xC0;
  }
  if ((fixups & FIO_FIX_BYTE8_ZERO) != 0) inputs[8] = 0;
  if ((fixups & FIO_FIX_BIT4_0_2) != 0) {
    // Inverts bit 4 (0x10) of bytes 0 and 2.
    inputs[0] ^= 0x10;
    inputs[2] ^= 0x10;
  }
}

// Byte i must equal fio_bit_mask(in_bit) on the first input byte, fio_bit_mask(in2_bit) on the
// second, and 0 elsewhere; for row {0, 1, 11, 6, 8, 8}, byte 11 must be fio_bit_mask(6), byte 8
// fio_bit_mask(8), and every other byte 0. The kind says which rule failed, and value holds the
// byte read.
FioInputCheck fio_check_input_byte(const FioLoopMapRow& row, std::size_t i, std::uint8_t value) {
  FioInputCheck c{FioInputFault::unexpected, static_cast<std::uint8_t>(i), value};
  std::uint8_t expect = 0;
  if (i == row.in_byte) {
    c.kind = FioInputFault::first_input;
    expect = fio_bit_mask(row.in_bit);
  } else if ((row.in2_byte != 0 || row.in2_bit != 0) && i == row.in2_byte) {
    c.kind = FioInputFault::second_input;
    expect = fio_bit_mask(row.in2_bit);
  }
  if (value == expect) c.kind = FioInputFault::none;
  return c;
}

// Returns the lowest-numbered failing byte among the first compared bytes, or none with index and
// value 0 when all of them match.
FioInputCheck fio_check_inputs(const FioLoopMapRow& row, const std::uint8_t* inputs, std::size_t compared) {
  for (std::size_t i = 0; i < compared; ++i)
    if (const FioInputCheck c = fio_check_input_byte(row, i, inputs[i]); c.kind != FioInputFault::none) return c;
  return {FioInputFault::none, 0, 0};
}

void fio_link_setup(int fd, const SyncModeBlock& block, int raw) {
  // Raw 8N1 at FIO_LINK_SPEED only when raw is set; the synchronous set-up follows only in serial
  // mode, spi_mode 0.
  if (raw != 0) {
    tty_raw_setup(fd);
    tty_set_8n1(fd, FIO_LINK_SPEED);
  }
  if (spi_mode == 0) fio_sync_setup(fd, block);
}

// On success, records the device name for later failure texts and returns the descriptor; on
// failure, puts the code from os_open into msg_buf, shows it with no log prefix and hands over to
// test_exit with opt_continuous.
int fio_device_open(const char* device) {
  int fd = -1;
  const int error = os_open(device, 0, &fd);
  if (error == 0) {
    fio_link_name(device);
    return fd;
  }
  snprintf(msg_buf.data(), msg_buf.size(), "Fail: Opening %s: %d", device, error);
  fio_show_result("");
  test_exit(opt_continuous);
}

void fio_show_result(const char* log_prefix) {
  // Every result is logged at LOG_INFO with the caller's prefix in front, in either display mode.
  syslog(LOG_INFO, "%s%s", log_prefix, msg_buf.data());
  if (opt_terminal != 0) {
    printf("%s\n", msg_buf.data());
  } else {
    // On the panel the text goes to the screen, then key_wait pauses with opt_continuous and
    // kPause10s before returning.
    scr_print_at(0, 1, 8, msg_buf.data());
    key_wait(opt_continuous, kPause10s);
  }
}

void fio_test_end(int fd, const char* log_prefix) {
  // Shows the result before the device is closed and test_exit is called, so msg_buf must already
  // hold the text.
  fio_show_result(log_prefix);
  os_close(fd);
  test_exit(opt_continuous);
}
