// The install medium and the reboot stubs' mode, as a test sets them: which
// directory the mount stub mounts for the USB stick and for the NFS share,
// and whether a reboot ends the board or only records.
//
// The stick is hot-plugged as on a controller: put into the slot (at start
// or by a request) it is mounted at /media/sda1, pulled out it is unmounted,
// each hot-plug call written to the command log like the stubs' calls. The
// share is mounted only when a program asks for it.
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "board_protocol.h"
#include "sandbox.h"
#include "supervisor.h"

namespace board {
namespace {

// The hot-plug's own calls, as the command log shows them.
const std::vector<std::string> kHotplugMount = {"mount", kStickDevice, kStickMountPoint};
const std::vector<std::string> kHotplugUnmount = {"umount", "-l", kStickMountPoint};

int is_directory(const char* dir, const char*) {
  struct stat st{};
  if (stat(dir, &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// Runs step(dir, the stick's mount point) in a child whose root is the
// board's: before the board's init runs, in the supervisor's own mount
// namespace (init starts with a copy of its mounts), afterwards in init's.
// The child makes system calls only, as the supervisor has threads by then.
// Returns 0 or an errno.
int in_board(const Supervisor& s, int (*step)(const char*, const char*), const std::string& dir) {
  const bool running = s.init_pid > 0;
  const std::string proc = "/proc/" + std::to_string(s.init_pid);
  int ns = running ? open((proc + "/ns/mnt").c_str(), O_RDONLY | O_CLOEXEC) : -1;
  int root = open(running ? (proc + "/root").c_str() : kStageRoot, O_PATH | O_DIRECTORY | O_CLOEXEC);
  int result = 0;
  if (root < 0 || (running && ns < 0)) {
    result = errno;
  } else if (pid_t pid = fork(); pid < 0) {
    result = errno;
  } else if (pid == 0) {
    if (ns >= 0 && setns(ns, CLONE_NEWNS) != 0) _exit(errno);
    if (fchdir(root) != 0 || chroot(".") != 0 || chdir("/") != 0) _exit(errno);
    _exit(step(dir.c_str(), kStickMountPoint));
  } else {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result = WIFEXITED(status) ? WEXITSTATUS(status) : EIO;
  }
  if (ns >= 0) close(ns);
  if (root >= 0) close(root);
  return result;
}

std::string stick_error(const std::string& dir, const char* what, int error) {
  return "medium usb " + dir + ": " + what + " (" + strerror(error) + ")";
}

// The stick in DIR was put into the slot: the hot-plug mounts it.
bool stick_inserted(const Supervisor& s, const std::string& dir, std::string& error) {
  log_command(staged(kCommandLog), kHotplugMount);
  if (int e = in_board(s, mount_medium_dir, dir); e != 0)
    return error = stick_error(dir, "the hot-plug's mount at /media/sda1 failed", e), false;
  return true;
}

// The stick in DIR was pulled out: the hot-plug unmounts it where it shows.
bool stick_pulled(const Supervisor& s, const std::string& dir, std::string& error) {
  log_command(staged(kCommandLog), kHotplugUnmount);
  if (int e = in_board(s, unmount_medium_dir, dir); e != 0)
    return error = stick_error(dir, "the hot-plug's unmount of /media/sda1 failed", e), false;
  return true;
}

// A stick is a directory on the board: refused before anything changes.
bool stick_exists(const Supervisor& s, const std::string& dir, std::string& error) {
  if (int e = in_board(s, is_directory, dir); e != 0)
    return error = stick_error(dir, "not a directory on the board", e), false;
  return true;
}

// medium usb|nfs DIR|none: a description line at run time. Naming the stick
// again (the same directory too) pulls the one in the slot and inserts it.
void req_medium(Supervisor& s, Client& c, std::string_view rest) {
  Description updated;
  if (!live_description(s, c, "medium", rest, updated)) return;
  const std::string pulled = s.opt.desc.medium_usb;
  const auto words = boardproto::split_words(rest);
  const bool stick = !words.empty() && words[0] == "usb";
  std::string error;
  if (stick && !updated.medium_usb.empty() && !stick_exists(s, updated.medium_usb, error))
    return reply(c, "err " + error);
  s.opt.desc = updated;
  if (stick && ((!pulled.empty() && !stick_pulled(s, pulled, error)) ||
                (!updated.medium_usb.empty() && !stick_inserted(s, updated.medium_usb, error))))
    return reply(c, "err " + error);
  reply(c, "ok");
}

// reboot end|return: a description line at run time.
void req_reboot(Supervisor& s, Client& c, std::string_view rest) {
  Description updated;
  if (!live_description(s, c, "reboot", rest, updated)) return;
  s.opt.desc = updated;
  reply(c, "ok");
}

// medium-path usb|nfs: asked by the mount stub; "ok" alone while absent.
void req_medium_path(Supervisor& s, Client& c, std::string_view rest) {
  const std::string* dir = rest == "usb" ? &s.opt.desc.medium_usb : rest == "nfs" ? &s.opt.desc.medium_nfs : nullptr;
  if (dir == nullptr) return reply(c, "err usage: medium-path usb|nfs");
  reply(c, dir->empty() ? "ok" : "ok " + boardproto::escape(*dir));
}

constexpr ControlRequest kMediaRequests[] = {
    {"medium", req_medium},
    {"reboot", req_reboot},
    {"medium-path", req_medium_path},
};

}  // namespace

bool media_start(Supervisor& s, std::string& error) {
  const std::string& dir = s.opt.desc.medium_usb;
  if (dir.empty()) return true;
  if (!stick_exists(s, dir, error)) {
    error += "; a host directory is seen on the board with `ro DIR`";
    return false;
  }
  return stick_inserted(s, dir, error);
}

std::span<const ControlRequest> media_requests() { return kMediaRequests; }

}  // namespace board
