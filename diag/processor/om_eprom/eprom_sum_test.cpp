// The boot ROM checksum over device contents stood in for by temporary files,
// and by a FIFO where the two passes must read different contents.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "eprom_sum.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

using testsupport::TempDir;

std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

void write_file(const fs::path& p, const std::string& content) {
  std::FILE* f = std::fopen(p.c_str(), "w");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(content.data(), 1, content.size(), f), content.size());
  std::fclose(f);
}

struct Texts {
  std::string checksum, verdict;
};

Texts texts(const EpromResult& r) {
  std::array<char, 256> buf{};
  Texts t;
  eprom_checksum_text(r, buf);
  t.checksum = buf.data();
  eprom_verdict_text(r, buf);
  t.verdict = buf.data();
  return t;
}

std::string failure(const EpromResult& r) {
  std::array<char, 256> buf{};
  eprom_failure_text(r, buf);
  return buf.data();
}

TEST(EpromChecksum, DeviceContents) {
  struct Case {
    const char* what;
    std::string content;
    std::uint16_t sum;
    std::int32_t count;
    const char* checksum;
    const char* verdict = "u-boot verify PASS";
  };
  const Case cases[] = {
      {"empty: no second pass, and nothing compared is no pass", "", 0, 0, "Boot-ROM Checksum: 0000",
       "u-boot verify FAIL 0 0 0"},
      {"first byte zero", bytes({0, 7, 7}), 0, 1, "Boot-ROM Checksum: 0000"},
      {"no zero byte: whole device", bytes({1, 2, 3}), 6, 3, "Boot-ROM Checksum: 0006"},
      {"stops after the first zero byte", bytes({1, 2, 0, 9, 9}), 3, 3, "Boot-ROM Checksum: 0003"},
      {"lower-case hexadecimal", bytes({0xab, 0}), 0xab, 2, "Boot-ROM Checksum: 00ab"},
      {"sum wraps modulo 65536", std::string(300, '\xff'), 0x2ad4, 300, "Boot-ROM Checksum: 2ad4"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    fs::path rom = dir.file("u-boot");
    write_file(rom, c.content);
    EpromResult r = eprom_checksum(rom.c_str());
    ASSERT_EQ(r.status, EpromStatus::done) << c.what;
    EXPECT_EQ(r.first.sum, c.sum) << c.what;
    EXPECT_EQ(r.first.count, c.count) << c.what;
    EXPECT_EQ(r.second.sum, c.sum) << c.what;
    EXPECT_EQ(r.second.count, c.count) << c.what;
    Texts t = texts(r);
    EXPECT_EQ(t.checksum, c.checksum) << c.what;
    EXPECT_EQ(t.verdict, c.verdict) << c.what;
  }
}

TEST(EpromChecksum, MissingDeviceFailsOnTheFirstOpen) {
  TempDir dir;
  EpromResult r = eprom_checksum(dir.file("absent").c_str());
  EXPECT_EQ(r.status, EpromStatus::first_open_failed);
  EXPECT_EQ(r.error, ENOENT);
  EXPECT_EQ(failure(r), "Fail: Error opening BootRom file: " + std::to_string(ENOENT));
}

TEST(EpromChecksum, ReadErrorIsAFailureNotTheEndOfTheDevice) {
  // A directory opens for reading but every read fails.
  TempDir dir;
  EpromResult r = eprom_checksum(dir.path.c_str());
  EXPECT_EQ(r.status, EpromStatus::read_failed);
  EXPECT_EQ(r.error, EISDIR);
  EXPECT_EQ(failure(r), "Fail: Error reading BootRom dev: " + std::to_string(EISDIR));
}

// A device that reads `first` on its first open and `second` on the next.
// The FIFO is held open for reading and writing, so neither open of the
// checksum blocks and no write meets a FIFO without readers. `first` ends in a
// zero byte and is written at once: the first pass reads it whole and stops
// there, so `second` goes only to the second pass, and closing our end after
// that gives the second pass its end of file.
void serve_fifo(int fd, const std::string& first, const std::string& second) {
  testsupport::write_all(fd, first);
  if (!testsupport::wait_drained(fd)) ADD_FAILURE() << "first pass did not read";
  testsupport::write_all(fd, second);
  if (!testsupport::wait_drained(fd)) ADD_FAILURE() << "second pass did not read";
  close(fd);
}

TEST(EpromChecksum, SecondPassReadingDifferentlyFails) {
  struct Case {
    const char* what;
    std::string first, second;
    const char* checksum;
    const char* verdict;
  };
  const Case cases[] = {
      {"zero byte earlier", bytes({1, 2, 3, 0}), bytes({1, 2, 0}), "Boot-ROM Checksum: 0003",
       "u-boot verify FAIL 6 4 3"},
      {"fewer bytes", bytes({5, 5, 0}), bytes({5}), "Boot-ROM Checksum: 0005",
       "u-boot verify FAIL a 3 1"},
      {"other bytes, cut at the first pass's count", bytes({1, 2, 3, 0}),
       std::string(40, '\x09'), "Boot-ROM Checksum: 0024", "u-boot verify FAIL 6 4 4"},
      {"same sum from other bytes passes", bytes({1, 2, 3, 0}), bytes({3, 3, 0}),
       "Boot-ROM Checksum: 0006", "u-boot verify PASS"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    fs::path rom = dir.file("u-boot");
    ASSERT_EQ(mkfifo(rom.c_str(), 0600), 0);
    int fd = open(rom.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(c.first.back(), '\0');
    std::thread device([&] { serve_fifo(fd, c.first, c.second); });
    EpromResult r = eprom_checksum(rom.c_str());
    device.join();
    ASSERT_EQ(r.status, EpromStatus::done) << c.what;
    Texts t = texts(r);
    EXPECT_EQ(t.checksum, c.checksum) << c.what;
    EXPECT_EQ(t.verdict, c.verdict) << c.what;
  }
}

}  // namespace
