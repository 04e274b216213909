// The flash test file written and verified through temporary files.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <string>

#include "flash_check.h"
#include "test_support.h"

namespace {

TEST(FlashFile, WrittenFileVerifiesAndAFullDeviceFailsTheWrite) {
  // One buffer serves both the write and the verify, as main uses msg_buf for both.
  std::array<char, FLASH_BLOCK> buf{};
  testsupport::TempDir dir;
  const std::string path = dir.file("flash.tst");
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(flash_write(fd, buf), 0);
  close(fd);
  // 256 bytes times 512 blocks is 131072 bytes.
  EXPECT_EQ(testsupport::read_file(path).size(), FLASH_FILE_SIZE);
  fd = open(path.c_str(), O_RDONLY);
  EXPECT_EQ(flash_verify(fd, buf), FlashVerdict::match);
  close(fd);

  // Every write to /dev/full fails with ENOSPC, so flash_write returns at its first block.
  fd = open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(flash_write(fd, buf), ENOSPC);
  close(fd);
}

}  // namespace
