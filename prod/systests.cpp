// CPU_OS, DRAM, SRAM, DATAKEY and FLASH: the runner's system tests.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/utsname.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "om/dk_pattern.h"
#include "om/dram.h"
#include "om/os.h"
#include "om/testframe.h"
#include "prod.h"
#include "results.h"

int prod_fd = -1;

void prod_fd_close() {
  if (prod_fd >= 0) os_close(prod_fd);
  prod_fd = -1;
}

std::uint32_t flash_ref = 0;
std::uint8_t flash_ref_taken = 0;

namespace {

constexpr int kCpuOs = 0, kDram = 1, kSram = 2, kDatakey = 17, kFlash = 19;
constexpr std::int32_t kDramKeepBlocks = 54;  // 3.375 MiB left to the system
constexpr int kDatakeyAbsent = 246;           // the datakey driver: no key in the socket

template <typename... Args>
void text(const char* format, Args... args) {
  std::snprintf(msg_buf.data(), msg_buf.size(), format, args...);
}

// The file's length as stored; 0 when it cannot be read.
std::int32_t sram_file_size(int fd) {
  struct stat st{};
  if (fstat(fd, &st) != 0) return 0;
  return static_cast<std::int32_t>(st.st_size);
}

}  // namespace

int test_cpu_os() {
  prod_start(kCpuOs);
  utsname u{};
  uname(&u);
  text("CPU Type:  %s", u.machine);
  prod_info(kCpuOs);
  text("OS:  %s %s %s", u.sysname, u.release, u.version);
  prod_info(kCpuOs);
  return 0;
}

int test_dram() {
  prod_start(kDram);
  std::uint32_t total = 0, free_bytes = 0;
  os_mem_info(0, 0, 0, 0, 0, &total, &free_bytes);
  text("Total DRAM: %d", static_cast<int>(total));
  prod_info(kDram);
  text("Free DRAM:  %d", static_cast<int>(free_bytes));
  prod_info(kDram);

  const std::int32_t budget = static_cast<std::int32_t>(free_bytes >> 16) - kDramKeepBlocks;
  if (budget <= 0) {
    // Nothing would be tested: no pass for memory never written.
    text("Fail: No room in DRAM: %d bytes free", static_cast<int>(free_bytes));
    prod_fail(kDram);
    return -1;
  }
  const DramResult r = dram_run_blocks(budget, DramMemory{os_mem_request, os_mem_return});
  if (r.verdict == DramVerdict::complete) return 0;
  // A refused mapping leaves memory untested that the budget counted on.
  if (r.verdict == DramVerdict::alloc_failed) syslog(LOG_INFO, "dram_test allock fail");
  dram_result_text(r, total, msg_buf);
  prod_fail(kDram);
  return -1;
}

int test_sram() {
  constexpr const char* kDir = "/r0";
  constexpr const char* kFile = "/r0/sram.tst";
  prod_start(kSram);
  struct statfs st{};
  if (statfs(kDir, &st) != 0) {
    text("Fail: Error getting path options: %d", errno);
    prod_fail(kSram);
    return -1;
  }
  // Signed 32-bit, as the controller's SRAM file system always fits.
  const auto free_bytes = static_cast<std::int32_t>(st.f_bfree * st.f_bsize);
  text("Total SRAM: %d", static_cast<std::int32_t>(st.f_blocks * st.f_bsize));
  prod_info(kSram);
  text("Free SRAM:  %d", free_bytes);
  prod_info(kSram);

  int fd = -1;
  if (const int error = os_create(kFile, 0, &fd, 0, 0); error != 0) {
    text("Fail: Error creating SRAM file: %d", error);
    prod_fail(kSram);
    return -1;
  }
  std::uint8_t block[1024];
  for (std::size_t i = 0; i < sizeof block; ++i) block[i] = static_cast<std::uint8_t>(i & 0xFF);
  // Until the file system is full. Any other write error is a fault of the
  // SRAM, not the end of its room.
  int write_error = 0;
  do {
    write_error = os_write(fd, block, sizeof block);
  } while (write_error == 0);
  // What the writes stored, not what they were asked for: the failing call
  // stored nothing, and the last one before it may have stored part.
  const std::int32_t written = sram_file_size(fd);
  os_close(fd);
  text("%d bytes written to SRAM file", written);
  prod_info(kSram);
  bool failed = false;
  if (write_error != ENOSPC) {
    text("Fail: error writing file: %d", write_error);
    prod_fail(kSram);
    failed = true;
  }

  if (const int error = os_open(kFile, 0, &fd); error != 0) {
    text("Fail: Error opening SRAM file: %d", error);
    prod_fail(kSram);
    os_delete(kFile);
    return -1;
  }
  enum { done, failed_check } verdict = done;
  std::int32_t verified = 0;
  for (;;) {
    std::uint32_t count = sizeof block;
    const int error = os_read(fd, block, &count);
    if (error != 0) {
      // A read error is no verdict of done: the contents were never seen.
      text("Fail: error reading file: %d %d", error, verified);
      prod_fail(kSram);
      verdict = failed_check;
      break;
    }
    if (count == 0) break;
    verified += static_cast<std::int32_t>(count);
    bool differs = false;
    for (std::uint32_t j = 0; j < count; ++j)
      if (block[j] != (j & 0xFF)) differs = true;
    if (differs) {
      text("Fail: validating file.");
      prod_fail(kSram);
      verdict = failed_check;
      break;
    }
  }
  os_close(fd);
  if (verdict == done) {
    text("%d bytes verified from SRAM file", verified);
    prod_info(kSram);
  }
  // Nothing written is nothing tested; fewer bytes back than went in is
  // data the SRAM lost.
  if (verdict == done && !failed) {
    if (written <= 0) {
      text("Fail: No room on %s: %d bytes free", kDir, free_bytes);
      prod_fail(kSram);
      failed = true;
    } else if (verified != written) {
      text("Fail: Verified %d of %d bytes", verified, written);
      prod_fail(kSram);
      failed = true;
    }
  }
  if (const int deleted = os_delete(kFile); deleted != 0) {
    text("Fail: Error deleting file: %d", deleted);
    prod_fail(kSram);
    return -1;
  }
  return verdict == done && !failed ? 0 : -1;
}

int test_datakey() {
  prod_start(kDatakey);
  // A failed or short read leaves 0: not inserted.
  std::uint8_t present = 0;
  int fd = -1;
  if (os_open("/dev/datakeypresent", 0, &fd) == 0) {
    std::uint32_t one = 1;
    os_read(fd, &present, &one);
    os_close(fd);
  }
  if (present == 0) {
    text("Fail: Key not inserted");
    prod_fail(kDatakey);
    return -1;
  }
  int error = os_open("/dev/datakey", 0, &prod_fd);
  if (error != 0) {
    prod_fd = -1;
    if (error == kDatakeyAbsent)
      text("Fail: Key not inserted");
    else
      text("Fail: Opening /datakey path: %d", error);
    prod_fail(kDatakey);
    return -1;
  }
  std::uint8_t key[DK_PATTERN_SIZE] = {};
  std::uint32_t got = sizeof key;
  error = os_read(prod_fd, key, &got);
  prod_fd_close();
  if (error != 0) {
    if (error == kDatakeyAbsent)
      text("Fail: Key not inserted");
    else
      text("Fail: Error %d reading datakey", error);
    prod_fail(kDatakey);
    return -1;
  }
  if (got > sizeof key) got = 0;
  if (dk_pattern_differences(std::span<const std::uint8_t>(key, got)) != 0) {
    text("Fail: does not match test pattern");
    prod_fail(kDatakey);
    return -1;
  }
  text("Pass: matches test pattern");
  prod_info(kDatakey);
  return 0;
}

FlashIntegrity flash_integrity(const char* path) {
  FlashIntegrity r{0, FlashStep::open, 0};
  const int fd = open(path, O_RDONLY);
  if (fd < 0) {
    r.error = errno;
    return r;
  }
  r.step = FlashStep::read;
  std::uint32_t crc = 0xFFFFFFFFu;
  std::uint8_t buf[4096];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      r.error = errno;
      close(fd);
      return r;
    }
    if (n == 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      crc ^= buf[i];
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
  }
  close(fd);
  r.value = crc ^ 0xFFFFFFFFu;
  return r;
}

int test_flash() {
  constexpr const char* kDevice = "/dev/u-boot";
  prod_start(kFlash);
  const FlashIntegrity v = flash_integrity(kDevice);
  if (v.error != 0) {
    // No value to compare: the flash was never read, and the reference
    // waits for a run that reads it.
    text(v.step == FlashStep::open ? "Fail: Opening %s: %d" : "Fail: Reading %s: %d", kDevice, v.error);
    prod_fail(kFlash);
    return -1;
  }
  if (flash_ref_taken == 0) {
    flash_ref_taken = 1;
    flash_ref = v.value;
  }
  if (flash_ref != v.value) {
    // The next run compares against the new contents.
    flash_ref = v.value;
    text("Fail: Flash Integrity Failure");
    prod_fail(kFlash);
    return -1;
  }
  text("Pass: Flash Integrity Good");
  prod_info(kFlash);
  return 0;
}
