// The command runner: fork, exec with an argument vector, wait.
#include "om/command.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Reads the capture pipe to its end; what does not fit is read and dropped,
// so the command never blocks on a full pipe.
void read_capture(int fd, CmdRun& how) {
  // One byte is kept for the terminator, so a capture buffer of size 8 holds at most 7 bytes. An
  // empty buffer keeps nothing.
  std::size_t room = how.capture.empty() ? 0 : how.capture.size() - 1;
  char scratch[512];
  for (;;) {
    // Once the buffer is full, reads go to scratch, so output is still drained and cut records the
    // loss.
    char* into = how.captured < room ? how.capture.data() + how.captured : scratch;
    std::size_t want = how.captured < room ? room - how.captured : sizeof scratch;
    ssize_t n = read(fd, into, want);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (into == scratch)
      how.cut = true;
    else
      how.captured += static_cast<std::size_t>(n);
  }
  // When nothing was read, captured is 0 and the terminator makes the capture an empty string.
  if (!how.capture.empty()) how.capture[how.captured] = '\0';
}

// Retries waitpid on EINTR. A signal death maps to 128 plus the signal number, for example SIGKILL
// (9) gives 137.
int wait_for(pid_t pid) {
  int raw = 0;
  pid_t r;
  do {
    r = waitpid(pid, &raw, 0);
  } while (r < 0 && errno == EINTR);
  if (r != pid) return -1;
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

}  // namespace

int cmd_run(std::span<const char* const> argv, CmdRun* how) {
  CmdRun plain;
  // A null how uses a local default, so results are simply dropped.
  CmdRun& h = how != nullptr ? *how : plain;
  h.captured = 0;
  h.cut = false;
  if (argv.empty() || argv[0] == nullptr) {
    errno = EINVAL;
    return -1;
  }
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const char* a : argv) {
    // The argument vector ends at the first null entry even if the span is longer.
    if (a == nullptr) break;
    args.push_back(const_cast<char*>(a));
  }
  args.push_back(nullptr);

  const bool capturing = h.out == CmdOutput::capture || h.err == CmdOutput::capture;
  int pipe_fd[2] = {-1, -1};
  // O_CLOEXEC closes the original pipe ends at exec; the dup2 copies on 1 and 2 lose that flag and
  // stay open.
  if (capturing && pipe2(pipe_fd, O_CLOEXEC) != 0) return -1;

  // Whatever the caller has buffered goes out before the command writes.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    int e = errno;
    if (capturing) {
      close(pipe_fd[0]);
      close(pipe_fd[1]);
    }
    errno = e;
    return -1;
  }
  if (pid == 0) {
    auto route = [&](CmdOutput mode, int target) {
      if (mode == CmdOutput::capture) {
        // When both streams capture, they share the one pipe, so their output arrives interleaved.
        dup2(pipe_fd[1], target);
      } else if (mode == CmdOutput::discard) {
        int null_fd = open("/dev/null", O_WRONLY);
        if (null_fd >= 0) {
          dup2(null_fd, target);
          if (null_fd != target) close(null_fd);
        }
      }
    };
    route(h.out, 1);
    route(h.err, 2);
    // A chdir or exec failure exits with 127, which the caller cannot tell apart from a command
    // that itself exits 127.
    if (h.cwd != nullptr && chdir(h.cwd) != 0) _exit(127);
    execvp(args[0], args.data());
    _exit(127);
  }
  if (capturing) {
    // The parent closes its write end so that the read sees end of file. Reading before waiting
    // keeps the child from blocking on a full pipe.
    close(pipe_fd[1]);
    read_capture(pipe_fd[0], h);
    close(pipe_fd[0]);
  }
  return wait_for(pid);
}

// Forwards a braced list as a span; the list lives until the call returns.
int cmd_run(std::initializer_list<const char*> argv, CmdRun* how) {
  return cmd_run(std::span<const char* const>(argv.begin(), argv.size()), how);
}
