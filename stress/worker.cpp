// Worker life cycle, the parent's worker table, reaping and killing.
#include "worker.h"

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

// The parent's own children: filled by forked_add, emptied by forked_clear, and emptied again in
// each child.
ForkedWorker forked_workers[kMaxWorkers];
int forked_count = 0;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Page locking is turned off in sanitizer builds.
constexpr bool kLockPages = false;  // the sanitizers' shadow memory cannot be locked
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kLockPages = false;
#else
constexpr bool kLockPages = true;
#endif
#else
constexpr bool kLockPages = true;
#endif

void sleep_for_ms(int ms) {
  // The milliseconds are split into seconds and nanoseconds: 1500 becomes {1, 500000000}.
  timespec t{ms / 1000, (ms % 1000) * 1000000L};
  // After an interruption the remaining time left in t is slept.
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

// Child side of a start: everything the worker needs before its own set-up.
void child_setup(pid_t parent, int first_record, int record_count) {
  forked_clear();  // the parent's children are not this process's
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // The getppid check below covers a parent that died before this request took effect.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(2);  // the parent died before the line above
  if (kLockPages) mlockall(MCL_CURRENT);  // a refusal only costs timing
  pid_t self = getpid();
  // word_swap_if replaces only 0, so parent and child may both write the same pid in either order,
  // and any value other than 0 already in the record is kept.
  for (int r = first_record; r < first_record + record_count; ++r)
    word_swap_if(counters[r].pid, 0, self);
  // The child's worker_index is its last record: first 3 with count 2 gives 4.
  worker_index = first_record + record_count - 1;
}

}  // namespace

bool forked_add(pid_t pid, int first_record, int record_count) {
  if (forked_count >= kMaxWorkers || pid <= 0) return false;
  forked_workers[forked_count++] = ForkedWorker{pid, first_record, record_count, false};
  return true;
}

void forked_clear() { forked_count = 0; }

int worker_begin(int pid_in, int type_letter, int record_count, int* first_record, int second_letter,
                 int port) {
  *first_record = 0;
  // Records count from 1, and worker_index is the last one claimed; a claim that would go past
  // kMaxWorkers takes nothing.
  if (record_count < 1 || worker_index + record_count > kMaxWorkers) return -1;
  int first = worker_index + 1;
  for (int r = first; r < first + record_count; ++r) {
    word_store(counters[r].type_letter, type_letter);
    if (port != 0) word_store(counters[r].port, port);
  }
  // Only the record after the first gets second_letter.
  if (second_letter >= 0 && record_count > 1) word_store(counters[first + 1].type_letter, second_letter);
  worker_index += record_count;
  *first_record = first;
  // The records stay claimed even when no process starts.
  if (pid_in != 0) return pid_in;

  pid_t parent = getpid();
  // Flushing first keeps stdio buffers from being inherited and written by both processes.
  fflush(nullptr);  // nothing buffered may be written twice
  pid_t pid = fork();
  if (pid < 0) {
    fprintf(stderr, "stress: fork: %s\n", strerror(errno));
    // The claim is not undone: worker_index stays advanced, and the records read WORKER_REAPED.
    for (int r = first; r < first + record_count; ++r) word_store(counters[r].pid, WORKER_REAPED);
    return -1;
  }
  if (pid == 0) {
    child_setup(parent, first, record_count);
    return 0;
  }
  for (int r = first; r < first + record_count; ++r) word_swap_if(counters[r].pid, 0, pid);
  forked_add(pid, first, record_count);
  return pid;
}

bool worker_running(int record) { return word_load(counters[record].pid) != WORKER_STOP; }

bool worker_paused(int record, int pause_ms) {
  // Any value other than PAUSE_RUN counts as a pause; PAUSE_ACK is written again on every paused
  // pass.
  if (word_load(counters[record].pause) == PAUSE_RUN) return false;
  word_store(counters[record].pause, PAUSE_ACK);
  sleep_for_ms(pause_ms);
  return true;
}

void worker_done(int record) {
  word_store(counters[record].pid, WORKER_DONE);
  sleep_for_ms(5);
}

void worker_exit() { _exit(2); }

int reap_result(pid_t waited, int wait_errno) {
  // A failed wait yields -1 only for ECHILD; EINTR and other errors count 0.
  if (waited < 0) return wait_errno == ECHILD ? -1 : 0;
  for (int i = 0; i < forked_count; ++i) {
    ForkedWorker& w = forked_workers[i];
    // The reaped flag ensures each pid is counted once.
    if (w.pid != waited || w.reaped) continue;
    w.reaped = true;
    for (int r = w.first_record; r < w.first_record + w.record_count; ++r)
      word_store(counters[r].pid, WORKER_REAPED);
    return 1;
  }
  return 0;
}

int reap_wait() {
  pid_t waited = wait(nullptr);
  return reap_result(waited, waited < 0 ? errno : 0);
}

int workers_remaining() {
  int n = 0;
  for (int i = 0; i < forked_count; ++i)
    if (!forked_workers[i].reaped) ++n;
  return n;
}

int kill_list(std::span<pid_t> out) {
  std::size_t n = 0;
  // The list stops when out is full.
  for (int i = 0; i < forked_count && n < out.size(); ++i)
    if (!forked_workers[i].reaped && forked_workers[i].pid > 0) out[n++] = forked_workers[i].pid;
  return static_cast<int>(n);
}

void kill_workers(int sig) {
  pid_t pids[kMaxWorkers];
  int n = kill_list(pids);
  for (int i = 0; i < n; ++i) kill(pids[i], sig);
}

void install_signal_handlers(void (*handler)(int)) {
  struct sigaction action{};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  for (int sig : {SIGUSR1, SIGUSR2, SIGALRM, SIGQUIT, SIGTERM, SIGTSTP}) sigaction(sig, &action, nullptr);
}

int first_mac_address(std::uint8_t* out6) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return -1;
  char buffer[1024];
  ifconf conf{};
  conf.ifc_len = sizeof buffer;
  conf.ifc_buf = buffer;
  int result = -1;
  if (ioctl(fd, SIOCGIFCONF, &conf) == 0) {
    // The entry count assumes that the kernel returned fixed-size ifreq entries.
    int count = conf.ifc_len / static_cast<int>(sizeof(ifreq));
    for (int i = 0; i < count && result != 0; ++i) {
      ifreq req{};
      memcpy(req.ifr_name, conf.ifc_req[i].ifr_name, IFNAMSIZ);
      // Interfaces whose flags cannot be read, and loopback ones, are skipped; the loop ends at
      // the first address found.
      if (ioctl(fd, SIOCGIFFLAGS, &req) != 0 || (req.ifr_flags & IFF_LOOPBACK) != 0) continue;
      if (ioctl(fd, SIOCGIFHWADDR, &req) != 0) continue;
      memcpy(out6, req.ifr_hwaddr.sa_data, 6);
      result = 0;
    }
  }
  close(fd);
  return result;
}

void mac_hex_fill() {
  std::uint8_t mac[6] = {};
  first_mac_address(mac);
  // mac stays all zeros when no address is found. Each snprintf writes two hex digits and a
  // terminator, and the last terminator lands at offset 12.
  for (int i = 0; i < 6; ++i) snprintf(mac_hex + 2 * i, 3, "%2.2x", mac[i]);
}
