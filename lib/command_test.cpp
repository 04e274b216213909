// The command runner: statuses, literal arguments, working directory, and
// what becomes of the command's output.
#include "om/command.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <string>

#include "test_support.h"

namespace {

// The table covers a plain exit, a nonzero exit code, and death by signal, reported as 128 plus
// the signal number (9 gives 137). It also covers a program that cannot be found, reported as 127
// whether given by path or looked up in PATH.
TEST(CmdRun, StatusesOfExitSignalAndAProgramThatCannotRun) {
  struct Case {
    const char* what;
    std::initializer_list<const char*> argv;
    int status;
  };
  const Case cases[] = {
      {"exit 0", {"true"}, 0},
      {"exit 3", {"sh", "-c", "exit 3"}, 3},
      {"killed", {"sh", "-c", "kill -9 $$"}, 128 + 9},
      {"no such program", {"/no/such/program"}, 127},
      {"no such program in PATH", {"no-such-program-anywhere"}, 127},
  };
  for (const Case& c : cases) EXPECT_EQ(cmd_run(c.argv), c.status) << c.what;
  // errno is cleared first so the check below shows that cmd_run itself set EINVAL for the empty
  // argument list.
  errno = 0;
  EXPECT_EQ(cmd_run(std::span<const char* const>{}), -1);
  EXPECT_EQ(errno, EINVAL);
}

TEST(CmdRun, ArgumentsReachTheProgramLiterally) {
  std::array<char, 256> out{};
  CmdRun how;
  how.out = CmdOutput::capture;
  how.capture = out;
  // The string holds shell metacharacters, quotes, doubled blanks and a newline, and printf echoes
  // them unchanged only if nothing parsed them. The trailing empty argument must also arrive,
  // which gives the final "[]".
  const char* tricky = "x;touch /tmp/p;$(id) `id` 'q' \"d\"  two  blanks\n";
  EXPECT_EQ(cmd_run({"printf", "[%s]", tricky, ""}, &how), 0);
  EXPECT_EQ(std::string(out.data()), std::string("[") + tricky + "][]");
  // captured counts the bytes placed in the buffer, not including the terminating zero.
  EXPECT_EQ(how.captured, std::string(out.data()).size());
  EXPECT_FALSE(how.cut);
}

TEST(CmdRun, RunsInTheGivenDirectoryAndCapturesErrorToo) {
  testsupport::TempDir dir;
  dir.file("here", "");
  std::array<char, 256> out{};
  CmdRun how;
  how.cwd = dir.path.c_str();
  how.out = CmdOutput::capture;
  how.err = CmdOutput::capture;
  how.capture = out;
  EXPECT_EQ(cmd_run({"sh", "-c", "ls; echo oops >&2"}, &how), 0);
  // Standard error goes into the same buffer as standard output, after it, in the order the
  // command wrote.
  EXPECT_EQ(std::string(out.data()), "here\noops\n");

  // A working directory that cannot be entered makes the command fail like a program that cannot
  // run, with 127.
  how.cwd = "/no/such/dir";
  EXPECT_EQ(cmd_run({"true"}, &how), 127);
}

TEST(CmdRun, ALongOutputIsCutToTheBufferAndNeverBlocksTheCommand) {
  std::array<char, 16> out{};
  CmdRun how;
  how.out = CmdOutput::capture;
  how.capture = out;
  // Far more than a pipe holds: the runner must keep reading.
  EXPECT_EQ(cmd_run({"head", "-c", "300000", "/dev/zero"}, &how), 0);
  // A 16-byte buffer keeps 15 bytes and saves the last one for the terminating zero; cut reports
  // that output was dropped.
  EXPECT_EQ(how.captured, 15u);
  EXPECT_TRUE(how.cut);
  EXPECT_EQ(out[15], '\0');
}

TEST(CmdRun, DiscardedOutputNeverReachesTheCaller) {
  auto r = testsupport::run_child([] {
    std::printf("before ");  // buffered: must go out before the commands write
    CmdRun quiet;
    quiet.out = CmdOutput::discard;
    quiet.err = CmdOutput::discard;
    cmd_run({"sh", "-c", "echo hidden; echo hidden >&2"}, &quiet);
    cmd_run({"echo", "shown"});
    std::fflush(stdout);
  });
  // The expected text needs "before " ahead of "shown", and neither "hidden" line may appear on
  // the child's standard output or standard error.
  EXPECT_EQ(r.out, "before shown\n");
  EXPECT_EQ(r.err, "");
}

}  // namespace
