// Benchmark (built with the tests, run by hand inside a board, never by
// ctest): the parent's CPU time of om_stress -d1 -l5 with N consumers on
// unwired ports, per worker and second, against a bound measured in the same
// run: the parent's necessary calls done in a plain loop (per tick one read
// and one write of /dev/cpuactive, per report N + 2 syslog records).
// Target: at most twice the bound at every N.
//
//   build/default/sim/boardsim --no-view --install build/default/stage --ro $PWD/build/default
//     --set "memory 16m 16m" -- $PWD/build/default/stress/editions/om_stress_bench [SECONDS]
#include <fcntl.h>
#include <signal.h>
#include <syslog.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "board_client.h"

using namespace boardclient;

namespace {

// CPU time of a process in seconds (first field of its schedstat).
double cpu_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  unsigned long long ns = 0;
  in >> ns;
  return static_cast<double>(ns) / 1e9;
}

double thread_cpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Seconds of CPU for one tick's LED read and write, and for one record.
// The LED calls are paced as the tick paces them (a device served by another
// process costs far more cold than in a tight loop); the sleeps cost no CPU.
void bound_costs(double& tick, double& record) {
  int fd = open("/dev/cpuactive", O_RDWR);
  int n = 200;
  double spent = 0;
  for (int i = 0; i < n; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const double t0 = thread_cpu();
    char b = 0;
    if (read(fd, &b, 1) != 1) b = 0;
    b = b == 0 ? 1 : 0;
    (void)!write(fd, &b, 1);
    spent += thread_cpu() - t0;
  }
  tick = spent / n;
  n = 2000;
  double t0 = 0;
  close(fd);
  openlog("bench ", 0, LOG_USER);
  t0 = thread_cpu();
  for (int i = 0; i < n; ++i)
    syslog(LOG_INFO, "%s", "<LI> 4 sp4 consume read 0 verify 0 errors 0,0,0 hist 0,0 0,0 0,0 0,0 0,0\n");
  record = (thread_cpu() - t0) / n;
  closelog();
}

}  // namespace

int main(int argc, char** argv) {
  const int window = argc > 1 ? atoi(argv[1]) : 60;
  const char* ports[] = {"1", "2", "4", "8"};
  printf("%4s %14s %14s %8s\n", "N", "parent us/w/s", "bound us/w/s", "ratio");
  for (int n : {4, 16, 40}) {
    std::vector<std::string> args = {"./om_stress", "-d1", "-l5"};
    for (int i = 0; i < n; ++i) args.push_back(std::string("-C") + ports[i % 4]);
    Program p;
    if (!program_start(p, args, Console::terminal)) {
      fprintf(stderr, "cannot start om_stress\n");
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(3 + n / 10));  // start-up: 50 ms per -C
    const double c0 = cpu_of(p.pid);
    std::this_thread::sleep_for(std::chrono::seconds(window));
    const double c1 = cpu_of(p.pid);
    kill(p.pid, SIGTERM);
    program_wait(p);
    double tick = 0, record = 0;
    bound_costs(tick, record);
    const double parent = (c1 - c0) / window / n * 1e6;
    const double bound = (tick + (n + 2) / 5.0 * record) / n * 1e6;
    printf("%4d %14.2f %14.2f %8.2f %s\n", n, parent, bound, parent / bound,
           parent <= 2 * bound ? "ok" : "OVER");
    fflush(stdout);
  }
  return 0;
}
