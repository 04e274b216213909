// LD_PRELOAD library that runs inside every program on the simulated board.
//
// It defines ioctl. The requests that a pty or a plain file cannot carry
// (modem lines, the synchronous driver's mode block, spidev, the datakey's
// request 6, the RTC's read, the TOD device's requests) are offered to the board over the socket named by
// BOARDSIM_DEVSOCK; the board serves them for its emulated nodes and answers
// "pass through" for every other descriptor. Everything else, and everything
// when the board cannot be reached, goes to the real ioctl untouched.
//
// It also reports the board's physical memory (sysconf's page counts,
// get_phys_pages, get_avphys_pages and sysinfo's RAM fields) from the
// board's memory facts, so that a program sizes itself by the controller it
// runs on rather than by the machine under the board.
//
// The library lives inside the suite's programs (some of them fork many
// workers) and inside BusyBox, and the same source is built for the host and
// for powerpc. So it keeps to the C library: no C++ runtime, no allocation,
// errno left as a real call would leave it, one connection per process.
#include "devreq_wire.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/rtc.h>
#include <linux/spi/spidev.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>

namespace wire = devreq::wire;

namespace {

// How a request's argument travels.
enum Form : uint8_t {
  kIntIn,     // int* in (modem bits)
  kIntOut,    // int* out (modem bits)
  kBlock4,    // pointer to a 4-byte block in
  kU8In,      // __u8* in
  kU8Out,     // __u8* out
  kU32In,     // __u32* in
  kU32Out,    // __u32* out
  kSpiMsg,    // one struct spi_ioc_transfer
  kValue,     // the argument itself, by value
  kRtcTime,   // struct rtc_time* out
};

struct Entry {
  uint32_t local;    // the code as this build's kernel headers number it
  uint32_t code;     // the wire code
  Form form;
  const char* path;  // only for descriptors of this path; nullptr = any
};

constexpr uint32_t kSyncModeIoctl = 0x40047300;

constexpr Entry kTable[] = {
    {TIOCMGET, wire::kTiocmget, kIntOut, nullptr},
    {TIOCMSET, wire::kTiocmset, kIntIn, nullptr},
    {TIOCMBIS, wire::kTiocmbis, kIntIn, nullptr},
    {TIOCMBIC, wire::kTiocmbic, kIntIn, nullptr},
    {kSyncModeIoctl, wire::kSyncMode, kBlock4, nullptr},
    {wire::kSyncModeZero, wire::kSyncModeZero, kBlock4, nullptr},
    {SPI_IOC_WR_MODE, wire::kSpiWrMode, kU8In, nullptr},
    {SPI_IOC_RD_MODE, wire::kSpiRdMode, kU8Out, nullptr},
    {SPI_IOC_WR_BITS_PER_WORD, wire::kSpiWrBits, kU8In, nullptr},
    {SPI_IOC_RD_BITS_PER_WORD, wire::kSpiRdBits, kU8Out, nullptr},
    {SPI_IOC_WR_MAX_SPEED_HZ, wire::kSpiWrSpeed, kU32In, nullptr},
    {SPI_IOC_RD_MAX_SPEED_HZ, wire::kSpiRdSpeed, kU32Out, nullptr},
    {uint32_t(SPI_IOC_MESSAGE(1)), wire::kSpiMessage1, kSpiMsg, nullptr},
    // The datakey driver's request number is small enough to collide with
    // other drivers' requests: only /dev/datakey's is ever offered.
    {wire::kDatakeyPrepare, wire::kDatakeyPrepare, kValue, wire::kDatakeyPath},
    {RTC_RD_TIME, wire::kRtcRead, kRtcTime, wire::kRtcPath},
    // The TOD device's requests are literal numbers in the programs on every
    // architecture, so they are their own wire codes.
    {wire::kTodSetSource, wire::kTodSetSource, kValue, wire::kTodPath},
    {wire::kTodGetSource, wire::kTodGetSource, kValue, wire::kTodPath},
    {wire::kTodGetFrequency, wire::kTodGetFrequency, kValue, wire::kTodPath},
    {wire::kTodRequestTick, wire::kTodRequestTick, kValue, wire::kTodPath},
    {wire::kTodCancelTick, wire::kTodCancelTick, kValue, wire::kTodPath},
    {wire::kTodRequestChange, wire::kTodRequestChange, kValue, wire::kTodPath},
    {wire::kTodCancelChange, wire::kTodCancelChange, kValue, wire::kTodPath},
};

#if defined(__powerpc__) && !defined(__powerpc64__)
// On the controller's architecture the wire numbering is the native one.
constexpr bool native_is_wire() {
  for (const Entry& e : kTable)
    if (e.local != e.code) return false;
  return true;
}
static_assert(native_is_wire());
#endif

static_assert(sizeof(spi_ioc_transfer) == 32);
static_assert(sizeof(rtc_time) == 9 * sizeof(int));

using IoctlFn = int (*)(int, unsigned long, ...);

IoctlFn g_real;  // resolved in the constructor (or on first use)

pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
// Everything below is guarded by g_lock.
int g_inside_qemu = -1;  // -1 not yet known
int g_sock = -1;
pid_t g_sock_pid;        // the process that opened g_sock
dev_t g_sock_dev;        // identity of g_sock, in case the program reused the number
ino_t g_sock_ino;
uint8_t g_frame[4 + wire::kMaxBody];

IoctlFn real_ioctl() {
  IoctlFn f = __atomic_load_n(&g_real, __ATOMIC_ACQUIRE);
  if (!f) {
    f = reinterpret_cast<IoctlFn>(dlsym(RTLD_NEXT, "ioctl"));
    __atomic_store_n(&g_real, f, __ATOMIC_RELEASE);
  }
  return f;
}

int pass(int fd, unsigned long request, void* arg) {
  IoctlFn f = real_ioctl();
  if (f) return f(fd, request, arg);
  return int(syscall(SYS_ioctl, fd, request, arg));
}

// qemu-user, a host program, loads the host copy of this library through
// the same LD_PRELOAD; its own ioctls are the emulator's business.
bool inside_qemu() {
  if (g_inside_qemu < 0) {
    char exe[512];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    g_inside_qemu = 0;
    if (n > 0) {
      exe[n] = '\0';
      const char* base = strrchr(exe, '/');
      base = base ? base + 1 : exe;
      g_inside_qemu = strncmp(base, "qemu-", 5) == 0 ? 1 : 0;
    }
  }
  return g_inside_qemu == 1;
}

void drop_connection() {
  if (g_sock < 0) return;
  // Close only what is still ours: the program may have put a descriptor of
  // its own on that number.
  struct stat st;
  if (fstat(g_sock, &st) == 0 && st.st_dev == g_sock_dev && st.st_ino == g_sock_ino) close(g_sock);
  g_sock = -1;
}

bool connection_ok() {
  if (g_sock < 0) return false;
  if (g_sock_pid != getpid()) return false;  // inherited over fork: the parent's
  struct stat st;
  return fstat(g_sock, &st) == 0 && st.st_dev == g_sock_dev && st.st_ino == g_sock_ino;
}

bool connect_board() {
  if (connection_ok()) return true;
  drop_connection();
  const char* path = getenv("BOARDSIM_DEVSOCK");
  if (!path || !*path) return false;
  sockaddr_un addr;
  memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  size_t len = strlen(path);
  if (len >= sizeof addr.sun_path) return false;
  memcpy(addr.sun_path, path, len + 1);

  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return false;
  }
  // Keep out of the way of the low descriptor numbers the program uses.
  int high = fcntl(fd, F_DUPFD_CLOEXEC, 512);
  if (high >= 0) {
    close(fd);
    fd = high;
  }
  // A board that stops answering must not hang the program for ever.
  timeval tv{60, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close(fd);
    return false;
  }
  g_sock = fd;
  g_sock_pid = getpid();
  g_sock_dev = st.st_dev;
  g_sock_ino = st.st_ino;
  return true;
}

bool send_all(const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t w = send(g_sock, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

bool recv_all(uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t r = recv(g_sock, p, n, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
  }
  return true;
}

struct Outcome {
  int result;
  int err;
};

// Builds the argument of the request in wire form at p; returns its length,
// or -1 when it cannot be read (the request then passes through, and the
// real driver reports the fault).
long put_argument(const Entry& e, unsigned long raw, uint8_t* p) {
  void* arg = reinterpret_cast<void*>(raw);
  switch (e.form) {
    case kIntOut:
    case kU8Out:
    case kU32Out:
    case kRtcTime:
      return arg ? 0 : -1;
    case kIntIn: {
      if (!arg) return -1;
      int v;
      memcpy(&v, arg, sizeof v);
      wire::put_u32(p, uint32_t(v));
      return 4;
    }
    case kBlock4:
      if (!arg) return -1;
      memcpy(p, arg, 4);
      return 4;
    case kU8In:
      if (!arg) return -1;
      memcpy(p, arg, 1);
      return 1;
    case kU32In: {
      if (!arg) return -1;
      uint32_t v;
      memcpy(&v, arg, sizeof v);
      wire::put_u32(p, v);
      return 4;
    }
    case kValue:
      wire::put_u64(p, uint64_t(raw));
      return 8;
    case kSpiMsg: {
      if (!arg) return -1;
      spi_ioc_transfer t;
      memcpy(&t, arg, sizeof t);
      if (t.tx_buf > UINTPTR_MAX || t.rx_buf > UINTPTR_MAX) return -1;
      wire::put_u32(p, t.speed_hz);
      wire::put_u8(p + 4, t.bits_per_word);
      wire::put_u8(p + 5, t.cs_change);
      wire::put_u16(p + 6, t.delay_usecs);
      wire::put_u32(p + 8, t.len);
      if (t.len > wire::kMaxSpiLen) return long(wire::kSpiHeaderLen);  // the board refuses it
      uint8_t* tx = p + wire::kSpiHeaderLen;
      if (t.tx_buf)
        memcpy(tx, reinterpret_cast<const void*>(uintptr_t(t.tx_buf)), t.len);
      else
        memset(tx, 0, t.len);
      return long(wire::kSpiHeaderLen + t.len);
    }
  }
  return -1;
}

// Stores the reply's out-argument into the program's record; false when it
// does not have the form the request needs.
bool take_out(const Entry& e, unsigned long raw, const uint8_t* out, uint32_t n) {
  void* arg = reinterpret_cast<void*>(raw);
  switch (e.form) {
    case kIntOut: {
      if (n != 4) return false;
      int v = int(wire::get_u32(out));
      memcpy(arg, &v, sizeof v);
      return true;
    }
    case kU8Out:
      if (n != 1) return false;
      memcpy(arg, out, 1);
      return true;
    case kU32Out: {
      if (n != 4) return false;
      uint32_t v = wire::get_u32(out);
      memcpy(arg, &v, sizeof v);
      return true;
    }
    case kRtcTime: {
      if (n != 36) return false;
      rtc_time t;
      int* fields[] = {&t.tm_sec, &t.tm_min,  &t.tm_hour, &t.tm_mday, &t.tm_mon,
                       &t.tm_year, &t.tm_wday, &t.tm_yday, &t.tm_isdst};
      for (int i = 0; i < 9; ++i) *fields[i] = int(int32_t(wire::get_u32(out + 4 * i)));
      memcpy(arg, &t, sizeof t);
      return true;
    }
    case kSpiMsg: {
      spi_ioc_transfer t;
      memcpy(&t, arg, sizeof t);
      if (n != t.len) return false;
      if (t.rx_buf) memcpy(reinterpret_cast<void*>(uintptr_t(t.rx_buf)), out, n);
      return true;
    }
    default:
      return n == 0;
  }
}

// One exchange with the board, under g_lock. False: pass the request through.
bool exchange(int fd, const Entry& e, unsigned long raw, Outcome& o) {
  if (inside_qemu()) return false;

  char path[wire::kMaxPath + 1];
  char link[40];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t plen = readlink(link, path, sizeof path - 1);
  if (plen <= 0 || size_t(plen) > wire::kMaxPath) return false;
  path[plen] = '\0';
  if (e.path && strcmp(path, e.path) != 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0) return false;

  if (!connect_board()) return false;

  uint8_t* b = g_frame + 4;
  wire::put_u8(b, wire::kVersion);
  wire::put_u32(b + 1, uint32_t(getpid()));
  wire::put_u32(b + 5, e.code);
  wire::put_u64(b + 9, uint64_t(st.st_rdev));
  wire::put_u16(b + 17, uint16_t(plen));
  memcpy(b + 19, path, size_t(plen));
  uint8_t* arg_len = b + 19 + plen;
  long n = put_argument(e, raw, arg_len + 4);
  if (n < 0) return false;
  wire::put_u32(arg_len, uint32_t(n));
  const uint32_t body = uint32_t(19 + plen + 4 + n);
  wire::put_u32(g_frame, body);

  if (!send_all(g_frame, 4 + body) || !recv_all(g_frame, 4)) {
    drop_connection();
    return false;
  }
  const uint32_t rlen = wire::get_u32(g_frame);
  if (rlen < 13 || rlen > wire::kMaxBody || !recv_all(g_frame + 4, rlen)) {
    drop_connection();
    return false;
  }
  const uint8_t* r = g_frame + 4;
  if (r[0] != 0) return false;  // not an emulated node
  const uint32_t out_len = wire::get_u32(r + 9);
  if (out_len != rlen - 13) {
    drop_connection();
    return false;
  }
  o.result = int(int32_t(wire::get_u32(r + 1)));
  o.err = 0;
  if (o.result < 0) {
    o.result = -1;
    o.err = wire::err_from_wire(wire::get_u32(r + 5));
  } else if (!take_out(e, raw, r + 13, out_len)) {
    o.result = -1;
    o.err = EIO;
  }
  return true;
}

// ---- the board's memory ----------------------------------------------------------

// The board's total and free memory in bytes; false when the board gives none
// (or this is qemu itself, whose own queries are the machine's business).
bool memory_facts(unsigned long long& total, unsigned long long& free_bytes) {
  pthread_mutex_lock(&g_lock);
  const bool qemu = inside_qemu();
  pthread_mutex_unlock(&g_lock);
  if (qemu) return false;
  const int saved = errno;
  int fd = open(wire::kMemoryFacts, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    errno = saved;
    return false;
  }
  char text[64];
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  errno = saved;
  if (n <= 0) return false;
  text[n] = '\0';
  unsigned long long v[2] = {0, 0};
  const char* p = text;
  for (unsigned long long& x : v) {
    while (*p == ' ') ++p;
    if (*p < '0' || *p > '9') return false;
    while (*p >= '0' && *p <= '9') x = x * 10 + unsigned(*p++ - '0');
  }
  total = v[0];
  free_bytes = v[1];
  return true;
}

long page_size() {
  using SysconfFn = long (*)(int);
  static SysconfFn real_sysconf;
  SysconfFn f = __atomic_load_n(&real_sysconf, __ATOMIC_ACQUIRE);
  if (!f) {
    f = reinterpret_cast<SysconfFn>(dlsym(RTLD_NEXT, "sysconf"));
    __atomic_store_n(&real_sysconf, f, __ATOMIC_RELEASE);
  }
  long page = f ? f(_SC_PAGESIZE) : 4096;
  return page > 0 ? page : 4096;
}

template <typename Fn>
Fn next_symbol(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

void lock_for_fork() { pthread_mutex_lock(&g_lock); }
void unlock_after_fork() { pthread_mutex_unlock(&g_lock); }

__attribute__((constructor)) void preload_init() {
  real_ioctl();
  // A fork while another thread talks to the board must not leave the
  // child with a held lock; the child reconnects on its first request.
  pthread_atfork(lock_for_fork, unlock_after_fork, unlock_after_fork);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int ioctl(int fd, unsigned long request, ...) noexcept {
  va_list ap;
  va_start(ap, request);
  void* arg = va_arg(ap, void*);
  va_end(ap);

  // The kernel takes the request number as 32 bits; so do we.
  const uint32_t code = uint32_t(request);
  const Entry* e = nullptr;
  for (const Entry& t : kTable)
    if (t.local == code) e = &t;
  if (!e) return pass(fd, request, arg);

  const int saved = errno;
  Outcome o{};
  pthread_mutex_lock(&g_lock);
  const bool served = exchange(fd, *e, reinterpret_cast<unsigned long>(arg), o);
  pthread_mutex_unlock(&g_lock);
  if (!served) {
    errno = saved;
    return pass(fd, request, arg);
  }
  errno = o.result < 0 ? o.err : saved;
  return o.result;
}

extern "C" __attribute__((visibility("default"))) long sysconf(int name) noexcept {
  unsigned long long total, free_bytes;
  if ((name == _SC_PHYS_PAGES || name == _SC_AVPHYS_PAGES) && memory_facts(total, free_bytes))
    return long((name == _SC_PHYS_PAGES ? total : free_bytes) / (unsigned long long)page_size());
  auto real = next_symbol<long (*)(int)>("sysconf");
  if (real) return real(name);
  errno = EINVAL;
  return -1;
}

extern "C" __attribute__((visibility("default"))) long get_phys_pages() noexcept {
  return sysconf(_SC_PHYS_PAGES);
}

extern "C" __attribute__((visibility("default"))) long get_avphys_pages() noexcept {
  return sysconf(_SC_AVPHYS_PAGES);
}

extern "C" __attribute__((visibility("default"))) int sysinfo(struct sysinfo* info) noexcept {
  auto real = next_symbol<int (*)(struct sysinfo*)>("sysinfo");
  int r = real ? real(info) : int(syscall(SYS_sysinfo, info));
  unsigned long long total, free_bytes;
  if (r != 0 || !memory_facts(total, free_bytes)) return r;
  // The kernel counts in mem_unit bytes; a 32-bit field holds the board's
  // figures in pages when bytes would not fit.
  const unsigned long long kernel_unit = info->mem_unit ? info->mem_unit : 1;
  unsigned long long unit = kernel_unit;
  if (sizeof(info->totalram) < 8 && total / unit > 0xffffffffull) {
    unit = (unsigned long long)page_size();
    unsigned long* fields[] = {&info->sharedram, &info->bufferram, &info->totalswap, &info->freeswap};
    for (unsigned long* field : fields) *field = (unsigned long)(*field * kernel_unit / unit);
  }
  info->mem_unit = (unsigned)unit;
  info->totalram = (unsigned long)(total / unit);
  info->freeram = (unsigned long)(free_bytes / unit);
  info->totalhigh = 0;
  info->freehigh = 0;
  return 0;
}
