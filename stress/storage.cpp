// File-system, file-copy and DRAM workers; the CPU-active LED.
#include "storage.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "counters.h"
#include "om/dram.h"
#include "om/os.h"
#include "serial.h"
#include "worker.h"

namespace {

// Sixteen files per directory, numbered 0 to 15; each pass of the worker reads every one of them.
constexpr int kFiles = 16;
constexpr std::size_t kFileBytes = 512;

// "%04X" gives four upper-case hex digits, so 15 becomes "file-000F"; nine characters plus the
// terminator fit in the 16 bytes.
void file_name(int number, char (&name)[16]) { snprintf(name, sizeof name, "file-%04X", number); }

// 256 big-endian words of the number.
void fill_words(std::uint8_t* buf, unsigned number) {
  // Stores the high byte, then the low byte, at each even offset, so the 512 bytes hold 256 copies
  // of the word; number 0x10 gives 00 10 00 10 and so on.
  for (std::size_t i = 0; i < kFileBytes; i += 2) {
    buf[i] = static_cast<std::uint8_t>(number >> 8);
    buf[i + 1] = static_cast<std::uint8_t>(number);
  }
}

// Opens a file of the worker's directory without following a link: a link
// planted there must not make the worker (root) write through it.
int open_regular(const char* name, int flags) {
  // O_NOFOLLOW makes the open fail when the last path component is a symbolic link; mode 0700
  // applies only when O_CREAT creates the file.
  int fd = open(name, flags | O_NOFOLLOW | O_NOCTTY, 0700);
  if (fd < 0) return -1;
  struct stat st{};
  // The check runs on the descriptor that was opened, not on a second lookup by name, so a
  // directory, FIFO or device node with a matching name is refused.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

// One file of a pass: false when it is missing, not a regular 512-byte file
// or cannot be opened; *good false when a word differs.
bool check_file(const char* name, unsigned number, bool* good) {
  int fd = open_regular(name, O_RDWR);
  if (fd < 0) return false;
  struct stat st{};
  // A file of any size other than 512 counts as unusable (false), not as a bad word.
  if (fstat(fd, &st) != 0 || st.st_size != static_cast<off_t>(kFileBytes)) {
    close(fd);
    return false;
  }
  std::uint8_t got[kFileBytes] = {};
  std::size_t have = 0;
  // Partial reads are collected until the buffer is full; on an error or an early end the rest of
  // got stays zero, and the compare below then fails for any nonzero number.
  while (have < kFileBytes) {
    ssize_t n = read(fd, got + have, kFileBytes - have);
    if (n <= 0) break;
    have += static_cast<std::size_t>(n);
  }
  close(fd);
  std::uint8_t want[kFileBytes];
  fill_words(want, number);
  *good = memcmp(got, want, kFileBytes) == 0;
  return true;
}

void sleep_ms5() { sleep_us(5000); }

}  // namespace

int cpu_led_toggle() {
  // The descriptor is kept for later calls; while the open fails fd stays -1, so the next call
  // tries again.
  static int fd = -1;
  if (fd < 0) fd = open("/dev/cpuactive", O_RDWR | O_NOCTTY);  // descriptor 0 is a valid one
  if (fd < 0) return -1;
  std::uint8_t state = 0;
  // Tries a positioned read at offset 0 first and falls back to a plain read. A stored 0 gives
  // next 1, and any other byte gives 0.
  if (pread(fd, &state, 1, 0) != 1 && read(fd, &state, 1) != 1) return -1;
  std::uint8_t next = state == 0 ? 1 : 0;
  if (pwrite(fd, &next, 1, 0) != 1 && write(fd, &next, 1) != 1) return -1;
  return next;
}

int start_filesys(int pid_in, const char* dir) {
  int record = 0;
  int pid = worker_begin(pid_in, 'Y', 1, &record);
  if (pid != 0) return pid;
  WorkerCounters& r = counters[record];
  // This worker's errors are counted from 0.
  word_store(r.error1, 0);
  bool created = false;
  char made[PATH_MAX] = "";
  bool ready = true;
  // Only ENOENT leads to mkdir. created is set only when this call made the directory, so only
  // such a directory is removed at the end; EEXIST is accepted but not marked as created.
  if (chdir(dir) != 0) {
    if (errno != ENOENT)
      ready = false;
    else if (mkdir(dir, 0700) == 0)
      created = true;
    else if (errno != EEXIST)
      ready = false;
    ready = ready && chdir(dir) == 0;
    // Removed at the end by its absolute path: the worker leaves it first.
    if (ready && created && getcwd(made, sizeof made) == nullptr) made[0] = '\0';
  }
  // entered gates the unlink loop, so file names are removed only when the worker really changed
  // into dir and not in whatever directory it started in; it stays true even if a file fails
  // below.
  const bool entered = ready;
  for (int i = 0; ready && i < kFiles; ++i) {
    char name[16];
    file_name(i, name);
    int fd = open_regular(name, O_RDWR | O_CREAT);
    if (fd < 0) {
      ready = false;
      break;
    }
    struct stat st{};
    // An existing regular file of exactly 512 bytes is kept as it is and not counted; any other
    // size is truncated and refilled. An empty directory therefore gives write_count 16.
    if (fstat(fd, &st) != 0 || st.st_size != static_cast<off_t>(kFileBytes)) {
      std::uint8_t buf[kFileBytes];
      fill_words(buf, static_cast<unsigned>(i));
      if (ftruncate(fd, 0) == 0 && write(fd, buf, kFileBytes) == static_cast<ssize_t>(kFileBytes))
        word_add(r.write_count, 1);
    }
    close(fd);
  }
  // A set-up failure counts one error and stores WORKER_STOP, so the pass loop never runs and the
  // worker goes straight to cleanup and exit.
  if (!ready) {
    word_add(r.error1, 1);
    word_store(r.pid, WORKER_STOP);
  }
  while (worker_running(record)) {
    if (worker_paused(record, 50)) continue;
    DIR* d = opendir(".");
    if (d == nullptr) {
      word_add(r.error1, 1);
      continue;
    }
    // Every entry starting with "file-" is checked, not just the sixteen. The hex after the prefix
    // is the expected word: "file-0010" is compared with words of 16.
    while (dirent* e = readdir(d)) {
      if (strncmp(e->d_name, "file-", 5) != 0) continue;
      unsigned number = static_cast<unsigned>(strtoul(e->d_name + 5, nullptr, 16));
      bool good = true;
      // An unusable file counts error1 only. A readable file counts read_count, plus error1 once
      // if any word differs, so a bad file adds one error per pass.
      if (!check_file(e->d_name, number, &good)) {
        word_add(r.error1, 1);
        continue;
      }
      if (!good) word_add(r.error1, 1);
      word_add(r.read_count, 1);
    }
    closedir(d);
  }
  // Only the worker's own sixteen names are removed; stray files stay, and rmdir then fails on a
  // directory that is not empty.
  for (int i = 0; entered && i < kFiles; ++i) {
    char name[16];
    file_name(i, name);
    unlink(name);
  }
  worker_done(record);
  if (chdir("/r0") != 0) {
    // Only the removal below needs another directory, and it uses an absolute path.
  }
  // Runs only when this worker made the directory and getcwd recorded its absolute path; the
  // result of rmdir is not checked.
  if (created && made[0] != '\0') rmdir(made);
  worker_exit();
}

int start_file_copy(int pid_in, const char* file1, const char* file2, long) {
  int record = 0;
  int pid = worker_begin(pid_in, 'M', 1, &record);
  if (pid != 0) return pid;
  WorkerCounters& r = counters[record];
  std::uint8_t out[kFileBytes];
  std::uint8_t in[kFileBytes];
  memset(out, 0x55, sizeof out);
  // file1 is opened first without O_CREAT, so an existing file1 keeps its content; only a newly
  // created one gets the 512 bytes of 0x55, counted as one write. file2 is created if missing and
  // is not truncated.
  int f1 = open(file1, O_RDWR | O_NOCTTY);
  if (f1 < 0) {
    f1 = open(file1, O_RDWR | O_CREAT | O_NOCTTY, 0700);
    if (f1 >= 0 && write(f1, out, sizeof out) > 0) word_add(r.write_count, 1);
  }
  int f2 = f1 < 0 ? -1 : open(file2, O_RDWR | O_CREAT | O_NOCTTY, 0700);
  // A failed open counts one error and stores WORKER_STOP, so the loop never uses the -1
  // descriptors.
  if (f1 < 0 || f2 < 0) {
    word_add(r.error1, 1);
    word_store(r.pid, WORKER_STOP);
  }
  const int files[2] = {f1, f2};
  while (worker_running(record)) {
    if (worker_paused(record, 50)) continue;
    // fsync of each file instead of a global sync: a sync every few
    // milliseconds would flush every file system of the machine.
    for (int fd : files) {
      // Each pass rewinds, writes and fsyncs both files, then reads both back: two writes and two
      // reads per pass. Only a failed or empty transfer counts error1.
      lseek(fd, 0, SEEK_SET);
      if (write(fd, out, sizeof out) <= 0)
        word_add(r.error1, 1);
      else
        word_add(r.write_count, 1);
      fsync(fd);
    }
    for (int fd : files) {
      lseek(fd, 0, SEEK_SET);
      if (read(fd, in, sizeof in) <= 0)
        word_add(r.error1, 1);
      else
        word_add(r.read_count, 1);
    }
    sleep_ms5();
  }
  worker_done(record);
  // Each file that opened is closed and unlinked, including a file1 that existed before the worker
  // started.
  if (f1 >= 0) {
    close(f1);
    unlink(file1);
  }
  if (f2 >= 0) {
    close(f2);
    unlink(file2);
  }
  worker_exit();
}

int file_copy_from_arg(int pid_in, const char* text) {
  // The length check keeps the text within copy: 800 characters plus the terminator.
  if (text == nullptr || strlen(text) > 800) return -1;
  char copy[801];
  snprintf(copy, sizeof copy, "%s", text);
  char* save = nullptr;
  // Empty fields are skipped, so ":/r0/tst0:/r0/tst1:10" gives "/r0/tst0", "/r0/tst1" and "10";
  // "/r0/a:/r0/b" leaves n null and returns -1. A fourth field is ignored.
  const char* f1 = strtok_r(copy, ":", &save);
  const char* f2 = f1 ? strtok_r(nullptr, ":", &save) : nullptr;
  const char* n = f2 ? strtok_r(nullptr, ":", &save) : nullptr;
  // n being non-null implies that f1 and f2 are both set.
  if (n == nullptr || strlen(f1) > 299 || strlen(f2) > 299) return -1;
  return start_file_copy(pid_in, f1, f2, atol(n));
}

int start_dram(int pid_in) {
  int record = 0;
  int pid = worker_begin(pid_in, 'D', 1, &record);
  if (pid != 0) return pid;
  WorkerCounters& r = counters[record];
  while (worker_running(record)) {
    if (worker_paused(record, 50)) continue;
    std::uint32_t total = 0, free_bytes = 0;
    // Memory is sampled once per pass, and the pass's limit is derived from that sample.
    os_mem_info(0, 0, 0, 0, 0, &total, &free_bytes);
    const std::uint64_t limit = dram_stop_point(total, free_bytes);
    std::uint64_t mapped = 0;
    void* first = nullptr;
    void* last = nullptr;
    // The loop maps 64 KiB chunks while mapped is below limit, so a limit of 0 maps nothing and a
    // limit that is not a multiple of the chunk size maps one extra chunk.
    while (mapped < limit) {
      // last is only an address hint (no MAP_FIXED), so the kernel may place each chunk anywhere.
      void* chunk = mmap(last, kDramChunk, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
      if (chunk == MAP_FAILED) {
        word_add(r.error1, 1);
        break;
      }
      mapped += kDramChunk;
      // Both counters grow once per mapped chunk, before its test, so they stay equal; error1
      // counts refused mappings and chunks that dram_block_pass reports as bad.
      word_add(r.read_count, 1);
      word_add(r.write_count, 1);
      bool bad = dram_block_pass(reinterpret_cast<std::uintptr_t>(chunk), kDramChunk) != 0;
      if (bad) word_add(r.error1, 1);
      // The link is written into the chunk's first bytes only after the chunk is tested, so the
      // test covers the whole chunk; the chunks form a list stored in themselves, ended by next 0.
      auto* link = static_cast<DramLink*>(chunk);
      link->next = 0;
      link->size = 0;
      if (last != nullptr) {
        static_cast<DramLink*>(last)->next = reinterpret_cast<std::uintptr_t>(chunk);
        static_cast<DramLink*>(last)->size = kDramChunk;
      } else {
        first = chunk;
      }
      last = chunk;
      // A bad chunk is linked before the pass stops, so the unmap loop still frees it.
      if (bad) break;
    }
    sleep_ms5();
    for (void* at = first; at != nullptr;) {
      // next is read before munmap, because the link lives in the memory being unmapped.
      void* next = reinterpret_cast<void*>(static_cast<DramLink*>(at)->next);
      munmap(at, kDramChunk);
      at = next;
    }
  }
  worker_done(record);
  worker_exit();
}
