// om_sptest: echoes every byte that arrives on a serial port, and in each
// quiet second writes the port's name and the time of day to it; byte 3 ends it.
// usage: om_sptest <port>     (a comment, not printed)
#include <fcntl.h>
#include <termios.h>

#include <cstdio>

#include "om/options.h"
#include "om/os.h"
#include "sptest.h"

// "-t" is the suite's common letter; the program reads its operand itself
// (exactly one, the port), so no option is parsed here.
const char* opt_string = "t";
char prog_name[32] = "om_sptest";

int main(int argc, char** argv) {
  if (argc != 2) {
    std::puts("Usage:  om_sptest <port>");
    return 0;
  }
  const char* name = argv[1];
  os_intercept(alarm_handler);
  int fd = -1;
  if (int e = os_open(name, O_RDWR, &fd); e != 0) return e & 0xff;

  termios saved{};
  if (tcgetattr(fd, &saved) != 0) return 1;
  termios raw = saved;
  cfmakeraw(&raw);  // the speed stays as the port has it
  tcsetattr(fd, TCSANOW, &raw);

  bool echoed = false;
  while (!sptest_pass(fd, name, echoed)) {
  }

  tcsetattr(fd, TCSANOW, &saved);
  return 0;
}
