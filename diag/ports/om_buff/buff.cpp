// om_buff's console reading: the modes, the result codes and the lines it prints.
#include "buff.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "om/options.h"
#include "om/os.h"

namespace {

constexpr std::array<const char*, BUFF_MODE_MAX + 1> kModeNames{
    "Raw", "Line", "Fixed", "Line/Fixed", "Timed", "Line/Timed", "Fixed/Timed", "Line/Fixed/Timed"};

// Bumped by buff_signal_handler on SIGALRM and zeroed before each read; a nonzero value is what
// tells an EINTR caused by the program's own alarm from any other interruption.
volatile std::sig_atomic_t alarm_ticks = 0;

// The signal code the controller's alarm carried; ours is SIGALRM.
constexpr int kAlarmCode = 31;

struct ReadResult {
  int code = 0;            // 0, BUFF_TIMED_OUT or BUFF_END
  std::uint32_t count = 0;
};

// Line mode: clearerr and errno are reset first so the checks below see only this read's state. An
// empty result counts as a time-out only when the alarm ticked and errno is EINTR, and as the end
// only on EOF or a stream error; any other empty line returns code 0 and count 0.
ReadResult read_line(char* text, std::uint32_t limit) {
  text[0] = '\0';
  clearerr(stdin);
  errno = 0;
  os_readln(nullptr, text, limit + 1);
  ReadResult r;
  r.count = static_cast<std::uint32_t>(std::strlen(text));
  if (r.count == 0) {
    if (alarm_ticks != 0 && errno == EINTR)
      r.code = BUFF_TIMED_OUT;
    else if (feof(stdin) || ferror(stdin))
      r.code = BUFF_END;
  }
  return r;
}

// Block mode: os_read asks for want bytes and sets count to what arrived. The terminator goes
// after the bytes on success and at offset 0 on any failure, so text is always a string; want is
// at most BUFF_MAX, which fits the caller's BUFF_MAX + 1 buffer.
ReadResult read_block(char* text, std::uint32_t want) {
  std::uint32_t count = want;
  const int error = os_read(0, text, &count);
  ReadResult r;
  if (error == EINTR && alarm_ticks != 0) {
    r.code = BUFF_TIMED_OUT;
  } else if (error != 0 || count == 0) {
    // End of input, a hang-up or a broken descriptor: no later read brings
    // anything, so the loop must end rather than report nothing for ever.
    r.code = BUFF_END;
  } else {
    r.count = count;
  }
  text[r.code == 0 ? r.count : 0] = '\0';
  return r;
}

}  // namespace

// A mode above 7 gives "?" rather than reading past the table.
const char* buff_mode_name(std::uint8_t mode) { return mode <= BUFF_MODE_MAX ? kModeNames[mode] : "?"; }

// Only SIGALRM bumps the counter. Signals 2 and 3, kAlarmCode and SIGALRM pass silently; any
// other, say 15, writes "unknown signal received ==> 15" straight to descriptor 2 without going
// through stdio.
void buff_signal_handler(int signal_number) {
  if (signal_number == SIGALRM) alarm_ticks = alarm_ticks + 1;
  if (signal_number != 2 && signal_number != 3 && signal_number != kAlarmCode && signal_number != SIGALRM) {
    char line[48];
    int n = std::snprintf(line, sizeof line, "unknown signal received ==> %d\n", signal_number);
    if (n > 0) (void)!write(2, line, static_cast<std::size_t>(n));
  }
  os_intercept_return();
}

// For 20 bytes: the header, then "\n00/ " with 16 bytes, then "\n10/ " with the last 4, then a
// newline; offsets print in hex.
void buff_print_table(std::span<const std::uint8_t> bytes) {
  std::fputs("     0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F", stdout);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 16 == 0) std::printf("\n%02x/ ", static_cast<unsigned>(i));
    std::printf("%02x ", bytes[i]);
  }
  std::putchar('\n');
}

int buff_main(int argc, char** argv) {
  opt_M = 0;
  opt_T = 60;
  opt_l = 16;
  opt_E = 13;
  opt_parse(argc, argv);
  if (opt_l > BUFF_MAX) {
    std::puts("Buffer must be <= 256 bytes");
    return 0;
  }
  if (opt_l < 1) {
    std::fputs(buff_usage_text, stdout);
    return 0;
  }
  if (opt_M > BUFF_MODE_MAX) {
    std::puts("Mode must be <= 7");
    return 0;
  }
  return buff_run(opt_M, opt_l, opt_T, opt_E);
}

// Prints the parameters for the bits that are set, adjusts the console's options, then reads until
// an end result; the saved options are restored only once the loop has been left.
int buff_run(std::uint8_t mode, std::uint32_t length, std::uint32_t timeout_s, std::uint8_t eol) {
  std::printf("Test Parameters:\n    Mode = %d (%s)\n", mode, buff_mode_name(mode));
  if (mode & BUFF_LINE) std::printf("    End of Line Character = %02x\n", eol);
  if (mode & BUFF_FIXED) std::printf("    Number of Characters = %u\n", static_cast<unsigned>(length));
  if (mode & BUFF_TIMED) std::printf("\tCharacter Timeout = %u\n", static_cast<unsigned>(timeout_s));
  std::puts("Enter characters (ESC or Ctl-C to exit)");
  std::fflush(stdout);

  // The console's path options: the end-of-line character in line mode,
  // everything cleared in raw mode. The calls do nothing here, but a
  // failure they report still ends the program.
  std::array<std::uint8_t, 32> options{}, saved{};
  if (int e = getstat(0, 0, options.data()); e != 0) {
    std::printf("getstat returned error: %d\n", e);
    return e;
  }
  saved = options;
  if (mode & BUFF_LINE) {
    // Line mode puts the end-of-line character in option byte 6; fixed mode without line leaves
    // the options as read.
    options[6] = eol;
  } else if ((mode & BUFF_FIXED) == 0) {
    for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 14, 15}) options[static_cast<std::size_t>(i)] = 0;
  }
  if (int e = setstat(0, 0, options.data()); e != 0) {
    std::printf("setstat returned error: %d\n", e);
    return e;
  }

  std::array<char, BUFF_MAX + 1> text{};
  for (;;) {
    // The handler and alarm are set again on each pass, and alarm_ticks is zeroed so a tick left
    // over from an earlier pass cannot mark this read as timed out.
    os_intercept(buff_signal_handler);
    alarm_ticks = 0;
    std::uint32_t alarm_id = 0;
    // The time word is the seconds shifted left by 8 with the top bit set: 1 s gives 0x80000100,
    // 60 s gives 0x80003C00.
    if (mode & BUFF_TIMED) os_alarm_set(&alarm_id, kAlarmCode, (timeout_s << 8) | 0x80000000u);

    ReadResult r;
    // With fixed set, both kinds of read take length; otherwise a line may run to BUFF_MAX and a
    // block is one key.
    if (mode & BUFF_LINE)
      r = read_line(text.data(), (mode & BUFF_FIXED) ? length : BUFF_MAX);
    else
      r = read_block(text.data(), (mode & BUFF_FIXED) ? length : 1);

    // In timed mode a time-out never ends the loop: it is reported and the next pass arms a fresh
    // alarm.
    if (mode & BUFF_TIMED) {
      os_alarm_delete(alarm_id);
      if (r.code == BUFF_TIMED_OUT) {
        std::puts("Timed Out");
        std::fflush(stdout);
        continue;
      }
    }
    if (r.code == 2 || r.code == 3 || r.code == BUFF_END || r.code == BUFF_TIMED_OUT) {
      std::puts("Exiting");
      break;
    }
    if (r.count == 0) std::puts("No Data Received");

    if (mode & BUFF_LINE) {
      // The received text keeps its own line ending, so nothing is added for eol 13; any other eol
      // gets a newline before and after, as in "\nLine received: hi\n\n".
      if (eol != 13) std::putchar('\n');
      std::printf("Line received: %s", text.data());
      if (eol != 13) std::putchar('\n');
    }
    // A raw key prints as itself when printable, otherwise as $ and two hex digits: escape shows
    // as $1b.
    if ((mode & (BUFF_LINE | BUFF_FIXED)) == 0 && r.count > 0) {
      const auto byte = static_cast<unsigned char>(text[0]);
      if (std::isprint(byte))
        std::printf("Key received %c\n", byte);
      else
        std::printf("Key received $%02x\n", byte);
    }
    if (mode & BUFF_FIXED) {
      std::printf("\nBuffer Length (%u) Received:\n", static_cast<unsigned>(length));
      buff_print_table({reinterpret_cast<const std::uint8_t*>(text.data()), r.count});
    }
    std::fflush(stdout);
  }
  std::fflush(stdout);

  // Reached only through the Exiting branch, so the console's options are restored before a normal
  // return.
  if (int e = setstat(0, 0, saved.data()); e != 0) {
    std::printf("setstat returned error: %d\n", e);
    return e;
  }
  return 0;
}
