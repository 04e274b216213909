// The recording stubs: mount, umount, reboot, halt, poweroff, hwclock and a
// clock-setting date inside the board are links to boardsim, which appends
// the argument vector to the board's command log instead of acting on the
// machine. hwclock -w also sets the board's RTC to the system time (the
// system clock itself is never set).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "board.h"
#include "board_client.h"
#include "board_protocol.h"

namespace board {
namespace {

std::string_view base_name(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}


// date sets the clock with -s/--set or with an operand that is not a +FORMAT.
bool date_sets_clock(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "-s" || a.starts_with("--set") || (a.starts_with("-s") && a.size() > 2)) return true;
    if (a == "-d" || a == "-r" || a == "-D" || a == "-I") {
      ++i;  // takes a value
      continue;
    }
    if (!a.empty() && a[0] != '-' && a[0] != '+') return true;
  }
  return false;
}

// hwclock -w (--systohc) copies the system time into the RTC.
bool hwclock_sets_rtc(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "-w" || a == "--systohc") return true;
    // Grouped short options, as in -uw.
    if (a.size() > 2 && a[0] == '-' && a[1] != '-' && a.find('w') != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

bool log_command(const std::string& log, const std::vector<std::string>& argv) {
  std::string line = boardproto::encode_argv(argv) + "\n";
  int fd = open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  close(fd);
  return ok;
}

bool is_stub_name(std::string_view argv0) {
  std::string_view name = base_name(argv0);
  for (auto stub : kStubNames)
    if (stub == name) return true;
  return false;
}

int run_stub(int argc, char** argv) {
  std::string_view name = base_name(argv[0]);
  if (name == "date" && !date_sets_clock(argc, argv)) {
    std::vector<char*> args(argv, argv + argc);
    args.push_back(nullptr);
    execv("/usr/bin/busybox", args.data());
    perror("date");
    return 127;
  }
  if (!log_command(kCommandLog, std::vector<std::string>(argv, argv + argc))) {
    fprintf(stderr, "%s: cannot write the board's command log\n", argv[0]);
    return 1;
  }
  if (int status = 0; run_acting_stub(argc, argv, status)) return status;
  if (name == "mount" && argc == 1) {
    // Listing the mounts changes nothing: show them.
    FILE* f = fopen("/proc/mounts", "r");
    if (f) {
      char line[1024];
      while (fgets(line, sizeof line, f)) fputs(line, stdout);
      fclose(f);
    }
    return 0;
  }
  if (name == "hwclock" && hwclock_sets_rtc(argc, argv)) {
    boardclient::Board b;
    std::string reply;
    if (!boardclient::board_request(b, "rtc system", reply)) {
      fprintf(stderr, "%s: %s\n", argv[0], b.error.c_str());
      return 1;
    }
    return 0;
  }
  if (name == "reboot" || name == "halt" || name == "poweroff") {
    boardclient::Board b;
    std::string reply;
    if (!boardclient::board_request(b, "stub-end " + std::string(name), reply)) {
      fprintf(stderr, "%s: %s\n", argv[0], b.error.c_str());
      return 1;
    }
    if (reply == "return") return 0;  // the board is told to go on
    // The board ends around this process.
    for (;;) pause();
  }
  return 0;
}

}  // namespace board
