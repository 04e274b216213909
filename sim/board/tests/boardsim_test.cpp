// boardsim seen from the machine that runs it: exit statuses, and nothing the
// board does reaching the machine or outliving the board.
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <poll.h>
#include <signal.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Holds one running boardsim child. `in` and `out` are the parent's ends of its pipes, and -1
// means closed or never opened. `output` keeps everything read so far, so a later wait_output also
// finds text that an earlier call already read.
struct BoardRun {
  pid_t pid = -1;
  int in = -1;   // the board program's standard input
  int out = -1;  // its standard output
  std::string output;
};

// Starts boardsim (no view, the build tree visible) with extra options and
// the program argv; with errors, boardsim's standard error joins the output.
BoardRun start_board(const std::vector<std::string>& options, const std::vector<std::string>& argv,
                     bool errors = false) {
  // boardsim's own options come first: the fixed ones, then the caller's. A "--" follows, and
  // after it the program argv, so the program's arguments are never taken as boardsim options.
  std::vector<std::string> args = {BOARDSIM, "--no-view", "--ro", BUILD_DIR};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back("--");
  args.insert(args.end(), argv.begin(), argv.end());
  // O_CLOEXEC keeps the parent's pipe ends out of the board program. dup2 below gives descriptors
  // 0, 1 and 2 without that flag, so only those survive the exec.
  int in[2], out[2];
  EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
  BoardRun r;
  r.pid = fork();
  if (r.pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    // With errors set, boardsim's refusal messages land in the same pipe as the program's output.
    // RefusalsQuoteWhatWasRefused searches that combined text.
    if (errors) dup2(out[1], 2);
    std::vector<char*> a;
    for (auto& s : args) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    execv(a[0], a.data());
    // _exit rather than return or exit, so a failed execv leaves the child without running the
    // test process's exit handlers. The caller then sees status 127.
    _exit(127);
  }
  // The parent must close the child's ends. If the write end of `out` stayed open here, a read on
  // `out` would never see end of file after the board ends, and finish would wait out its whole
  // time-out.
  close(in[0]);
  close(out[1]);
  r.in = in[1];
  r.out = out[0];
  return r;
}

// Reads the board's output until text shows (or it ends, or the time-out).
bool wait_output(BoardRun& r, const std::string& text, int timeout_ms = 60000) {
  // A single deadline covers the whole wait, and each poll gets only the time left. Several
  // partial reads therefore never stretch it past timeout_ms.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (r.output.find(text) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd pfd{r.out, POLLIN, 0};
    if (poll(&pfd, 1, static_cast<int>(left)) <= 0) return false;
    char buf[4096];
    ssize_t n = read(r.out, buf, sizeof buf);
    // A read of zero means the board closed its output, and a failure also ends the wait. The
    // answer then rests on what arrived before.
    if (n <= 0) return r.output.find(text) != std::string::npos;
    r.output.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

// Ends a run and returns its exit status. Closing stdin lets a program that reads to end of input
// finish, as board_shm's loop does. Draining the output keeps the board from blocking on a full
// pipe. It returns -1 when the board was killed on the time-out or ended by a signal. The output
// wait and the reap each get timeout_ms, so the whole call can take up to twice that.
int finish(BoardRun& r, int timeout_ms = 120000) {
  if (r.in >= 0) close(r.in);
  r.in = -1;
  // The text sought is a single NUL byte, so the wait in practice runs until the output ends or
  // the time runs out. All of it stays in r.output.
  wait_output(r, std::string(1, '\0'), timeout_ms);  // to the end of the output
  close(r.out);
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // With WNOHANG the loop keeps checking the deadline instead of blocking on a board that does not
  // end.
  while (waitpid(r.pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(r.pid, SIGKILL);
      waitpid(r.pid, &status, 0);
      return -1;
    }
    // A poll on zero descriptors serves as a 20 ms sleep between checks.
    pollfd none{-1, 0, 0};
    poll(&none, 0, 20);
  }
  // Only a normal exit yields a status, so "kill -9 $$" only shows as 137 if boardsim itself exits
  // with that code.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs script under /bin/sh -c in a fresh board with nothing on its input, because finish closes
// stdin at once. It returns finish's status and, if asked, the board's standard output.
int run_sh(const std::string& script, std::string* output = nullptr,
           const std::vector<std::string>& options = {}) {
  BoardRun r = start_board(options, {"/bin/sh", "-c", script});
  int status = finish(r);
  if (output) *output = r.output;
  return status;
}

// Lists each IPv4 address of this machine as "name address", in getifaddrs order. Equal lists
// before and after a board show that the board's ifconfig changed nothing here.
std::vector<std::string> host_addresses() {
  std::vector<std::string> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    // Some interfaces have no address at all, so ifa_addr is checked before its family is read.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
    out.push_back(std::string(a->ifa_name) + " " + text);
  }
  freeifaddrs(list);
  return out;
}

// Returns a file's whole text. A file that cannot be opened, such as the cmdline of a process that
// just ended, gives an empty string.
std::string file_text(const char* path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Processes of this machine whose command line contains marker.
int processes_with(const std::string& marker) {
  int count = 0;
  DIR* d = opendir("/proc");
  // If /proc cannot be opened, d is null, the loop never runs and the count is 0.
  while (dirent* e = d ? readdir(d) : nullptr) {
    // Only the numbered entries of /proc are processes.
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::string cmd = file_text(("/proc/" + std::string(e->d_name) + "/cmdline").c_str());
    // cmdline separates arguments with NUL bytes. Turning them into spaces lets a marker such as
    // "sleep 4321.N" match across two arguments.
    for (char& c : cmd)
      if (c == '\0') c = ' ';
    if (cmd.find(marker) != std::string::npos) ++count;
  }
  if (d) closedir(d);
  return count;
}

// Counts this machine's shared memory segments with key 0x2020. /proc/sysvipc/shm shows the key in
// decimal in its first column, so that segment's line starts with 8224.
int shm_segments_with_key_2020() {
  std::istringstream in(file_text("/proc/sysvipc/shm"));
  std::string line;
  int count = 0;
  // The first line holds column names, not a segment.
  std::getline(in, line);  // heading
  while (std::getline(in, line)) {
    std::istringstream words(line);
    long key = 0;
    words >> key;
    if (key == 0x2020) ++count;
  }
  return count;
}

TEST(BoardsimTest, ExitStatusTellsHowTheBoardEnded) {
  struct Case {
    const char* script;
    int status;
  };
  // Each script's expected status: its own exit code; 128 plus the signal number, 137 for kill -9;
  // or the code boardsim gives each way the board ended. Note that busybox poweroff -f is expected
  // to give 101, like halt, not 102.
  for (Case c : {Case{"exit 0", 0}, Case{"exit 7", 7}, Case{"kill -9 $$", 128 + 9},
                 Case{"reboot", 100}, Case{"halt", 101}, Case{"poweroff", 102},
                 Case{"/usr/bin/busybox reboot -f", 100}, Case{"/usr/bin/busybox poweroff -f", 101}}) {
    EXPECT_EQ(run_sh(c.script), c.status) << c.script;
  }
  // A program that cannot start is a board that could not be built.
  BoardRun missing = start_board({}, {"/no/such/program"});
  // Status 125 sets a board that could not start its program apart from any status the program
  // itself could give.
  EXPECT_EQ(finish(missing), 125);
}

// Records this machine's addresses, root read-only flag, host name and /etc/hosts. It then changes
// all of them inside a board and checks that none changed here.
TEST(BoardsimTest, NetworkMountAndNameChangesStayInTheBoard) {
  auto addresses = host_addresses();
  struct statvfs root_before{};
  ASSERT_EQ(statvfs("/", &root_before), 0);
  char host_name[256] = {};
  gethostname(host_name, sizeof host_name);
  std::string hosts_before = file_text("/etc/hosts");

  std::string out;
  int status = run_sh(
      "ifconfig eth0 10.20.70.10 netmask 255.255.255.0 up && route add default gw 10.20.70.1 && "
      "ifconfig eth0 && cat /proc/net/route && echo '10.1.1.1 tovlogger' >> /etc/hosts && "
      "hostname board-x && /usr/bin/busybox mount -o remount,ro / && "
      "if touch /written 2>/dev/null; then echo root-writable; else echo root-read-only; fi",
      &out);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("inet addr:10.20.70.10"), std::string::npos) << out;
  EXPECT_NE(out.find("root-read-only"), std::string::npos) << out;
  EXPECT_NE(out.find("eth0\t00000000\t0146140A"), std::string::npos) << out;  // default via 10.20.70.1

  EXPECT_EQ(host_addresses(), addresses);
  struct statvfs root_after{};
  ASSERT_EQ(statvfs("/", &root_after), 0);
  // Only the read-only bit is compared, since other mount flags are not what the script changed.
  EXPECT_EQ(root_after.f_flag & ST_RDONLY, root_before.f_flag & ST_RDONLY);
  char name_after[256] = {};
  gethostname(name_after, sizeof name_after);
  EXPECT_STREQ(name_after, host_name);
  EXPECT_EQ(file_text("/etc/hosts"), hosts_before);
}

TEST(BoardsimTest, NoProcessOrMountOutlivesTheBoard) {
  std::string mounts_before = file_text("/proc/self/mountinfo");
  // The pid makes the marker unique to this test run. As sleep's argument it also means 4321
  // seconds, so an escaped sleep would still be running when processes_with looks.
  std::string marker = "4321." + std::to_string(getpid());
  std::string out;
  // setsid and the redirections detach the sleep from the shell and the board's pipes. Only the
  // board's own end can stop it then.
  EXPECT_EQ(run_sh("setsid sleep " + marker + " </dev/null >/dev/null 2>&1 & echo started", &out), 0);
  EXPECT_NE(out.find("started"), std::string::npos);
  EXPECT_EQ(processes_with("sleep " + marker), 0);
  EXPECT_EQ(file_text("/proc/self/mountinfo"), mounts_before);
}

TEST(BoardsimTest, TwoBoardsCreateTheDataModuleKeyAtTheSameTime) {
  int host_segments = shm_segments_with_key_2020();
  BoardRun a = start_board({}, {BOARD_SHM});
  BoardRun b = start_board({}, {BOARD_SHM});
  // Both boards must report "created" before the count is taken. Only then do both segments exist
  // at the same moment, which two exclusive creations with one key allow only if each board has
  // its own IPC space.
  ASSERT_TRUE(wait_output(a, "created")) << a.output;
  ASSERT_TRUE(wait_output(b, "created")) << b.output;
  EXPECT_EQ(shm_segments_with_key_2020(), host_segments);
  // finish closes each board's input, which ends board_shm's read loop. It then removes its
  // segment and prints "removed".
  EXPECT_EQ(finish(a), 0);
  EXPECT_EQ(finish(b), 0);
  EXPECT_NE(a.output.find("removed"), std::string::npos);
  EXPECT_NE(b.output.find("removed"), std::string::npos);
}

TEST(BoardsimTest, BadDescriptionsAreRefusedBeforeTheBoardStarts) {
  for (const char* line : {"port sp7 loopback", "port sp1 cable sp6", "port sp6 loopback", "port /dev/sp6 peer",
                           "no-port sp6", "no-port sp7", "port sp1 sideways",
                           "file ../etc/passwd text:x", "file null text:x", "file sp1 empty", "file pts/0 empty", "file datakey hex:0", "net eth2 1.2.3.4/8", "net eth0 sideways", "net eth2 down",
                           "panel rows 17", "panel display off", "route default gw", "wobble",
                           "stall sp7 100", "stall sp1", "stall sp1 -5",
                           "value cpuactive 1", "value cpuactive zz", "value ../led 00", "value sci 00",
                           "panel ident maybe", "panel status half", "panel serial off"}) {
    std::string out;
    // Status 2 and no "ran" show the line was refused before the program started.
    EXPECT_EQ(run_sh("echo ran", &out, {"--set", line}), 2) << line;
    EXPECT_EQ(out.find("ran"), std::string::npos) << line;
  }
  // A board keeps at least one way to its panel.
  std::string out;
  // Dropping both panel ways must be refused in either order, not just when one particular line
  // comes last.
  EXPECT_EQ(run_sh("echo ran", &out, {"--set", "panel display none", "--set", "panel serial none"}), 2);
  EXPECT_EQ(run_sh("echo ran", &out, {"--set", "panel serial none", "--set", "panel display none"}), 2);
  EXPECT_EQ(out.find("ran"), std::string::npos);
}

// A refusal names what it refused, so that a typing slip shows.
TEST(BoardsimTest, RefusalsQuoteWhatWasRefused) {
  struct Case {
    const char* line;
    int status;
    const char* text;
  } cases[] = {
      {"port sp1 loopbak", 2, "unknown attachment 'loopbak'"},
      {"port sp2 loopback, cabel sp3", 2, "unknown attachment 'cabel sp3'"},
      {"port sp3 cable", 2, "unknown attachment 'cable'"},
      {"medium usb /tmp/no-stick", 125, "medium usb /tmp/no-stick: not a directory on the board"},
  };
  for (const Case& c : cases) {
    // errors is true because the refusal text is written to boardsim's standard error.
    BoardRun r = start_board({"--set", c.line}, {"/bin/sh", "-c", "echo program ran"}, true);
    EXPECT_EQ(finish(r), c.status) << c.line;
    EXPECT_NE(r.output.find(c.text), std::string::npos) << c.line << ": " << r.output;
    EXPECT_EQ(r.output.find("program ran"), std::string::npos) << c.line;
  }
}

TEST(BoardsimTest, DescriptionAttachesPortsAndSetsAddresses) {
  std::string out;
  // The C++ source holds "\\x20", so boardsim receives the escape \x20. That is a space, and the
  // eeprom node must read "MAC ok".
  int status = run_sh("ifconfig eth0; ifconfig eth1; cat /etc/network/interfaces; cat /dev/eeprom",
                      &out,
                      {"--set", "net eth0 10.20.70.10/24", "--set", "net eth1 10.20.71.10/24",
                       "--set", "route default 10.20.70.1", "--set", "file eeprom text:MAC\\x20ok"});
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("inet addr:10.20.70.10"), std::string::npos) << out;
  EXPECT_NE(out.find("inet addr:10.20.71.10"), std::string::npos) << out;
  // The /24 prefix of the net lines becomes this netmask.
  EXPECT_NE(out.find("netmask 255.255.255.0"), std::string::npos) << out;
  EXPECT_NE(out.find("gateway 10.20.70.1"), std::string::npos) << out;
  EXPECT_NE(out.find("MAC ok"), std::string::npos) << out;
}

TEST(BoardsimTest, DescriptionLeavesALinkDownAndItsPeerWithoutCarrier) {
  struct Case {
    const char* line;
    const char* eth0;  // the flags BusyBox's ifconfig shows
    const char* eth1;
  };
  const Case cases[] = {
      {"net eth0 down", "BROADCAST MULTICAST ", "UP BROADCAST MULTICAST "},
      {"net eth1 down", "UP BROADCAST MULTICAST ", "BROADCAST MULTICAST "},
  };
  for (const Case& c : cases) {
    std::string out;
    // -a makes ifconfig also show an interface that is down. The script prints eth0's line first
    // and eth1's second, which is the order the getlines below expect.
    ASSERT_EQ(run_sh("ifconfig -a eth0 | grep MTU; ifconfig -a eth1 | grep MTU", &out, {"--set", c.line}), 0)
        << c.line << "\n" << out;
    std::istringstream lines(out);
    std::string eth0, eth1;
    std::getline(lines, eth0);
    std::getline(lines, eth1);
    EXPECT_NE(eth0.find(c.eth0), std::string::npos) << c.line << ": " << eth0;
    EXPECT_NE(eth1.find(c.eth1), std::string::npos) << c.line << ": " << eth1;
    // Neither interface may show RUNNING. Taking one link down leaves its peer up but without
    // carrier.
    EXPECT_EQ(out.find("RUNNING"), std::string::npos) << c.line << "\n" << out;
  }
  std::string out;
  ASSERT_EQ(run_sh("ifconfig eth0 | grep MTU", &out), 0);
  EXPECT_NE(out.find("UP BROADCAST RUNNING MULTICAST"), std::string::npos) << "both up by default: " << out;
}

TEST(BoardsimTest, SuiteAndReadOnlyTreesStayUnchangedOnTheMachine) {
  // Both below /tmp, where the supervisor stages the board's root.
  char dir[] = "/tmp/boardsim_test.XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string base = dir;
  // The suite directory sits inside the tree given both as --install and as --ro. Inside the board
  // it is writable while the rest of that tree is read-only.
  std::string suite = base + "/opt/tovrin/ombrisca";
  std::filesystem::create_directories(suite);
  { std::ofstream(suite + "/program") << "original\n"; }
  { std::ofstream(base + "/data") << "data\n"; }

  std::string out;
  int status = run_sh("cat " + base + "/data && cat program && echo changed > program && rm -f " +
                          base + "/data; cat program; touch " + base + "/new || echo read-only",
                      &out, {"--install", base, "--ro", base, "--cwd", "/opt/tovrin/ombrisca"});
  EXPECT_EQ(status, 0) << out;
  // rm's complaint goes to standard error, which is not captured. The exact output therefore
  // shows: data readable, the program readable and then changed, and the touch refused.
  EXPECT_EQ(out, "data\noriginal\nchanged\nread-only\n");
  EXPECT_EQ(file_text((suite + "/program").c_str()), "original\n");
  EXPECT_EQ(file_text((base + "/data").c_str()), "data\n");
  std::filesystem::remove_all(base);
}

// Runs a host program with an argument vector; its exit status (-1: none).
int run_command(const std::vector<std::string>& argv) {
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> a;
    for (auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    execv(a[0], a.data());
    _exit(127);
  }
  int status = 0;
  // A failed fork and a child that could not be reaped both give -1.
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int entries_in(const std::string& dir) {
  int n = 0;
  // directory_iterator throws if the directory cannot be read, which fails the test rather than
  // counting 0.
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

// Each entry of a directory of links with its target, in name order.
std::string links_in(const std::string& dir) {
  std::vector<std::string> lines;
  for (auto& e : std::filesystem::directory_iterator(dir)) {
    std::error_code ec;
    std::string target = std::filesystem::read_symlink(e.path(), ec).string();
    // A non-link entry is listed as "(not a link)" instead of being skipped, so it still makes two
    // listings differ.
    lines.push_back(e.path().filename().string() + " -> " + (ec ? "(not a link)" : target));
  }
  // Sorting makes the text independent of the order in which the directory lists its entries.
  std::sort(lines.begin(), lines.end());
  std::string all;
  for (auto& l : lines) all += l + "\n";
  return all;
}

TEST(BoardsimTest, BinChangesStayInTheBoard) {
  // boardsim's link directory on this machine: removing or adding entries in the board's /bin or
  // /sbin must leave it unchanged.
  const std::string links = std::string(BOARDSIM) + "-bin";
  const std::string before = links_in(links);
  std::string out;
  EXPECT_EQ(run_sh("rm /bin/ls && echo added > /sbin/added && cat /sbin/added; "
                   "test -e /bin/ls || echo gone; test -L /sbin/ls && echo kept",
                   &out),
            0);
  EXPECT_EQ(out, "added\ngone\nkept\n");
  EXPECT_EQ(links_in(links), before);
}

TEST(BoardsimTest, MakeLinksBringsAnOlderBinUpToDate) {
  char dir[] = "/tmp/boardsim_links.XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string older = dir;
  // An applet BusyBox no longer has, a link gone wrong, one already right.
  ASSERT_EQ(symlink("/usr/bin/busybox", (older + "/no-such-applet").c_str()), 0);
  ASSERT_EQ(symlink("/nowhere", (older + "/sh").c_str()), 0);
  ASSERT_EQ(symlink("/run/boardsim/boardsim", (older + "/mount").c_str()), 0);
  // --make-links must drop the unknown applet, repoint sh, and keep mount. The result must equal
  // the current link directory.
  ASSERT_EQ(run_command({BOARDSIM, "--make-links", older}), 0);
  EXPECT_EQ(links_in(older), links_in(std::string(BOARDSIM) + "-bin"));
  std::filesystem::remove_all(older);
}

TEST(BoardsimTest, RunningBoardKeepsItsSuiteWhenTheStageIsLaidOutAgain) {
  // A build tree of its own whose install writes two programs of one
  // generation, and the stage the build lays out from it.
  char dir[] = "/tmp/boardsim_stage.XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string base = dir;
  std::string build = base + "/build", stage = base + "/stage";
  std::filesystem::create_directories(build);
  // Each lay-out rewrites the install script so both programs hold one generation word. It then
  // runs the stage script on it through cmake -P.
  auto lay_out = [&](const std::string& generation) {
    std::ofstream(build + "/cmake_install.cmake")
        << "foreach(p om_one om_two)\n"
           "  file(WRITE \"${CMAKE_INSTALL_PREFIX}/opt/tovrin/ombrisca/${p}\" \"" << generation << "\\n\")\n"
           "endforeach()\n";
    return run_command({CMAKE_COMMAND, "-DBUILD_DIR=" + build, "-DSTAGE=" + stage, "-P", STAGE_SCRIPT});
  };
  ASSERT_EQ(lay_out("first"), 0);

  const std::string show = "cat om_one om_two; ls";
  // The shell prints the suite, blocks on "read go" until the parent writes a line, then prints it
  // again. Both views of one running board are then compared.
  BoardRun running = start_board({"--install", stage, "--cwd", "/opt/tovrin/ombrisca"},
                                 {"/bin/sh", "-c", show + "; read go; " + show});
  // om_two appears only in ls's listing, so seeing it means the board already showed its suite
  // before the stage is laid out again.
  ASSERT_TRUE(wait_output(running, "om_two\n")) << running.output;
  ASSERT_EQ(lay_out("second"), 0);
  EXPECT_EQ(file_text((stage + "/opt/tovrin/ombrisca/om_one").c_str()), "second\n");
  ASSERT_EQ(write(running.in, "go\n", 3), 3);
  EXPECT_EQ(finish(running), 0);
  // Before and after the new lay-out: the first generation, every program,
  // the timers beside them.
  const std::string suite = "first\nfirst\nom_one\nom_two\ntimer1\ntimer12\ntimer2\ntimer3\ntimer34\ntimer4\n";
  EXPECT_EQ(running.output, suite + suite);

  // A board started now has the new suite; the stage the first board held
  // goes with the next lay-out, once no board uses it.
  std::string out;
  EXPECT_EQ(run_sh("cat /opt/tovrin/ombrisca/om_two", &out, {"--install", stage}), 0);
  EXPECT_EQ(out, "second\n");
  // While the first board's stage has not gone yet, two entries are expected. After the next
  // lay-out, with no board using the older one, only one.
  EXPECT_EQ(entries_in(stage + ".d"), 2);
  ASSERT_EQ(lay_out("third"), 0);
  EXPECT_EQ(entries_in(stage + ".d"), 1);
  std::filesystem::remove_all(base);
}

// Runs board_demo in the person's view on a fresh terminal: the panel drawn
// there, one key typed, and the bytes the program got for it seen on the
// panel (`got`, as board_demo shows them). Returns the board's exit status
// (-1 on a failure).
int persons_view_round(const std::vector<std::string>& options, std::string* drawn,
                       std::string_view typed = "q", const char* got = "Pass: key 71") {
  // A fresh pseudo-terminal stands in for the person's terminal. Without --no-view, boardsim draws
  // its view on it.
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
  std::string slave_name = ptsname(master);
  std::vector<std::string> args = {BOARDSIM, "--ro", BUILD_DIR};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {"--", BOARD_DEMO});
  pid_t pid = fork();
  if (pid == 0) {
    // After setsid, opening the slave without O_NOCTTY makes it the child's controlling terminal,
    // as a real terminal would be.
    setsid();
    int slave = open(slave_name.c_str(), O_RDWR);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    std::vector<char*> a;
    for (auto& arg : args) a.push_back(const_cast<char*>(arg.c_str()));
    a.push_back(nullptr);
    execv(a[0], a.data());
    _exit(127);
  }
  BoardRun r;
  r.pid = pid;
  // Only the master is read. r.in stays -1, so finish closes no input and just drains and closes
  // the master.
  r.out = master;
  bool ok = wait_output(r, "Press a key") &&
            write(master, typed.data(), typed.size()) == static_cast<ssize_t>(typed.size()) &&
            wait_output(r, got);
  int status = finish(r);
  *drawn = r.output;
  // The status counts only when the prompt came, the key was written and the expected bytes
  // showed. Otherwise the result is -1 whatever the board returned.
  return ok ? status : -1;
}

TEST(BoardsimTest, PersonsViewDrawsThePanelAndTypesKeys) {
  std::string drawn;
  // board_demo exits with the first byte of the key, so typing "q" (0x71) yields status 'q', and
  // the panel shows "Pass: key 71".
  EXPECT_EQ(persons_view_round({}, &drawn), 'q') << drawn;
  EXPECT_NE(drawn.find("Panel type: B"), std::string::npos) << drawn;
}

TEST(BoardsimTest, PersonsViewSendsThePanelKeysSequences) {
  // The person's terminal keys become the panel's keys, which the program
  // gets as the controller's keypad sends them.
  struct Case {
    const char* what;
    std::vector<std::string> options;
    std::string_view typed;
    const char* got;
    int status;  // board_demo ends with the key's first byte
  };
  // Each expected status is the first byte received. In the default mode the keys arrive as
  // three-byte sequences starting with 0x1b, and in single-byte mode Esc arrives as 0x87.
  const Case cases[] = {
      {"Esc Esc: the escape key", {}, "\x1b\x1b", "Pass: key 1b 4f 53", 0x1b},
      {"F1: NEXT", {}, "\x1bOP", "Pass: key 1b 4f 50", 0x1b},
      {"F4: the aux switch on", {}, "\x1bOS", "Pass: key 1b 4f 54", 0x1b},
      {"Esc in single-byte mode", {"--set", "panel keys single-byte"}, "\x1b\x1b", "Pass: key 87", 0x87},
  };
  for (const Case& c : cases) {
    std::string drawn;
    EXPECT_EQ(persons_view_round(c.options, &drawn, c.typed, c.got), c.status)
        << c.what << "\n"
        << drawn;
  }
}

TEST(BoardsimTest, PersonsViewWithoutTheDisplayDeviceUsesThePanelPort) {
  // The program's standard input and output are /dev/sp6, where a 38400
  // bit/s panel never answers its identification query.
  std::string drawn;
  EXPECT_EQ(persons_view_round({"--set", "panel display none", "--set", "panel speed 38400"}, &drawn),
            'q')
      << drawn;
  EXPECT_NE(drawn.find("Panel type: ?"), std::string::npos) << drawn;
}

}  // namespace
