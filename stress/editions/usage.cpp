/*
 * Builds the standard edition's usage text around the option letters and argv0, and bounds the
 * tick and report periods.
 */
#include "standard.h"

#include <algorithm>
#include <cstdio>

std::size_t usage_text(const char* argv0, std::span<char> out) {
  int n = snprintf(out.data(), out.size(),
                   "Options...<%s>\n"
                   "-L for spifio   -F for fio\n"
                   "-h for hdlc -b9600 for 9600 baud\n"
                   "-S1 datakey  -S2 eeprom -D dram -K keyboard/display \n"
                   "-Exy serial test for port x to y and y to x\n"
                   "---------example:\n"
                   "set led to 1sec, logging to 10sec\n"
                   "crossover for SP2 and SP8, hdlc loopback on SP5s\n"
                   "%s -d1 -l10 -E28 -h -E55\n",
                   kStressOptions, argv0);
  if (n < 0) return 0;
  // n is snprintf's full length; the return is capped at what fit, and is 0 on a formatting error
  // or an empty buffer.
  return std::min<std::size_t>(static_cast<std::size_t>(n), out.empty() ? 0 : out.size() - 1);
}

void print_usage(const char* argv0) {
  char text[1024];
  // A long argv0 is cut at the 1024-byte buffer rather than written past it.
  std::size_t n = usage_text(argv0, text);
  fwrite(text, 1, n, stdout);
  fflush(stdout);
}

// -d0 becomes 1 and -d90 becomes 60; -l is held to 5..600 the same way.
int clamp_tick(int seconds) { return std::clamp(seconds, 1, 60); }
int clamp_report(int seconds) { return std::clamp(seconds, 5, 600); }
