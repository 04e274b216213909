// The controller's file systems, memory size, power node and timers as a
// program on the board sees them. MACHINE_BOARD names the description the
// executable runs on: "default", "small" (r0-size none, sram-size 256k,
// opt-size 1m, memory 128m 100m) or "full" (r0-size 64k full).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "board_fixture.h"

using namespace boardclient;

namespace {

using MachineBoard = boardclient::BoardTest;

// MACHINE_BOARD is fixed when the executable is built; these flags choose the values each test
// expects for that description.
const bool small_board = std::string(MACHINE_BOARD) == "small";
const bool full_board = std::string(MACHINE_BOARD) == "full";

// The whole file as raw bytes; empty when it cannot be opened.
std::string read_all(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Total and free memory, each taken three ways, so every interface a program might ask agrees with
// the board's setting.
struct Memory {
  std::uint64_t sysconf_total, sysconf_free, pages_total, pages_free, info_total, info_free;
};

// sysconf and get_phys_pages count pages, multiplied here by the page size; sysinfo counts in
// mem_unit units. A failing sysinfo records a test failure but still returns, with its fields
// zero.
Memory memory_now() {
  const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  struct sysinfo info{};
  EXPECT_EQ(sysinfo(&info), 0);
  return {static_cast<std::uint64_t>(sysconf(_SC_PHYS_PAGES)) * page,
          static_cast<std::uint64_t>(sysconf(_SC_AVPHYS_PAGES)) * page,
          static_cast<std::uint64_t>(get_phys_pages()) * page,
          static_cast<std::uint64_t>(get_avphys_pages()) * page,
          std::uint64_t{info.totalram} * info.mem_unit,
          std::uint64_t{info.freeram} * info.mem_unit};
}

void expect_memory(const char* what, std::uint64_t total, std::uint64_t free_bytes) {
  const Memory m = memory_now();
  EXPECT_EQ(m.sysconf_total, total) << what << ": sysconf";
  EXPECT_EQ(m.sysconf_free, free_bytes) << what << ": sysconf";
  EXPECT_EQ(m.pages_total, total) << what << ": get_phys_pages";
  EXPECT_EQ(m.pages_free, free_bytes) << what << ": get_avphys_pages";
  EXPECT_EQ(m.info_total, total) << what << ": sysinfo";
  EXPECT_EQ(m.info_free, free_bytes) << what << ": sysinfo";
}

TEST_F(MachineBoard, MemorySizeComesFromTheBoardAndChangesAtRunTime) {
  if (small_board)
    expect_memory("described", 128u << 20, 100u << 20);
  else
    expect_memory("default", 64u << 20, 48u << 20);
  // "1g 0x1000000": 1 GiB total and 16 MiB free, the free size given in hex.
  ASSERT_TRUE(board_memory(board, "1g 0x1000000")) << board.error;
  expect_memory("changed", 1u << 30, 16u << 20);
  // Refused: 32m free exceeds 16m total; "16q" has no unit the board knows.
  EXPECT_FALSE(board_memory(board, "16m 32m")) << "free above total";
  EXPECT_FALSE(board_memory(board, "16q 1m"));
  expect_memory("unchanged by refused requests", 1u << 30, 16u << 20);
}

// Size of a tmpfs as statvfs reports it, and whether it is a file system of
// its own (not a directory of the root).
struct Fs {
  bool present;
  std::uint64_t bytes;
  bool own;
};

// present is false when any of the three calls fails; own holds when the path's device number
// differs from the root's, as a separate mount's does. bytes is f_blocks times f_frsize.
Fs fs_of(const char* path) {
  struct statvfs v{};
  struct stat here{}, root{};
  if (statvfs(path, &v) != 0 || stat(path, &here) != 0 || stat("/", &root) != 0) return {false, 0, false};
  return {true, std::uint64_t{v.f_blocks} * v.f_frsize, here.st_dev != root.st_dev};
}

TEST_F(MachineBoard, FileSystemsHaveTheirDescribedSizes) {
  struct Case {
    const char* path;
    bool present;
    std::uint64_t bytes;
  };
  // Small: /opt 1m, /sram 256k, no /r0. Full: /r0 64k. Default: /opt 16m, /r0 1m, no /sram.
  const Case cases[] = {
      {"/opt", true, small_board ? 1u << 20 : 16u << 20},
      {"/r0", !small_board, full_board ? 64u << 10 : 1u << 20},
      {"/sram", small_board, 256u << 10},
  };
  for (const Case& c : cases) {
    const Fs fs = fs_of(c.path);
    EXPECT_EQ(fs.present, c.present) << c.path;
    if (!c.present) {
      struct stat st{};
      // An absent file system leaves no directory at that path either.
      EXPECT_NE(stat(c.path, &st), 0) << c.path << ": not even a directory";
      continue;
    }
    EXPECT_TRUE(fs.own) << c.path;
    EXPECT_EQ(fs.bytes, c.bytes) << c.path;
  }
  // The suite still sits inside the flash file system.
  struct stat suite{};
  EXPECT_EQ(stat("/opt/tovrin/ombrisca", &suite), 0);
}

TEST_F(MachineBoard, R0HasRoomUnlessDescribedFull) {
  if (small_board) GTEST_SKIP() << "no /r0";
  struct statvfs v{};
  ASSERT_EQ(statvfs("/r0", &v), 0);
  // Only a full /r0 reports no free blocks.
  EXPECT_EQ(v.f_bfree == 0, full_board) << v.f_bfree << " blocks free";
  // A file can still be made on a full /r0, but holds nothing.
  const int fd = open("/r0/probe", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  errno = 0;
  const ssize_t n = write(fd, "x", 1);
  // errno saved at once, before close and unlink can change it.
  const int error = errno;
  close(fd);
  // The probe is removed before the checks, so a failed expectation leaves nothing on /r0.
  unlink("/r0/probe");
  if (full_board) {
    EXPECT_EQ(n, -1);
    EXPECT_EQ(error, ENOSPC);
  } else {
    EXPECT_EQ(n, 1);
  }
}

TEST_F(MachineBoard, PowerNodeReadsNormal) {
  // The node reads as exactly one byte, 0x01.
  EXPECT_EQ(read_all("/dev/powerdown"), std::string(1, '\x01'));
}

TEST_F(MachineBoard, TimersInTheSuiteDirectoryCountUp) {
  for (const char* name : {"timer1", "timer2", "timer3", "timer4", "timer12", "timer34"}) {
    const std::string path = std::string("/opt/tovrin/ombrisca/") + name;
    const std::string bytes = read_all(path.c_str());
    // After a first 4-byte word, which is not checked, at least 200 further words of 4 bytes, and
    // no stray bytes at the end.
    ASSERT_GE(bytes.size(), 4u + 4 * 200) << name;
    ASSERT_EQ(bytes.size() % 4, 0u) << name;
    std::uint32_t last = 0;
    for (std::size_t at = 4; at < bytes.size(); at += 4) {
      std::uint32_t v = 0;
      // Each word is read big-endian; the loop asserts every word is strictly greater than the one
      // before it.
      for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
      ASSERT_GT(v, last) << name << " at " << at;
      last = v;
    }
    // Each timer file is also both readable and writable.
    EXPECT_EQ(access(path.c_str(), R_OK | W_OK), 0) << name;
  }
}

}  // namespace
