// om_buff: exercises the console's input modes (single keys, lines, blocks,
// with or without a time-out) and prints what it receives. Run by hand.
// usage: om_buff [-M mode] [-T seconds] [-l length] [-E eol]
//   (the whole text, options and defaults: buff_usage_text in buff.h,
//   printed for a block length below 1)
#include "buff.h"

const char* opt_string = "M:T:l:E:";
char prog_name[32] = "om_buff";

int main(int argc, char** argv) { return buff_main(argc, argv); }
