// The general-purpose timers' options record and counter.
#include "om/timerdev.h"

#include <cerrno>
#include <cstdio>

#include "om/keys.h"
#include "om/options.h"
#include "om/os.h"
#include "om/screen.h"
#include "om/testframe.h"

// Only paths found in timer_paths are checked: "./timer12" and "./timer34" are cascaded, and the
// other table entries are not. A path missing from the table, such as "/dev/null", also counts as
// cascaded.
bool timer_is_cascaded(std::string_view path) {
  for (std::string_view t : timer_paths)
    if (t == path) return t == "./timer12" || t == "./timer34";
  return true;
}

// Word w covers bytes 4w to 4w+3, read most significant byte first.
std::uint32_t timer_word(const TimerOptions& o, std::size_t word) {
  const std::uint8_t* p = o.bytes.data() + 4 * word;
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

void timer_set_word(TimerOptions& o, std::size_t word, std::uint32_t value) {
  std::uint8_t* p = o.bytes.data() + 4 * word;
  p[0] = static_cast<std::uint8_t>(value >> 24);
  p[1] = static_cast<std::uint8_t>(value >> 16);
  p[2] = static_cast<std::uint8_t>(value >> 8);
  p[3] = static_cast<std::uint8_t>(value);
}

// For a single timer this gives 0x0000f90c: the 249 prescale lands as 0xf9 in the second byte, and
// FRR with ICLK 2 make the low 0x0c.
TimerOptions timer_options_start(bool cascaded) {
  TimerOptions o{};
  timer_set_word(o, TIMER_WORD_TGCR,
                 (cascaded ? TIMER_CAS : 0u) | (249u << TIMER_PS_SHIFT) | TIMER_FRR |
                     (2u << TIMER_ICLK_SHIFT));
  return o;
}

// Adds RST to the control word, puts the reference in word 1 and sets REF and CAP in word 3. For a
// cascaded timer, the control bytes become 00 12 f9 0c.
TimerOptions timer_options_run(bool cascaded, std::uint32_t reference) {
  TimerOptions o = timer_options_start(cascaded);
  timer_set_word(o, TIMER_WORD_TGCR, timer_word(o, TIMER_WORD_TGCR) | TIMER_RST);
  timer_set_word(o, TIMER_WORD_TRR, reference);
  timer_set_word(o, TIMER_WORD_TER, TIMER_REF | TIMER_CAP);
  return o;
}

// Each line holds at most 47 characters plus its terminator; snprintf truncates anything longer.
void timer_option_lines(const TimerOptions& o, std::span<std::array<char, 48>, 5> lines) {
  const std::uint32_t w0 = timer_word(o, TIMER_WORD_TGCR);
  const std::uint32_t w3 = timer_word(o, TIMER_WORD_TER);
  auto bit = [](std::uint32_t w, std::uint32_t mask) { return (w & mask) != 0 ? 1 : 0; };
  std::snprintf(lines[0].data(), lines[0].size(), "TGCR CAS:%3d FRZ:%d STP:%d RST:%d GM:%d",
                bit(w0, TIMER_CAS), bit(w0, TIMER_FRZ), bit(w0, TIMER_STP), bit(w0, TIMER_RST),
                bit(w0, TIMER_GM));
  std::snprintf(lines[1].data(), lines[1].size(), "MODE PS:%d CE:%d OM:%d ORI:%d FRR:%d",
                static_cast<int>((w0 >> TIMER_PS_SHIFT) & 0xff), static_cast<int>((w0 >> TIMER_CE_SHIFT) & 3),
                bit(w0, TIMER_OM), bit(w0, TIMER_ORI), bit(w0, TIMER_FRR));
  std::snprintf(lines[2].data(), lines[2].size(), "ICLK:%d GE:%d",
                static_cast<int>((w0 >> TIMER_ICLK_SHIFT) & 3), bit(w0, TIMER_GE));
  // Signed as shown: a reference of 0xffffffff reads as -1.
  std::snprintf(lines[3].data(), lines[3].size(), "TRR:%5d  TCR:%5d",
                static_cast<int>(timer_word(o, TIMER_WORD_TRR)), static_cast<int>(timer_word(o, TIMER_WORD_TCR)));
  std::snprintf(lines[4].data(), lines[4].size(), "TER  REF:%d CAP:%d", bit(w3, TIMER_REF), bit(w3, TIMER_CAP));
}

// count is zeroed first so that it reads 0 on every failure path. An error from os_read is
// returned unchanged.
int timer_read_count(int fd, std::uint32_t* count) {
  std::uint8_t b[4] = {};
  std::uint32_t n = sizeof b;
  *count = 0;
  if (int error = os_read(fd, b, &n); error != 0) return error;
  // Part of a count is no count: the missing bytes would show as a value.
  if (n != sizeof b) return EIO;
  *count = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
           std::uint32_t{b[3]};
  return 0;
}

// Shows msg_buf at row 8, column 1. Only on the panel does it then wait for a key with the pause
// value. The pause comes before the device is closed and test_exit ends the run.
void timer_test_fail(int fd) {
  constexpr OsTime kPause10s = 0x80000a00;
  scr_show(1, 8, msg_buf.data());
  if (opt_terminal == 0) key_wait(opt_continuous, kPause10s);
  if (fd >= 0) os_close(fd);
  test_exit(opt_continuous);
}
