#include "om/os.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

pollfd stdin_poll_record{0, POLLIN | POLLPRI, 0};

// The system's own message: the error text is both prefix and perror's text.
void report_errno(int error) { perror(strerror(error)); }

timespec ostime_to_timespec(OsTime t) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>((t & 0x7fffff00u) >> 8);
  ts.tv_nsec = static_cast<long>(t & 0xffu) * 3'906'250L;
  return ts;
}

int modem_bits(int fd) {
  int bits = 0;
  if (ioctl(fd, TIOCMGET, &bits) != 0) return 0;
  return bits;
}

}  // namespace

int os_open(const char* path, std::uint32_t mode, int* fd) {
  *fd = open(path, O_RDWR, static_cast<mode_t>(mode));
  return *fd < 0 ? errno : 0;
}

int os_open_create(const char* path, std::uint32_t mode, int* fd) {
  *fd = open(path, O_RDWR | O_CREAT, static_cast<mode_t>(mode));
  if (*fd < 0) {
    int error = errno;
    report_errno(error);
    return error;
  }
  return 0;
}

int os_create(const char* path, std::uint32_t, int* fd, std::uint32_t, std::uint32_t size) {
  *fd = creat(path, 0600);
  if (*fd < 0) {
    int error = errno;
    report_errno(error);
    return error;
  }
  if (truncate(path, static_cast<off_t>(size)) != 0) {
    // The caller gets no descriptor with an error, so it must not stay open.
    int error = errno;
    close(*fd);
    *fd = -1;
    report_errno(error);
    return error;
  }
  return 0;
}

int os_close(int fd) { return close(fd); }
int os_close_dup(int fd) { return os_close(fd); }

int os_read(int fd, void* buffer, std::uint32_t* count) {
  errno = 0;
  ssize_t n = read(fd, buffer, *count);
  *count = static_cast<std::uint32_t>(n);
  return n < 0 ? errno : 0;
}

int os_write(int fd, const void* buffer, std::uint32_t count) {
  // A short write (a full non-blocking pipe or port, a full file system, a
  // signal after part of the block went out) is not a success: go on with the
  // rest until it is all written or the write fails. A signal before anything
  // of a write went out still ends it with EINTR, so an alarm can cut a
  // blocked port short.
  const auto* rest = static_cast<const unsigned char*>(buffer);
  std::uint32_t left = count;
  do {  // an empty block still goes to write(), which checks the descriptor
    const ssize_t n = write(fd, rest, left);
    if (n < 0 || (n == 0 && left > 0)) {
      // write() gives 0 for a non-empty block only when nothing can take it.
      const int error = n < 0 ? errno : EIO;
      report_errno(error);
      return error;
    }
    rest += n;
    left -= static_cast<std::uint32_t>(n);
  } while (left > 0);
  return 0;
}

int os_seek(int fd, std::int32_t offset) {
  lseek(fd, offset, SEEK_SET);
  return errno;
}

int os_delete(const char* path) { return remove(path); }

int os_gs_size(int fd, std::int32_t* size) {
  struct stat st {};
  if (fstat(fd, &st) == 0) *size = static_cast<std::int32_t>(st.st_size);
  return errno;
}

int os_gs_ready(int fd, std::uint32_t* count) {
  int n = 0;
  if (ioctl(fd, FIONREAD, &n) != 0) return errno;
  *count = static_cast<std::uint32_t>(n);
  return 0;
}

void os_exit(int status) { exit(status & 255); }

int os_wait(int pid, int* status) {
  *status = 0;
  if (pid == -1) return 0;
  int raw = 0;
  pid_t r;
  do {
    r = waitpid(pid, &raw, 0);
  } while (r < 0 && errno == EINTR);
  if (r == pid && WIFEXITED(raw)) *status = WEXITSTATUS(raw);
  return 0;
}

int os_readln(const char*, char* buffer, std::uint32_t count) {
  fgets(buffer, static_cast<int>(count), stdin);
  return errno;
}

int os_writeln(const char*, const char* text) {
  fputs(text, stdout);
  return errno;
}

int copy_name16(char* field16, const char* source) {
  strncpy(field16, source, 15);
  field16[15] = '\0';
  return 0;
}

int os_sleep(const OsTime* t) {
  timespec ts = ostime_to_timespec(*t);
  return nanosleep(&ts, nullptr);
}

int sleep_ticks(OsTime t) {
  OsTime copy = t;
  return os_sleep(&copy);
}

int sleep_ms(std::uint32_t ms) {
  if (ms == 0) {
    pause();
    return 0;
  }
  // nanosleep refuses a nanosecond field of a second or more (EINVAL, at
  // once): whole seconds go into their own field.
  timespec ts{static_cast<time_t>(ms / 1000u), static_cast<long>(ms % 1000u) * 1'000'000L};
  timespec rest{};
  if (nanosleep(&ts, &rest) != 0 && errno == EINTR) nanosleep(&rest, nullptr);
  return 0;
}

int os_alarm_set(std::uint32_t* alarm_id, std::uint32_t, OsTime period) {
  itimerval value{};
  getitimer(ITIMER_REAL, &value);
  std::uint32_t ticks = period & 0x7fffffffu;
  value.it_value.tv_sec = static_cast<time_t>(ticks >> 8);
  value.it_value.tv_usec = static_cast<suseconds_t>((ticks & 0xffu) * 1'000'000u / 256u);
  value.it_interval = value.it_value;
  setitimer(ITIMER_REAL, &value, nullptr);
  *alarm_id = SIGALRM;
  return 0;
}

int os_alarm_delete(std::uint32_t) {
  alarm(0);
  return 0;
}

unsigned os_alarm_seconds(std::uint32_t, unsigned seconds) { return alarm(seconds); }
unsigned os_alarm_clear(std::uint32_t) { return alarm(0); }

int os_intercept(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the alarm must cut a blocked call short
  return sigaction(SIGALRM, &action, nullptr);
}

void alarm_handler(int signal_number) {
  if (signal_number == SIGHUP || signal_number == SIGALRM) return;
  _exit(signal_number & 255);
}

int os_get_time(std::uint32_t, std::uint32_t* time, std::uint32_t* date, std::uint16_t* day,
                std::uint32_t* tick) {
  // Real time, not processor time: a caller that waits for keys between two
  // readings must see the time pass. The tick word holds the ticks per
  // second (256) above the current 1/256 s.
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return errno;
  *time = static_cast<std::uint32_t>(now.tv_sec);
  *date = 0;
  *day = 0;
  *tick = (256u << 16) | static_cast<std::uint32_t>(now.tv_nsec / 3906250);
  return 0;
}

void os_get_tm(struct tm* out) {
  time_t now = time(nullptr);
  *out = *localtime(&now);
}

int os_set_tm(struct tm* in) {
  timespec ts{mktime(in), 0};
  return clock_settime(CLOCK_REALTIME, &ts);
}

int stdin_poll(int ms) { return poll(&stdin_poll_record, 1, ms); }

int os_mem_request(std::uint32_t size, std::uintptr_t* address, std::uint32_t) {
  void* block = mmap(reinterpret_cast<void*>(*address), size, PROT_READ | PROT_WRITE,
                     MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) {
    int error = errno;
    report_errno(error);
    return error;
  }
  *address = reinterpret_cast<std::uintptr_t>(block);
  return 0;
}

int os_mem_return(std::uint32_t size, std::uintptr_t address) {
  return munmap(reinterpret_cast<void*>(address), size);
}

void os_mem_info(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                 std::uint32_t* total, std::uint32_t* free_bytes) {
  // In 64 bits: pages times page size overflows a 32-bit long from 2 GiB on.
  auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  *total = static_cast<std::uint32_t>(static_cast<std::uint64_t>(sysconf(_SC_PHYS_PAGES)) * page);
  *free_bytes = static_cast<std::uint32_t>(static_cast<std::uint64_t>(sysconf(_SC_AVPHYS_PAGES)) * page);
}

int port_set_rts(int fd, int on) {
  // Without the current bits a write-back would drop DTR and the rest.
  int bits = 0;
  if (ioctl(fd, TIOCMGET, &bits) != 0) return errno;
  if (on)
    bits |= TIOCM_RTS;
  else
    bits &= ~TIOCM_RTS;
  return ioctl(fd, TIOCMSET, &bits) != 0 ? errno : 0;
}

int os_rts_on(int fd) {
  port_set_rts(fd, 1);
  return 0;
}

int os_rts_off(int fd) {
  port_set_rts(fd, 0);
  return 0;
}

int port_get_cts(int fd) { return (modem_bits(fd) & TIOCM_CTS) ? 1 : 0; }
int port_get_dcd(int fd) { return (modem_bits(fd) & TIOCM_CAR) ? 1 : 0; }
int port_get_dsr(int fd) { return (modem_bits(fd) & TIOCM_DSR) ? 1 : 0; }

int getstat(int, int, void*) { return 0; }
int setstat(int, int, void*) { return 0; }
int _os_gs_popt(int, void*, std::uint32_t) { return 0; }
int _os_ss_popt(int, void*, std::uint32_t) { return 0; }
int os_intercept_return() { return 0; }
int os_noop_a() { return 0; }
int os_noop_b(std::uint8_t) { return 0; }
int os_noop_c(std::uint32_t) { return 0; }
int os_noop_d(std::uint32_t) { return 0; }
int os_noop_e(std::uint32_t) { return 0; }
int os_noop_f(std::uint32_t) { return 0; }
int os_noop_g(std::uint32_t) { return 0; }
int os_noop_h(std::uint32_t) { return 0; }
int os_noop_i(std::uint32_t) { return 0; }
int os_noop_k(std::uint32_t, std::uint32_t) { return 0; }
int os_noop_j(std::uint32_t, std::uint32_t, std::uint32_t) { return 0; }
int os_noop_m(std::uint32_t, std::uint32_t, std::uint32_t) { return 0; }
int os_noop_n(std::uint32_t, std::uint32_t, std::uint32_t) { return 0; }
