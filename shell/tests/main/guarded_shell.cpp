// The shell as an install leaves it: the install guard held, so that a
// termination signal must not end it.
#include "install.h"
#include "mainmenu.h"

const char* opt_string = "SctT:";
char prog_name[32] = "ombrisca";

int main(int argc, char** argv) {
  install_guard = kInstallGuardMark;
  return shell_main(argc, argv);
}
