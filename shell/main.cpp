// ombrisca: the suite's menu shell on the front panel.
// usage: ombrisca [-S] [-c] [-t] [-T n]
//   -S SPI field-I/O module fitted (no probe)   -c short key waits
//   -t terminal mode                            -T n accepted, no effect
#include "mainmenu.h"

const char* opt_string = "SctT:";
char prog_name[32] = "ombrisca";

int main(int argc, char** argv) { return shell_main(argc, argv); }
