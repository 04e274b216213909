// The SRAM test's fill and read-back on temporary files.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <string>

#include "sram_check.h"
#include "test_support.h"

namespace {

using testsupport::TempDir;

// Returns the text sram_check_text leaves in a 256-byte buffer, up to its first NUL.
std::string check_text(const SramCheck& c) {
  std::array<char, 256> buf{};
  sram_check_text(c, buf);
  return buf.data();
}

// The file a fill up to written bytes leaves.
std::string pattern_file(std::size_t bytes) {
  // Byte n is (n mod 500) mod 256, the same bytes sram_fill writes, so the whole file compares as
  // one string.
  std::string s(bytes, '\0');
  for (std::size_t n = 0; n < bytes; ++n) s[n] = static_cast<char>((n % 500) % 256);
  return s;
}

TEST(SramFill, WritesTheLargestMultipleOf500BelowTheLimitAndReadsItBack) {
  struct Case {
    std::int64_t limit;
    std::int64_t written;
    SramOutcome outcome;  // nothing written is nothing tested
  };
  // Limits of 500 or less write nothing and end as no_room; 1000 gives only 500 because the fill
  // must end strictly below the limit, and 1044480 gives 1044000.
  constexpr Case cases[] = {{-4096, 0, SramOutcome::no_room},    {0, 0, SramOutcome::no_room},
                            {500, 0, SramOutcome::no_room},      {501, 500, SramOutcome::pass},
                            {1000, 500, SramOutcome::pass},      {1001, 1000, SramOutcome::pass},
                            {1044480, 1044000, SramOutcome::pass}};
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir.file("sram.tst");
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // Starts at -1 so the check shows sram_fill sets the count even when it writes nothing.
    std::int64_t written = -1;
    EXPECT_EQ(sram_fill(fd, c.limit, &written), 0) << c.limit;
    EXPECT_EQ(written, c.written) << c.limit;
    close(fd);
    EXPECT_EQ(testsupport::read_file(path), pattern_file(static_cast<std::size_t>(c.written))) << c.limit;
    fd = open(path.c_str(), O_RDONLY);
    // Read back with the same limit, the check must reach exactly the bytes written.
    const SramCheck check = sram_verify(fd, c.limit);
    close(fd);
    EXPECT_EQ(check.verdict, SramVerdict::done) << c.limit;
    EXPECT_EQ(check.verified, c.written) << c.limit;
    EXPECT_EQ(sram_outcome(0, written, check), c.outcome) << c.limit;
  }
}

TEST(SramFill, AWriteErrorStopsTheFillAndFailsTheVerdict) {
  // Every write to /dev/full fails with ENOSPC, so the first block fails, yet written is 500
  // because the block is counted before its write.
  int fd = open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0);
  std::int64_t written = 0;
  const int error = sram_fill(fd, 100000, &written);
  close(fd);
  EXPECT_EQ(error, ENOSPC);
  EXPECT_EQ(written, 500);
  // A write error decides the outcome whatever the check holds.
  EXPECT_EQ(sram_outcome(error, 0, SramCheck{SramVerdict::done, 0, 0, 0, 0}), SramOutcome::write_failed);
}

TEST(SramVerify, PreparedFiles) {
  std::string bad = pattern_file(5000);
  // The pattern byte at 1234 is 234, so 7 differs; 500-byte reads put it at index 234 of the third
  // block read, with verified left at its offset 1234.
  bad[1234] = 7;
  struct Case {
    const char* what;
    std::string content;
    SramVerdict verdict;
    std::int64_t verified;
    const char* text;
    SramOutcome outcome;  // with 5000 bytes written
    const char* outcome_text;
  };
  // The limit of 5500 lies past every file, so each read-back ends at end of file; against 5000
  // written, the truncated and empty files are short reads, not no room.
  const Case cases[] = {
      {"intact", pattern_file(5000), SramVerdict::done, 5000, "", SramOutcome::pass, ""},
      {"a bad byte: its offset, value and index in its block", bad, SramVerdict::mismatch, 1234,
       "Fail: validation file: 1234 7 234", SramOutcome::check_failed, ""},
      {"truncated: the read-back ends early", pattern_file(4000), SramVerdict::done, 4000, "",
       SramOutcome::short_read, "Fail: Verified 4000 of 5000 bytes"},
      {"empty", "", SramVerdict::done, 0, "", SramOutcome::short_read, "Fail: Verified 0 of 5000 bytes"},
  };
  // No case here ends as no_room, so these figures never reach the texts.
  const SramFs fs{0, "/r0", "/r0/sram.tst", 8192, 8192, 4096};
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir.file("sram.tst", c.content);
    int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const SramCheck check = sram_verify(fd, 5500);
    close(fd);
    EXPECT_EQ(check.verdict, c.verdict) << c.what;
    EXPECT_EQ(check.verified, c.verified) << c.what;
    EXPECT_EQ(check_text(check), c.text) << c.what;
    const SramOutcome outcome = sram_outcome(0, 5000, check);
    EXPECT_EQ(outcome, c.outcome) << c.what;
    std::array<char, 256> text{};
    sram_outcome_text(outcome, fs, 5000, check, text);
    EXPECT_STREQ(text.data(), c.outcome_text) << c.what;
  }
}

TEST(SramOutcomeText, NoRoomNamesTheFileSystemAndItsFreeBytes) {
  struct Case {
    const char* dir;
    std::int64_t free_bytes;
    const char* text;
  };
  constexpr Case cases[] = {{"/r0", 4096, "Fail: No room on /r0: 4096 bytes free"},
                            {"/sram", 0, "Fail: No room on /sram: 0 bytes free"}};
  for (const Case& c : cases) {
    // The no_room text takes dir and free from fs; the limit plays no part in it.
    const SramFs fs{0, c.dir, "f", c.free_bytes, c.free_bytes, c.free_bytes - 4096};
    const SramCheck done{SramVerdict::done, 0, 0, 0, 0};
    ASSERT_EQ(sram_outcome(0, 0, done), SramOutcome::no_room);
    std::array<char, 256> text{};
    sram_outcome_text(SramOutcome::no_room, fs, 0, done, text);
    EXPECT_STREQ(text.data(), c.text) << c.dir;
  }
}

TEST(SramVerify, AReadErrorFails) {
  TempDir dir;
  // Reading a directory descriptor fails with EISDIR before any byte is verified, hence the
  // trailing 0.
  int fd = open(dir.path.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  const SramCheck check = sram_verify(fd, 5500);
  close(fd);
  EXPECT_EQ(check.verdict, SramVerdict::read_failed);
  EXPECT_EQ(check_text(check), "Fail: error reading file: " + std::to_string(EISDIR) + " 0");
}

TEST(SramFs, FallsBackToTheSecondFileSystem) {
  TempDir dir;
  // An existing directory wins as primary; a missing primary falls to the fallback with the
  // fallback's own file name.
  const SramFs primary = sram_find_fs(dir.path.c_str(), "p", "/nonexistent", "f");
  EXPECT_EQ(primary.error, 0);
  EXPECT_STREQ(primary.dir, dir.path.c_str());
  EXPECT_STREQ(primary.file, "p");
  EXPECT_GT(primary.total, 0);
  const SramFs fallback = sram_find_fs("/nonexistent", "p", dir.path.c_str(), "f");
  EXPECT_EQ(fallback.error, 0);
  EXPECT_STREQ(fallback.dir, dir.path.c_str());
  EXPECT_STREQ(fallback.file, "f");
  // With both missing, error holds the fallback query's ENOENT.
  const SramFs none = sram_find_fs("/nonexistent", "p", "/nonexistent2", "f");
  EXPECT_EQ(none.error, ENOENT);
}

}  // namespace
