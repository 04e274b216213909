// Benchmark (built with the tests, run by hand, never by ctest): how long a
// board takes to start and end around /bin/true, against a bare unshare of
// the same namespaces timed beside it (goal: at most 4 times as long). The
// two alternate, the first of each round changing, so that a noisy machine
// weighs on both alike; the figures are medians of whole processes.
//
//   build/default/sim/board/tests/board_start_bench [ROUNDS [BOARDSIM]]
//
// ROUNDS defaults to 41; BOARDSIM (default: this build's) lets a copy of an
// earlier boardsim be timed against the same unshare.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// As a board test starts its board: the stage as the suite, the build tree
// read-only.
std::vector<std::string> board_argv(const char* boardsim) {
  return {boardsim, "--no-view", "--install", STAGE_DIR, "--ro", BUILD_DIR, "--", "/bin/true"};
}
// The same namespaces (user, mount, pid with a fork and a fresh /proc, IPC,
// network, UTS) and nothing else.
const std::vector<std::string> kBare = {"/usr/bin/unshare", "-Ufirmp", "--fork", "--mount-proc",
                                        "/bin/true"};

// Milliseconds from the fork to the reaped end; -1 when the run failed.
double run_ms(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

void report(const char* what, const std::vector<double>& ms) {
  std::printf("%-8s median %7.1f ms   quartiles %7.1f %7.1f ms\n", what, quantile(ms, 0.5),
              quantile(ms, 0.25), quantile(ms, 0.75));
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 41;
  if (rounds < 1 || argc > 3) {
    std::fprintf(stderr, "usage: board_start_bench [ROUNDS [BOARDSIM]]\n");
    return 2;
  }
  const std::vector<std::string> board_run = board_argv(argc > 2 ? argv[2] : BOARDSIM);
  std::vector<double> board, bare;
  for (int i = 0; i < rounds; ++i) {
    for (int k = 0; k < 2; ++k) {
      bool board_now = (i + k) % 2 == 0;
      double ms = run_ms(board_now ? board_run : kBare);
      if (ms < 0) {
        std::fprintf(stderr, "board_start_bench: %s failed\n", board_now ? "boardsim" : "unshare");
        return 1;
      }
      (board_now ? board : bare).push_back(ms);
    }
  }
  report("board", board);
  report("unshare", bare);
  double ratio = quantile(board, 0.5) / quantile(bare, 0.5);
  std::printf("ratio    %.2f (goal at most 4), %d rounds\n", ratio, rounds);
  return 0;
}
