// The preload library end to end: a probe program run with it, against a
// server in this process. With DEVREQ_EMULATOR set (the cross build's test)
// the probe and the preload are the powerpc ones, run under qemu-user, and the
// host copy of the preload is loaded into the emulator as on a board.
#include "devreq.h"
#include "devreq_wire.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace wire = devreq::wire;

std::string env_or(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

struct Board {
  std::string pty_path, spi_path;
  std::mutex m;
  uint32_t driven = 0;
  std::vector<std::string> log;
};

// A loopback plug on the port: RTS comes back on CTS and DCD; DSR is always on.
devreq::Hooks hooks_for(Board& b) {
  devreq::Hooks h;
  h.node_for = [&b](const std::string& path, uint64_t) -> std::string {
    if (path == b.pty_path) return "/dev/sp3";
    if (path == b.spi_path) return "/dev/manufacturer";
    return "";
  };
  h.get_modem = [&b](const std::string&) {
    std::lock_guard<std::mutex> l(b.m);
    uint32_t bits = b.driven | wire::kModemDsr;
    if (b.driven & wire::kModemRts) bits |= wire::kModemCts | wire::kModemCar;
    return bits;
  };
  h.set_modem = [&b](const std::string&, uint32_t bits) {
    std::lock_guard<std::mutex> l(b.m);
    b.driven = bits;
  };
  h.spi_transfer = [](const std::string&, std::span<const uint8_t> tx, uint32_t) {
    std::vector<uint8_t> rx;
    for (uint8_t c : tx) rx.push_back(uint8_t(~c));
    return rx;
  };
  h.log = [&b](const std::string& line) {
    std::lock_guard<std::mutex> l(b.m);
    b.log.push_back(line);
  };
  return h;
}

struct PreloadTest : ::testing::Test {
  std::string dir;
  int master = -1;
  Board board;
  devreq::Hooks hooks = hooks_for(board);
  devreq::Server server;
  std::atomic<bool> stop{false};
  std::thread loop;

  void SetUp() override {
    char tmpl[] = "/tmp/devreq_preload.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = std::filesystem::canonical(tmpl);
    master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    board.pty_path = ptsname(master);
    board.spi_path = dir + "/spi";
    std::ofstream(board.spi_path).put('\0');
  }

  void start_server() {
    ASSERT_TRUE(devreq::server_open(server, dir + "/dev.sock"));
    loop = std::thread([this] {
      while (!stop) {
        std::vector<pollfd> fds;
        devreq::server_poll_fds(server, fds);
        if (poll(fds.data(), fds.size(), 100) <= 0) continue;
        for (const pollfd& p : fds)
          if (p.revents) devreq::server_handle(server, p, hooks);
      }
    });
  }

  void TearDown() override {
    stop = true;
    if (loop.joinable()) loop.join();
    devreq::server_close(server);
    if (master >= 0) close(master);
    std::filesystem::remove_all(dir);
  }

  // Runs the probe with the preload and returns its output lines.
  std::vector<std::string> run_probe(const std::string& socket_path,
                                     std::string probe = env_or("DEVREQ_PROBE", DEVREQ_PROBE)) {
    const std::string preload = env_or("DEVREQ_PRELOAD", DEVREQ_PRELOAD);
    std::vector<std::string> args;
    std::istringstream emulator(env_or("DEVREQ_EMULATOR", ""));
    for (std::string word; emulator >> word;) args.push_back(word);
    const bool emulated = !args.empty();
    if (emulated) args.push_back("-E"), args.push_back("LD_PRELOAD=" + preload);
    args.insert(args.end(), {probe, board.pty_path, board.spi_path});

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string_view v(*e);
      if (!v.starts_with("LD_PRELOAD=") && !v.starts_with("BOARDSIM_DEVSOCK=") &&
          !v.starts_with("ASAN_OPTIONS="))
        env.emplace_back(v);
    }
    // The emulator gets the host copy, as under a board's $LIB preload.
    env.push_back("LD_PRELOAD=" + std::string(emulated ? DEVREQ_PRELOAD : preload));
    env.push_back("BOARDSIM_DEVSOCK=" + socket_path);
    // A sanitized probe tolerates a preload loaded ahead of its runtime.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                  "verify_asan_link_order=0");

    std::vector<char*> argv, envp;
    for (std::string& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);

    int out[2];
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    EXPECT_EQ(rc, 0) << argv[0];

    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      text.append(buf, size_t(n));
    }
    close(out[0]);
    int status = -1;
    if (rc == 0) waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;

    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

std::string err(int e) { return std::to_string(e); }

// What a request that no driver knows fails with when it reaches the real
// ioctl: qemu-user refuses the requests it cannot translate with ENOSYS.
std::string unknown_request_err() {
  return err(env_or("DEVREQ_EMULATOR", "").empty() ? ENOTTY : ENOSYS);
}

TEST_F(PreloadTest, EmulatedRequestsAreServedAndOthersPassThrough) {
  start_server();
  const std::vector<std::string> lines = run_probe(server.path);
  const std::vector<std::string> expected = {
      "tiocmget 0 " + err(EDOM) + " 0x100",   // errno untouched by a served request
      "tiocmbis 0 0",
      "tiocmget 0 0 0x164",                  // RTS looped back to CTS and DCD
      "syncmode 0 0",
      "spi_wr_mode 0 0",
      "spi_wr_speed 0 0",
      "spi_rd_mode 0 0 2",
      "spi_rd_speed 0 0 250000",
      "spi_msg 5 0 c33cfffe01",               // rx copied into the program's buffer
      "req6 -1 " + unknown_request_err(),     // not /dev/datakey: the real request
      "fionread 0 0 3",                       // a pipe: the real request
      "pipe_tiocmget -1 " + err(ENOTTY),
      "child_bad 0",                          // parent and child at once, no mix-up
      "parent_bad 0",
      "child_exit 0",
  };
  EXPECT_EQ(lines, expected);

  stop = true;
  loop.join();
  EXPECT_EQ(board.log, (std::vector<std::string>{
                           "modem /dev/sp3 bis 0x004",
                           "ioctl /dev/sp3 0x40047300 01 0a 00 00",
                           "spi /dev/manufacturer mode 2",
                           "spi /dev/manufacturer speed 250000",
                       }));
  // The forked child opened a connection of its own.
  EXPECT_EQ(server.accepted, 2u);
}

void expect_all_passed_through(const std::vector<std::string>& lines) {
  ASSERT_GE(lines.size(), 12u);
  EXPECT_EQ(lines[0], "tiocmget -1 " + err(ENOTTY) + " 0x000");  // a pty has no modem lines
  EXPECT_EQ(lines[3], "syncmode -1 " + unknown_request_err());
  EXPECT_EQ(lines[4], "spi_wr_mode -1 " + unknown_request_err());
  EXPECT_EQ(lines[10], "fionread 0 0 3");
}

TEST_F(PreloadTest, WithoutABoardEverythingPassesThrough) {
  expect_all_passed_through(run_probe(dir + "/no-board.sock"));
}

// qemu-user loads the host copy too: inside the emulator it must not answer.
TEST_F(PreloadTest, InsideQemuEverythingPassesThrough) {
  start_server();
  const std::string probe = dir + "/qemu-probe";
  std::filesystem::copy_file(env_or("DEVREQ_PROBE", DEVREQ_PROBE), probe);
  expect_all_passed_through(run_probe(server.path, probe));
  EXPECT_EQ(server.accepted, 0u);
}

}  // namespace
