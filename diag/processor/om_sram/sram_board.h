// What the om_sram board tests share: the run on a board and its expected
// lines for the file system the test finds there.
#pragma once

#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "board_fixture.h"

namespace sramtest {

using namespace boardclient;

// The terminal lines of a passing run on the file system at dir.
inline std::string passing_output(const char* dir) {
  struct statvfs v{};
  if (statvfs(dir, &v) != 0) return "cannot query " + std::string(dir);
  const std::int64_t block = static_cast<std::int64_t>(v.f_bsize);
  const std::int64_t total = static_cast<std::int64_t>(v.f_blocks) * block;
  const std::int64_t free_bytes = static_cast<std::int64_t>(v.f_bfree) * block;
  const std::int64_t limit = free_bytes - block;
  // The largest multiple of 500 strictly below the limit.
  const std::int64_t written = limit > 500 ? (limit - 1) / 500 * 500 : 0;
  const std::string w = std::to_string(written);
  return "Start: SRAM Test\nTotal SRAM: " + std::to_string(total) + "\nFree SRAM:  " +
         std::to_string(free_bytes) + "\n" + w + " bytes written to SRAM file\n" + w +
         " bytes verified from SRAM file\nPass: SRAM Test\n";
}

inline bool logged(Board& board, std::string_view text) {
  for (const std::string& r : board_syslog(board))
    if (r.find(text) != std::string::npos) return true;
  return false;
}

// Runs om_sram -c -t and checks it passed on dir, leaving no test file.
inline void expect_terminal_pass(Board& board, const char* dir, const char* file) {
  const std::string expected = passing_output(dir);
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_sram", "-c", "-t"}, Console::terminal));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(p.output, expected);
  EXPECT_TRUE(logged(board, "Pass: SRAM Test"));
  EXPECT_NE(access(file, F_OK), 0) << file << " left behind";
}

}  // namespace sramtest
