// The shell's board tests: stand-ins in the install directory that record
// how they were started, and the test entry into the shell's functions.
// SHELL_ENTRY and SHELL_STANDIN are the build tree's paths of the two.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "board_fixture.h"

namespace shelltest {

inline constexpr const char* kSuiteDir = "/opt/tovrin/ombrisca";

struct Start {
  std::string name;
  long ppid = 0;
  long pid = 0;
  std::string argv;  // the arguments joined by '|'
};

inline std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::vector<std::string> read_lines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(read_text(path));
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

inline bool write_text(const std::string& path, const std::string& text, mode_t mode = 0644) {
  std::remove(path.c_str());
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  return out.good() && chmod(path.c_str(), mode) == 0;
}

// Waits (polling the file, up to a minute) until `path` holds a line that
// starts with `prefix`, `count` times in all.
inline bool wait_lines(const std::string& path, const std::string& prefix, std::size_t count,
                       int timeout_ms = 60000) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    std::size_t n = 0;
    for (const std::string& l : read_lines(path))
      if (l.rfind(prefix, 0) == 0) ++n;
    if (n >= count) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

class ShellBoard : public boardclient::BoardTest {
 protected:
  // Puts the stand-in into the install directory as `name`, with its script.
  void install_standin(const std::string& name, const std::string& script = "") {
    mkdir("/tmp/standin", 0755);
    ASSERT_TRUE(write_text(std::string(kSuiteDir) + "/" + name, read_text(SHELL_STANDIN), 0755))
        << name;
    ASSERT_TRUE(write_text("/tmp/standin/" + name, script)) << name;
  }

  // In start order: process ids are handed out in order on a board (a
  // background program may write its line after a later one).
  static std::vector<Start> starts() {
    std::vector<Start> out;
    for (const std::string& l : read_lines("/tmp/standin.log")) {
      if (l.rfind("start ", 0) != 0) continue;
      std::istringstream in(l.substr(6));
      Start s;
      in >> s.name >> s.ppid >> s.pid;
      in.get();
      std::getline(in, s.argv);
      out.push_back(s);
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const Start& a, const Start& b) { return a.pid < b.pid; });
    return out;
  }

  static std::vector<std::string> start_vectors() {
    std::vector<std::string> v;
    for (const Start& s : starts()) v.push_back(s.argv);
    return v;
  }

  static std::vector<std::string> entry_log() { return read_lines("/tmp/entry.log"); }
  static bool wait_entry_done(int timeout_ms = 60000) {
    return wait_lines("/tmp/entry.log", "done", 1, timeout_ms);
  }

  bool start_entry(boardclient::Program& p, std::vector<std::string> args,
                   boardclient::Console console) {
    args.insert(args.begin(), SHELL_ENTRY);
    return boardclient::program_start(p, args, console);
  }

  // Ends an entry that waits for its last key.
  void end_entry(boardclient::Program& p) {
    if (p.term >= 0) {
      boardclient::program_send(p, "x");
    } else {
      boardclient::board_press(board, "x");
    }
    boardclient::ExitStatus s = boardclient::program_wait(p);
    EXPECT_TRUE(s.exited);
  }
};

}  // namespace shelltest
