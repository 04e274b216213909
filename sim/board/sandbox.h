// Building the board: namespaces, the root file system and the board's init.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "board.h"

namespace board {

// Host things the board takes, held open: the staging root hides /tmp from
// the supervisor, and a bind must come from its current mount namespace.
struct HostFiles {
  int links = -1;                     // the board's /bin (make_links), O_PATH
  int install_fd = -1;                // PREFIX/opt/tovrin/ombrisca, O_PATH
  int stage_lock = -1;                // PREFIX/boards.lock, held shared (open_suite)
  std::vector<std::pair<std::string, int>> ro;  // host path, O_PATH descriptor
  int self_exe = -1;
  int preload_native = -1;
  int preload_ppc = -1;
};

// Where the supervisor sees the board's root.
inline constexpr const char* kStageRoot = "/tmp";
// A path of the board (absolute) where the supervisor sees it.
std::string staged(const std::string& path);

// Lays out (or brings up to date) the board's /bin in dir: a link per
// BusyBox applet, the recording stubs over the applets that would act on
// the machine. The build runs it once (boardsim --make-links), beside
// boardsim, where links_dir finds it.
bool make_links(const std::string& dir, std::string& error);
std::string links_dir(const std::string& self_exe);
// Loopback up, the veth pair, the addresses and the default route, in the
// current network namespace (network.cpp).
bool set_up_network(const Description& d, std::string& error);
// New user namespace (root inside), then mount, IPC, network and UTS ones.
// holder: the child that made the user namespace, already sent SIGKILL;
// the caller reaps it.
bool enter_namespaces(const Description& d, pid_t& holder, std::string& error);
// The board's file system at kStageRoot, /dev without the emulated nodes.
bool build_root(const Description& d, HostFiles& h, std::string& error);

struct InitSpec {
  Arch arch = Arch::native;
  std::vector<std::string> argv;
  std::vector<std::string> env;
  std::string cwd;
  std::string console;   // "" = keep descriptors 0-2; else a device for 0 and 1
  std::string stderr_path;  // with a console: where descriptor 2 goes ("" = keep)
  bool new_session = false;
};

// Starts the board's init (pid 1 in new pid and mount namespaces) that pivots
// into the board's root and runs the program. Returns its pid (-1 on error).
pid_t start_init(const InitSpec& spec, std::string& error);

// Runs a host program with an argument vector (before the board starts);
// returns its exit status, or -1.
int run_host(const std::vector<std::string>& argv, std::string* output = nullptr);

// Creates the directories of path below the stage root (path relative).
bool make_dirs(const std::string& path, mode_t mode = 0755);
bool write_file(const std::string& path, std::string_view contents, mode_t mode = 0644);

// machine.cpp: the controller's timers and memory size.
// ./timer1 ... ./timer34 in the suite directory.
bool create_timer_files(std::string& error);
// The memory size that the preload reports to the programs (kMemoryFacts).
bool write_memory_facts(const Description& d);

}  // namespace board
