// File-system, file-copy and DRAM workers and the LED on a board.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "stress_board_fixture.h"
#include "storage.h"
#include "test_support.h"

namespace {

// Adds nothing to StressBoardTest; it gives these tests their own fixture name.
struct StressStorageBoard : StressBoardTest {
};

bool exists(const std::string& path) {
  struct stat st{};
  // lstat counts a symbolic link as existing without following it.
  return lstat(path.c_str(), &st) == 0;
}

void write_file(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  // ASSERT in a void helper returns only from write_file; the calling test goes on.
  ASSERT_NE(f, nullptr) << path;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// 256 big-endian words of n.
std::string words_of(unsigned n) {
  std::string s;
  for (int i = 0; i < 256; ++i) {
    s += static_cast<char>(n >> 8);
    s += static_cast<char>(n & 0xff);
  }
  return s;
}

// Covers a new absolute directory, a new relative one resolved against /r0, and one that already
// exists. 32 reads are two passes over the sixteen files.
TEST_F(StressStorageBoard, FilesysMakesItsDirectoryAndRemovesOnlyThatOne) {
  ASSERT_EQ(mkdir("/r0/kept", 0700), 0);
  ASSERT_EQ(chdir("/r0"), 0);  // the relative case is taken from here
  struct Case {
    const char* given;
    const char* path;
    bool made;
  };
  const Case cases[] = {{"/r0/fresh", "/r0/fresh", true}, {"rel", "/r0/rel", true}, {"/r0/kept", "/r0/kept", false}};
  for (const Case& c : cases) {
    pid_t pid = start_filesys(0, c.given);
    ASSERT_GT(pid, 0) << c.given;
    WorkerCounters& r = counters[worker_index];
    ASSERT_TRUE(wait_for([&] { return word_load(r.read_count) >= 32; })) << c.given;
    // 16 writes: every file was newly made, since no directory held any.
    EXPECT_EQ(word_load(r.write_count), 16) << c.given;
    EXPECT_EQ(word_load(r.error1), 0) << c.given;
    EXPECT_EQ(testsupport::read_file(std::string(c.path) + "/file-000F"), words_of(15)) << c.given;
    EXPECT_EQ(stop_and_wait(worker_index, pid), 2) << c.given;
    // A directory the worker made is gone after the stop; the existing one stays.
    EXPECT_EQ(exists(c.path), !c.made) << c.given;
    EXPECT_FALSE(exists(std::string(c.path) + "/file-0000")) << c.given;
  }
}

// The stray file-0010 makes 17 files per pass, so 34 reads are two passes. The pause is awaited so
// that reads holds whole passes.
TEST_F(StressStorageBoard, FilesysCountsABadWordOncePerFileAndPass) {
  ASSERT_EQ(mkdir("/r0/words", 0700), 0);
  write_file("/r0/words/file-0010", words_of(16));  // a stray file, compared with 16
  pid_t pid = start_filesys(0, "/r0/words");
  ASSERT_GT(pid, 0);
  WorkerCounters& r = counters[1];
  ASSERT_TRUE(wait_for([&] { return word_load(r.read_count) >= 34; }));
  word_store(r.pause, PAUSE_REQUEST);
  ASSERT_TRUE(wait_for([&] { return word_load(r.pause) == PAUSE_ACK; }));
  EXPECT_EQ(word_load(r.error1), 0);
  const std::int32_t reads = word_load(r.read_count);
  EXPECT_EQ(reads % 17, 0);
  std::string bad = words_of(5);
  // Byte 100 is the high byte of word 50, which is 0 for number 5; writing 0x7f makes exactly one
  // word differ.
  bad[100] = 0x7f;
  write_file("/r0/words/file-0005", bad);
  word_store(r.pause, PAUSE_RUN);
  ASSERT_TRUE(wait_for([&] { return word_load(r.error1) >= 3; }));
  word_store(r.pause, PAUSE_REQUEST);
  ASSERT_TRUE(wait_for([&] { return word_load(r.pause) == PAUSE_ACK; }));
  // Each pass after the resume adds 17 reads and exactly one error, for file-0005.
  EXPECT_EQ(word_load(r.error1), (word_load(r.read_count) - reads) / 17);
  EXPECT_EQ(stop_and_wait(1, pid), 2);
  EXPECT_TRUE(exists("/r0/words"));
}

// The link makes open_regular fail during set-up, so the worker counts one error, stops by itself
// with status 2 and leaves pid WORKER_DONE; the link's target stays unchanged.
TEST_F(StressStorageBoard, FilesysNeverWritesThroughAPlantedLink) {
  ASSERT_EQ(mkdir("/r0/trap", 0700), 0);
  write_file("/r0/target", "keep me");
  ASSERT_EQ(symlink("/r0/target", "/r0/trap/file-0003"), 0);
  pid_t pid = start_filesys(0, "/r0/trap");
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(counters[1].error1, 1);
  EXPECT_EQ(counters[1].pid, WORKER_DONE);
  EXPECT_EQ(testsupport::read_file("/r0/target"), "keep me");
}

TEST_F(StressStorageBoard, FileCopyFromArgumentWritesReadsAndCleansUp) {
  // A missing third field and a name over 299 characters are both refused before any record is
  // claimed, so worker_index stays 0.
  EXPECT_EQ(file_copy_from_arg(0, "/r0/a:/r0/b"), -1);
  EXPECT_EQ(file_copy_from_arg(0, ("/r0/" + std::string(300, 'x') + ":/r0/b:1").c_str()), -1);
  EXPECT_EQ(worker_index, 0) << "nothing claimed";
  // The leading empty field is skipped by strtok_r.
  pid_t pid = file_copy_from_arg(0, ":/r0/tst0:/r0/tst1:10");
  ASSERT_GT(pid, 0);
  WorkerCounters& r = counters[1];
  EXPECT_EQ(r.type_letter, 'M');
  // Six reads are three passes of two reads each.
  ASSERT_TRUE(wait_for([&] { return word_load(r.read_count) >= 6; }));
  EXPECT_GE(word_load(r.write_count), 6);
  EXPECT_EQ(word_load(r.error1), 0);
  EXPECT_EQ(testsupport::read_file("/r0/tst1"), std::string(512, '\x55'));
  EXPECT_EQ(stop_and_wait(1, pid), 2);
  EXPECT_FALSE(exists("/r0/tst0"));
  EXPECT_FALSE(exists("/r0/tst1"));
}

TEST_F(StressStorageBoard, DramPassMapsUpToTheDramTestsStoppingPoint) {
  struct Case {
    const char* memory;
    std::int32_t chunks;
  };
  // 768 chunks of 64 KiB are 48 MiB, and 288 are 18 MiB; with no free memory nothing is mapped.
  const Case cases[] = {{"64m 64m", 768}, {"64m 24m", 288}, {"64m 0", 0}};
  for (const Case& c : cases) {
    ASSERT_TRUE(board_memory(board, c.memory)) << c.memory;
    pid_t pid = start_dram(0);
    ASSERT_GT(pid, 0) << c.memory;
    WorkerCounters& r = counters[worker_index];
    if (c.chunks > 0) {
      ASSERT_TRUE(wait_for([&] { return word_load(r.read_count) >= c.chunks; })) << c.memory;
    }
    word_store(r.pause, PAUSE_REQUEST);
    ASSERT_TRUE(wait_for([&] { return word_load(r.pause) == PAUSE_ACK; })) << c.memory;
    const std::int32_t chunks = word_load(r.read_count);
    if (c.chunks > 0) {
      // The pause may come after several passes, so the count is a whole multiple of one pass's
      // chunks.
      EXPECT_EQ(chunks % c.chunks, 0) << c.memory;
    } else {
      EXPECT_EQ(chunks, 0) << c.memory;
    }
    EXPECT_EQ(word_load(r.write_count), chunks) << c.memory;
    EXPECT_EQ(word_load(r.error1), 0) << c.memory;
    EXPECT_EQ(stop_and_wait(worker_index, pid), 2) << c.memory;
  }
}

TEST_F(StressStorageBoard, LedToggledTwiceGivesItsByteBack) {
  std::string before;
  ASSERT_TRUE(board_file_read(board, "cpuactive", before));
  ASSERT_EQ(before.size(), 1u);
  const int first = cpu_led_toggle();
  // The first toggle returns the inverse of the stored byte, and the second returns the stored
  // byte again.
  EXPECT_EQ(first, before[0] == 0 ? 1 : 0);
  EXPECT_EQ(cpu_led_toggle(), before[0] == 0 ? 0 : 1);
  std::string after, log;
  ASSERT_TRUE(board_file_read(board, "cpuactive", after));
  EXPECT_EQ(after, std::string(1, before[0] == 0 ? '\0' : '\1'));
  ASSERT_TRUE(board_value_log(board, "cpuactive", log));
  // Two entries, one for each write the two toggles made.
  EXPECT_EQ(log.size(), 2u);
}

}  // namespace
