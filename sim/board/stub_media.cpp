// Stubs that act inside the board after recording their call:
//   mount    a USB stick (/dev/sda1) or an NFS share (-t nfs, HOST:PATH)
//            mounts the directory the test set up for that medium (bind
//            mount), failing like the real mount when it is absent or
//            already mounted there;
//   umount   takes a medium's mount away again (below /media or /mnt);
//   syslogd  a stand-in for the log daemon: it stays running under its name
//            (pidof finds it, kill ends it) and leaves /dev/log to the
//            board's collector, so every record still reaches the test;
//   kill     the real kill, recorded.
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "board.h"
#include "board_client.h"
#include "board_protocol.h"

namespace board {
namespace {

std::string_view base_name(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The path without trailing slashes ("/" stays).
std::string trimmed(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Mount points as /proc/self/mountinfo lists them (octal escapes undone).
std::vector<std::string> mount_points() {
  std::vector<std::string> points;
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string id, parent, dev, root, point;
    if (!(words >> id >> parent >> dev >> root >> point)) continue;
    std::string decoded;
    for (std::size_t i = 0; i < point.size(); ++i) {
      if (point[i] == '\\' && i + 3 < point.size()) {
        decoded += static_cast<char>(std::strtol(point.substr(i + 1, 3).c_str(), nullptr, 8));
        i += 3;
      } else {
        decoded += point[i];
      }
    }
    points.push_back(decoded);
  }
  return points;
}

bool is_mount_point(const std::string& path) {
  for (const std::string& p : mount_points())
    if (p == path) return true;
  return false;
}

struct MountArgs {
  std::string type;                // -t
  std::vector<std::string> plain;  // source, target
};

MountArgs parse_mount(int argc, char** argv) {
  MountArgs m;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "-t" || a == "-o") {
      if (i + 1 < argc && a == "-t") m.type = argv[i + 1];
      ++i;
    } else if (a.starts_with("-t") && a.size() > 2) {
      m.type = std::string(a.substr(2));
    } else if (!a.empty() && a[0] == '-') {
      continue;
    } else {
      m.plain.emplace_back(a);
    }
  }
  return m;
}

int mount_failed(const std::string& source, const std::string& target, int error) {
  fprintf(stderr, "mount: mounting %s on %s failed: %s\n", source.c_str(), target.c_str(), strerror(error));
  return 255;
}

// The directory the test set up for a medium, or "" while it is absent.
bool medium_dir(const char* which, std::string& dir) {
  boardclient::Board b;
  std::string reply;
  if (!boardclient::board_request(b, std::string("medium-path ") + which, reply)) {
    fprintf(stderr, "mount: %s\n", b.error.c_str());
    return false;
  }
  return boardproto::unescape(reply, dir);
}

// Returns -1 when the call is no medium's (it is then only recorded).
int mount_medium(int argc, char** argv) {
  MountArgs m = parse_mount(argc, argv);
  if (m.plain.size() != 2) return -1;
  const std::string& source = m.plain[0];
  const char* which = source == kStickDevice                                     ? "usb"
                      : m.type == "nfs" && source.find(":/") != std::string::npos ? "nfs"
                                                                                   : nullptr;
  if (which == nullptr) return -1;
  std::string dir;
  if (!medium_dir(which, dir)) return 255;
  const std::string& target = m.plain[1];
  // No stick in the slot, no server answering.
  if (dir.empty()) return mount_failed(source, target, which[0] == 'u' ? ENXIO : ECONNREFUSED);
  if (int error = mount_medium_dir(dir.c_str(), target.c_str()); error != 0)
    return mount_failed(source, target, error);
  return 0;
}

// Returns -1 when no argument is a medium's mount point.
int umount_medium(int argc, char** argv) {
  int status = -1;
  for (int i = 1; i < argc; ++i) {
    std::string a = trimmed(argv[i]);
    if (a.empty() || a[0] == '-') continue;
    if (!a.starts_with("/media/") && !a.starts_with("/mnt/")) continue;
    // The unmount's own errno, taken before anything else can change it.
    const bool mounted = is_mount_point(a);
    if (!mounted || umount2(a.c_str(), 0) != 0) {
      const int error = mounted ? errno : EINVAL;
      fprintf(stderr, "umount: can't unmount %s: %s\n", a.c_str(), strerror(error));
      status = 1;
    } else if (status < 0) {
      status = 0;
    }
  }
  return status;
}

// The log daemon's stand-in: detaches like the real one (unless -n) and
// then only waits to be killed.
int syslogd_standin(int argc, char** argv) {
  bool foreground = false;
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "-n") foreground = true;
  if (!foreground) {
    pid_t pid = fork();
    if (pid < 0) {
      perror("syslogd");
      return 1;
    }
    if (pid > 0) return 0;
    setsid();
    int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
      for (int fd = 0; fd <= 2; ++fd) dup2(null_fd, fd);
      if (null_fd > 2) close(null_fd);
    }
  }
  sigset_t ending;
  sigemptyset(&ending);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    sigaddset(&ending, sig);
    signal(sig, SIG_DFL);
  }
  sigprocmask(SIG_UNBLOCK, &ending, nullptr);
  for (;;) pause();
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

int mount_medium_dir(const char* dir, const char* target) {
  struct stat medium{}, point{};
  if (stat(dir, &medium) != 0 || stat(target, &point) != 0) return errno;
  // The kernel refuses a medium where it shows already; over another one it
  // stacks, and the one below is hidden until that is unmounted.
  if (same_file(medium, point)) return EBUSY;
  return mount(dir, target, nullptr, MS_BIND | MS_REC, nullptr) == 0 ? 0 : errno;
}

int unmount_medium_dir(const char* dir, const char* target) {
  struct stat medium{}, point{};
  if (stat(dir, &medium) != 0 || stat(target, &point) != 0 || !same_file(medium, point)) return 0;
  // A pulled stick cannot refuse: detached even while a program holds a file on it.
  return umount2(target, MNT_DETACH) == 0 ? 0 : errno;
}

bool run_acting_stub(int argc, char** argv, int& status) {
  std::string_view name = base_name(argv[0]);
  if (name == "mount") {
    status = mount_medium(argc, argv);
    return status >= 0;
  }
  if (name == "umount") {
    status = umount_medium(argc, argv);
    return status >= 0;
  }
  if (name == "syslogd") {
    status = syslogd_standin(argc, argv);
    return true;
  }
  if (name == "kill") {
    std::vector<char*> args(argv, argv + argc);
    args.push_back(nullptr);
    execv("/usr/bin/busybox", args.data());
    perror("kill");
    status = 127;
    return true;
  }
  return false;
}

}  // namespace board
