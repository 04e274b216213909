// A small program built with the runtime library, for the simulator's own
// tests and the interactive demo: it attaches the data module, asks the
// panel for its type, draws a screen and ends with the code of the key it
// reads, showing every byte the key brought (a panel key may be a
// sequence). With -t it prints lines instead (terminal mode).
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "om/datamod.h"

const char* opt_string = "t";
char prog_name[32] = "board_demo";

namespace {

void put(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(1, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void print_at(int column, int row, const char* text) {
  char go[16];
  snprintf(go, sizeof go, "\x1b[%d;%df", row, column);
  put(std::string(go) + text);
}

// Reads what arrives within ms (-1: no limit); "" when nothing came.
std::string read_some(int ms) {
  pollfd pfd{0, POLLIN, 0};
  if (poll(&pfd, 1, ms) <= 0) return {};
  char buf[16];
  ssize_t n = read(0, buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
  bool terminal = argc > 1 && strcmp(argv[1], "-t") == 0;
  DataModule* dm = nullptr;
  int dm_result = dm_attach(&dm);
  char line[64];
  if (terminal) {
    printf("Board demo\nData module: %d\nPress a key\n", dm_result);
    fflush(stdout);
  } else {
    put("\x1b[2J");
    print_at(1, 1, "Board demo");
    snprintf(line, sizeof line, "Data module: %d", dm_result);
    print_at(1, 3, line);
    put("\x1b[c");
    std::string reply = read_some(2000);
    snprintf(line, sizeof line, "Panel type: %c", reply.size() >= 4 && reply[3] == 'R' ? reply[2] : '?');
    print_at(1, 4, line);
    print_at(1, 7, "Press a key");
  }
  std::string key = read_some(-1);
  int code = key.empty() ? 0 : static_cast<unsigned char>(key[0]);
  int at = snprintf(line, sizeof line, "Pass: key");
  for (std::size_t i = 0; i < key.size() && at + 4 < static_cast<int>(sizeof line); ++i)
    at += snprintf(line + at, sizeof line - static_cast<std::size_t>(at), " %02x",
                   static_cast<unsigned char>(key[i]));
  if (terminal)
    printf("%s\n", line);
  else
    print_at(1, 8, line);
  fflush(stdout);
  dm_remove();
  return code;
}
