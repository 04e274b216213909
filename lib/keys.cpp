// Key input from descriptor 0 and the request-and-reply queries of the panel.
#include "om/keys.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <ctime>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "om/datamod.h"
#include "om/options.h"
#include "om/screen.h"

std::uint8_t last_key_esc = 0;
std::uint8_t key_input_closed = 0;

namespace {

constexpr std::uint8_t ESC = 0x1b;

// Single-byte panel codes 0x80..0x87 in order.
constexpr std::array<KeyCode, 8> single_byte_keys{KEY_UP,   KEY_DOWN, KEY_RIGHT, KEY_LEFT,
                                                  KEY_NEXT, KEY_YES,  KEY_NO,    KEY_ESC};

// The code that the panel's private sequence ESC [ P U stands for.
constexpr KeyCode KEY_PU = 11;

std::int64_t now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

// Polls descriptor 0 for up to ms (-1: no limit). A signal does not cut the
// wait short: poll is called again for the time that remains, so a child
// ending or an alarm does not end a key wait early.
// Returns poll's result (0 = nothing in time) and the events seen.
int poll_input(std::int32_t ms, short* revents) {
  pollfd p{0, POLLIN | POLLPRI, 0};
  const std::int64_t deadline = ms < 0 ? 0 : now_ms() + ms;
  int wait = ms < 0 ? -1 : ms;
  for (;;) {
    p.revents = 0;
    int r = poll(&p, 1, wait);
    if (r >= 0 || errno != EINTR) {
      *revents = p.revents;
      return r;
    }
    if (ms >= 0) {
      std::int64_t left = deadline - now_ms();
      if (left <= 0) return 0;
      wait = static_cast<int>(left);
    }
  }
}

struct EscapeScan {
  int state = 0;
  bool done = false;
};

// One byte through the escape-sequence decoder. The result is only changed
// when a key is recognised; the state is deliberately not reset after a key.
void escape_step(EscapeScan& scan, std::uint8_t byte, std::uint8_t& result) {
  switch (scan.state) {
    case 0:
      if (byte == ESC) {
        scan.state = 1;
      } else {
        scan.done = true;
      }
      break;
    case 1:
      if (byte == '[') {
        scan.state = 2;
      } else if (byte == 'O') {
        scan.state = 3;
      } else if (byte == ESC) {
        result = KEY_ESC;
        scan.done = true;
      } else {
        scan.done = true;
      }
      break;
    case 2:
      if (byte >= 'A' && byte <= 'D') {
        result = static_cast<std::uint8_t>(KEY_UP + (byte - 'A'));
        scan.done = true;
      } else if (byte == 'P') {
        scan.state = 4;
      } else {
        scan.done = true;
      }
      break;
    case 3: {
      constexpr std::string_view finals = "SPQRTU";
      constexpr std::array<KeyCode, 6> codes{KEY_ESC, KEY_NEXT, KEY_YES,
                                             KEY_NO,  KEY_AUX_ON, KEY_AUX_OFF};
      auto at = finals.find(static_cast<char>(byte));
      if (at != std::string_view::npos) result = codes[at];
      scan.done = true;
      break;
    }
    default:
      if (byte == 'U') result = KEY_PU;
      scan.done = true;
      break;
  }
}

void single_byte_step(EscapeScan& scan, std::uint8_t byte, std::uint8_t& result) {
  if (byte >= 0x80 && byte <= 0x87) {
    result = single_byte_keys[byte - 0x80];
  } else if (byte == ESC) {
    result = KEY_ESC;
  }
  scan.done = true;
}

void refresh_fp_api() {
  if (dm_ptr == nullptr) {
    if (dm_attach(&dm_ptr) != 0) return;  // keep the current flag, try again next time
  }
  fpApi = dm_ptr->fpApi;
}

// One reply byte of a panel query, the read guarded by a half-second alarm.
// False when the read failed (the alarm cut it short) or found nothing.
bool read_reply_byte(std::uint8_t* byte) {
  std::uint32_t alarm_id = 0;
  std::uint32_t count = 1;
  os_alarm_set(&alarm_id, 0, 0x80000080u);
  int error = os_read(0, byte, &count);
  os_alarm_delete(alarm_id);
  return error == 0 && count == 1;
}

bool is_switch_letter(std::uint8_t byte) { return byte == 'h' || byte == 'l'; }
bool is_digit(std::uint8_t byte) { return byte >= '0' && byte <= '9'; }

}  // namespace

KeyCode key_read(std::int32_t ms) {
  refresh_fp_api();
  const bool single_byte = fpApi != 0;

  // Seven bytes per read and a terminating zero.
  std::array<std::uint8_t, 8> buffer{};
  EscapeScan scan;
  for (;;) {
    short revents = 0;
    if (poll_input(ms, &revents) <= 0) return KEY_NONE;  // a partial sequence is dropped
    if ((revents & (POLLIN | POLLPRI)) == 0) {
      // Hang-up or error with nothing left to read: the input has ended.
      key_input_closed = 1;
      return KEY_NONE;
    }
    std::uint32_t count = 7;
    int error = os_read(0, buffer.data(), &count);
    if (error != 0) {
      // A failed read is no key in either mode. A pty whose far side closed
      // reports its end this way (hang-up, then EIO).
      if ((revents & POLLHUP) != 0) key_input_closed = 1;
      return KEY_NONE;
    }
    if (count == 0) {
      key_input_closed = 1;
      return KEY_NONE;
    }
    // Scan only what this read brought: bytes left over from an earlier,
    // longer read of the same call were already decoded.
    buffer[count] = 0;
    std::uint8_t& result = buffer[0];
    for (std::size_t i = 0; i < count && buffer[i] != 0; ++i) {
      if (single_byte) {
        single_byte_step(scan, buffer[i], result);
      } else {
        escape_step(scan, buffer[i], result);
      }
    }
    if (scan.done) {
      KeyCode code = result;
      last_key_esc = code == KEY_ESC ? 1 : 0;
      if (spi_mode != 0) code = spi_key_remap(code);
      return code;
    }
  }
}

KeyCode key_wait(std::uint8_t continuous, OsTime t) {
  std::int32_t ms = continuous != 0 ? 512 : static_cast<std::int32_t>(t & 0xffffu) * 4;
  KeyCode code = key_read(ms);
  return code == KEY_NONE ? KEY_TIMEOUT : code;
}

std::uint8_t spi_key_label(std::uint8_t key) {
  if (spi_mode == 0) return key;
  switch (key) {
    case 'A':
    case 'a':
      return 'A';
    case 'B':
    case 'b':
      return 'D';
    case 'C':
    case 'c':
      return 'H';
    case '+':
      return 'U';
    case '*':
      return 'M';
    default:
      return key;
  }
}

std::uint8_t spi_key_remap(std::uint8_t key) {
  if (spi_mode == 0) return key;
  switch (key) {
    case 'F':
    case 'f':
      return 'a';
    case '+':
      return 'b';
    case 'L':
    case 'l':
      return 'c';
    case '-':
      return '+';
    default:
      return key;
  }
}

char fp_query_a() {
  scr_puts("\x1b[An");
  std::uint8_t byte = 0;
  if (!read_reply_byte(&byte) || byte != ESC) return 0;
  if (!read_reply_byte(&byte) || byte != '[') return 0;
  std::uint8_t letter = 0;
  if (!read_reply_byte(&letter) || !is_switch_letter(letter)) return 0;
  if (!read_reply_byte(&byte) || byte != 'R') return 0;
  return static_cast<char>(letter);
}

int fp_query_status(std::uint8_t out[6]) {
  std::memset(out, 0, 6);
  scr_puts("\x1b[Bn");
  std::uint8_t byte = 0;
  if (!read_reply_byte(&byte) || byte != ESC) return 0;
  if (!read_reply_byte(&byte) || byte != '[') return 0;
  // Fields 0 to 3: one letter and a ';' each.
  for (int field = 0; field < 4; ++field) {
    if (!read_reply_byte(&byte) || !is_switch_letter(byte)) return 0;
    out[field] = byte;
    if (!read_reply_byte(&byte) || byte != ';') return 0;
  }
  // Field 4: one or two digits, at most 63, ended by ';'.
  int digits = 0;
  for (;;) {
    if (!read_reply_byte(&byte)) return 0;
    if (out[4] > 63) return 0;
    if (byte == ';') {
      if (digits == 0) return 0;
      break;
    }
    if (!is_digit(byte) || digits == 2) return 0;
    out[4] = static_cast<std::uint8_t>(out[4] * 10 + (byte - '0'));
    ++digits;
  }
  // Field 5: one letter, then the final 'R'.
  if (!read_reply_byte(&byte) || !is_switch_letter(byte)) return 0;
  out[5] = byte;
  if (!read_reply_byte(&byte) || byte != 'R') return 0;
  return 1;
}

int fp_query_cursor(std::uint8_t* column, std::uint8_t* row) {
  *column = 0;
  *row = 0;
  scr_puts("\x1b[6n");
  std::uint8_t byte = 0;
  if (!read_reply_byte(&byte) || byte != ESC) return 0;
  if (!read_reply_byte(&byte) || byte != '[') return 0;
  // The row: exactly one digit, 1 to 8.
  if (!read_reply_byte(&byte) || byte < '1' || byte > '8') return 0;
  *row = static_cast<std::uint8_t>(byte - '0');
  if (!read_reply_byte(&byte) || byte != ';') return 0;
  // The column: one or two digits, 1 to 40, ended by 'R'.
  int digits = 0;
  for (;;) {
    if (!read_reply_byte(&byte)) return 0;
    if (byte == 'R') break;
    if (!is_digit(byte) || digits == 2) return 0;
    *column = static_cast<std::uint8_t>(*column * 10 + (byte - '0'));
    ++digits;
  }
  return digits > 0 && *column >= 1 && *column <= 40 ? 1 : 0;
}

std::uint8_t fp_query_type() {
  if (write(1, "\x1b[c", 3) < 0) {
  }
  tcdrain(1);
  std::array<std::uint8_t, 10> reply;
  reply[2] = 0;
  // Give the panel time to answer, then take whatever has come in one read.
  sleep_ticks(100);
  std::uint32_t count = static_cast<std::uint32_t>(reply.size());
  os_read(0, reply.data(), &count);
  return reply[2];
}
