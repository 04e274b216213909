// What the front-panel programs' board tests share.
#pragma once

#include <sys/ipc.h>
#include <sys/shm.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "board_fixture.h"

namespace frontpanelboard {

// How often what occurs in text (not overlapping).
inline std::size_t count_of(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// A test that needs the data module, started where it cannot attach it (a
// segment of another size under the module's key: EINVAL), in terminal mode
// and on the panel: it reports the error and ends with status 0.
inline void expect_data_module_failure(boardclient::Board& board, const std::string& program) {
  using namespace boardclient;
  ASSERT_GE(shmget(0x2020, 16, IPC_CREAT | 0666), 0);
  Program t;
  ASSERT_TRUE(program_start(t, {program, "-t"}, Console::terminal));
  ExitStatus s = program_wait(t);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
  EXPECT_NE(t.output.find("Fail: opening data module: 22\n"), std::string::npos) << t.output;
  Program p;
  ASSERT_TRUE(program_start(p, {program}, Console::panel));
  ASSERT_TRUE(board_wait_text(board, 8, "Fail: opening data module: 22")) << board_screen_dump(board);
  ASSERT_TRUE(board_press(board, "x"));  // the failure stays up until a key
  s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
}

}  // namespace frontpanelboard
