// The launcher: fork, exec with the shell's argument vector, and the exit code.
#include "launcher.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "om/keys.h"
#include "om/options.h"
#include "om/os.h"
#include "om/screen.h"
#include "om/testframe.h"

LaunchVector launch_argv{};
std::uint8_t summary_on_panel = 0;
int launch_error = 0;

namespace {

// How long a failed start's text stays up; a key cuts it short.
constexpr OsTime kFailedStartPause = 0x80000a00;  // 10.24 s

const char* slot_text(const char* slot) { return slot != nullptr ? slot : "(null)"; }

void format_failure(const char* path, int error) {
  std::snprintf(msg_buf.data(), msg_buf.size(), "Fail: Error running %s: %d", slot_text(path),
                error);
}

// The program's process: exec, or show why not and end without ever
// returning into the shell's menus. A failed exec reports its error number
// through `report` (closed by a successful exec) so that the shell learns
// whether the program started.
[[noreturn]] void exec_program(LaunchVector& argv, int slots, int report) {
  argv[static_cast<std::size_t>(slots)] = nullptr;
  execv(argv[0], const_cast<char* const*>(argv.data()));
  int error = errno;
  if (write(report, &error, sizeof error) < 0) {
  }
  format_failure(argv[0], error);
  scr_show(1, 8, msg_buf.data());
  std::fflush(stdout);
  _exit(0);
}

// The error number a failed exec sent, 0 once the pipe closed empty (the
// exec succeeded).
int read_exec_report(int fd) {
  int error = 0;
  ssize_t n;
  do {
    n = read(fd, &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(sizeof error) ? error : 0;
}

}  // namespace

void launch_trace(const LaunchVector& argv, std::span<char> out) {
  std::snprintf(out.data(), out.size(), "ForkTest (%s)(%s)(%s)(%s)\n", slot_text(argv[0]),
                slot_text(argv[1]), slot_text(argv[2]), slot_text(argv[3]));
}

bool launch_is_continuous(const LaunchVector& argv, int slots) {
  for (int i = 1; i < slots && i < static_cast<int>(LAUNCH_SLOTS); ++i) {
    const char* slot = argv[static_cast<std::size_t>(i)];
    if (slot != nullptr && std::strcmp(slot, "-c") == 0) return true;
  }
  return false;
}

void launch_add_flags(LaunchVector& argv, int slots) {
  auto put = [&](const char* flag) {
    for (int i = 0; i < slots; ++i) {
      if (argv[static_cast<std::size_t>(i)] == nullptr) {
        argv[static_cast<std::size_t>(i)] = flag;
        return;
      }
    }
  };
  if (summary_on_panel != 0) put("-f");
  if (opt_terminal != 0) put("-t");
}

int launch_program(LaunchVector& argv, int slots, std::uint8_t wait) {
  slots = std::clamp(slots, 1, static_cast<int>(LAUNCH_SLOTS) - 1);
  std::array<char, 512> trace{};
  launch_trace(argv, trace);
  if (write(2, trace.data(), std::strlen(trace.data())) < 0) {
  }
  // Known before the flags fill the free slots.
  const bool continuous = launch_is_continuous(argv, slots);
  launch_add_flags(argv, slots);

  int result = 0;
  launch_error = 0;
  int report[2] = {-1, -1};
  if (pipe2(report, O_CLOEXEC) != 0) report[0] = report[1] = -1;
  // Nothing buffered may come out twice, once from the child.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    if (wait == 0) {
      // A background program runs as a grandchild: this child ends at once
      // and the program, an orphan, is reaped by init. So none stays a
      // zombie, and no wait of the shell can ever take its status.
      pid_t program = fork();
      if (program < 0) {
        int error = errno;
        if (write(report[1], &error, sizeof error) < 0) {
        }
        _exit(0);
      }
      if (program > 0) _exit(0);
    }
    exec_program(argv, slots, report[1]);
  }
  close(report[1]);
  if (pid < 0) {
    launch_error = errno;
    format_failure(argv[0], launch_error);
  } else {
    // The report closes at the exec, long before a waited program ends.
    launch_error = read_exec_report(report[0]);
    if (launch_error != 0) format_failure(argv[0], launch_error);
    int status = 0;
    os_wait(pid, &status);
    if (wait != 0) result = status;
    // The menu redraws as soon as this returns: on the panel the failed
    // start's text gets its time to be read. A continuous pass goes on
    // (its run shows the failure when no test of the pass starts).
    if (launch_error != 0 && wait != 0 && !continuous && opt_terminal == 0) key_wait(0, kFailedStartPause);
  }
  if (report[0] >= 0) close(report[0]);
  argv.fill(nullptr);
  return result;
}

int launch(std::initializer_list<const char*> args, std::uint8_t wait) {
  launch_argv.fill(nullptr);
  std::size_t n = std::min(args.size(), LAUNCH_SLOTS - 1);
  std::copy_n(args.begin(), n, launch_argv.begin());
  return launch_program(launch_argv, static_cast<int>(n), wait);
}
