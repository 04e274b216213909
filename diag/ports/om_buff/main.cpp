// om_buff: exercises the console's input modes (single keys, lines, blocks,
// with or without a time-out) and prints what it receives. Run by hand.
// usage: om_buff [-M mode] [-T seconds] [-l length] [-E eol]     (a comment, not printed)
//   -M mode bits: 1 line, 2 fixed length, 4 time-out (default 0, raw keys)
//   -T time-out in seconds (60)   -l block length, at most 256 (16)
//   -E end-of-line character as a number (13)
#include <cstdio>

#include "buff.h"
#include "om/options.h"

const char* opt_string = "M:T:l:E:";
char prog_name[32] = "om_buff";

int main(int argc, char** argv) {
  opt_M = 0;
  opt_T = 60;
  opt_l = 16;
  opt_E = 13;
  opt_parse(argc, argv);
  if (opt_l > BUFF_MAX) {
    std::puts("Buffer must be <= 256 bytes");
    return 0;
  }
  if (opt_M > BUFF_MODE_MAX) {
    std::puts("Mode must be <= 7");
    return 0;
  }
  return buff_run(opt_M, opt_l, opt_T, opt_E);
}
