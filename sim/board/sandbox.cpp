#include "sandbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>

namespace board {
namespace {

// Scheduling level of the supervisor (its emulators) when allowed.
constexpr int kSupervisorNice = -10;

// In a stage the build lays out (cmake/board_stage.cmake): held shared by
// every board that uses the stage.
constexpr const char* kStageLock = "boards.lock";

std::string errno_text(const std::string& what) { return what + ": " + strerror(errno); }

std::string fd_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

int open_path(const std::string& path) { return open(path.c_str(), O_PATH | O_CLOEXEC); }

bool file_exists(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0;
}

// The first of the paths that exists, or "".
std::string first_existing(std::initializer_list<const char*> paths) {
  for (const char* p : paths)
    if (file_exists(p)) return p;
  return {};
}

// The mount flags that a bind remount must keep (a user namespace may not
// drop the locked ones of the source).
unsigned long kept_flags(const std::string& path) {
  struct statvfs sv{};
  if (statvfs(path.c_str(), &sv) != 0) return 0;
  unsigned long f = 0;
  if (sv.f_flag & ST_NOSUID) f |= MS_NOSUID;
  if (sv.f_flag & ST_NODEV) f |= MS_NODEV;
  if (sv.f_flag & ST_NOEXEC) f |= MS_NOEXEC;
  if (sv.f_flag & ST_NOATIME) f |= MS_NOATIME;
  if (sv.f_flag & ST_NODIRATIME) f |= MS_NODIRATIME;
  if (sv.f_flag & ST_RELATIME) f |= MS_RELATIME;
  return f;
}

bool bind(const std::string& source, const std::string& target, bool read_only, std::string& error) {
  if (mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    error = errno_text("bind " + source + " on " + target);
    return false;
  }
  if (read_only &&
      mount(nullptr, target.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY | kept_flags(target),
            nullptr) != 0) {
    error = errno_text("read-only remount of " + target);
    return false;
  }
  return true;
}

// An empty file or directory to bind on.
bool mount_point_like(const std::string& source, const std::string& target, std::string& error) {
  struct stat st{};
  if (stat(source.c_str(), &st) != 0) {
    error = errno_text(source);
    return false;
  }
  if (S_ISDIR(st.st_mode)) return make_dirs(target.substr(strlen(kStageRoot)));
  std::string parent = target.substr(0, target.rfind('/'));
  if (!make_dirs(parent.substr(strlen(kStageRoot)))) return false;
  int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = errno_text(target);
    return false;
  }
  close(fd);
  return true;
}

// The child that holds a new user namespace while its maps are written: it
// shares the supervisor's memory, so it makes nothing but raw system calls
// on a stack of its own.
alignas(64) char g_holder_stack[16384];

int hold_namespace(void*) {
  for (;;) syscall(SYS_pause);
}

bool write_proc(const std::string& path, const std::string& text) {
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

// Writes zeros to path until its file system has no room left.
bool fill_up(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  static const char zeros[4096] = {};
  for (;;) {
    ssize_t n = write(fd, zeros, sizeof zeros);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == ENOSPC) break;
    if (n <= 0) {
      close(fd);
      return false;
    }
  }
  return close(fd) == 0;
}

}  // namespace

std::string staged(const std::string& path) { return std::string(kStageRoot) + path; }

bool make_dirs(const std::string& path, mode_t mode) {
  std::string full = kStageRoot;
  std::size_t pos = 0;
  while (pos < path.size()) {
    std::size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    if (end > pos) {
      full += '/';
      full += path.substr(pos, end - pos);
      if (mkdir(full.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
    pos = end + 1;
  }
  return true;
}

bool write_file(const std::string& path, std::string_view contents, mode_t mode) {
  std::string full = staged(path);
  int fd = open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < contents.size()) {
    ssize_t n = write(fd, contents.data() + done, contents.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(fd);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  fchmod(fd, mode);
  return close(fd) == 0;
}

int run_host(const std::vector<std::string>& argv, std::string* output) {
  int pipefd[2] = {-1, -1};
  if (output && pipe2(pipefd, O_CLOEXEC) != 0) return -1;
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    if (output) {
      close(pipefd[0]);
      close(pipefd[1]);
    }
    return -1;
  }
  if (pid == 0) {
    if (output) dup2(pipefd[1], 1);
    int null = open("/dev/null", O_RDONLY);
    if (null > 0) {  // 0: standard input was closed, and now it is /dev/null
      dup2(null, 0);
      close(null);
    }
    execv(args[0], args.data());
    _exit(127);
  }
  if (output) {
    close(pipefd[1]);
    output->clear();
    char buf[4096];
    ssize_t n;
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
      if (n > 0) output->append(buf, static_cast<std::size_t>(n));
    close(pipefd[0]);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool make_links(const std::string& dir, std::string& error) {
  std::string busybox = first_existing({"/usr/bin/busybox", "/bin/busybox"});
  if (busybox.empty()) return error = "busybox not found (install Debian's busybox)", false;
  std::string list;
  if (run_host({busybox, "--list"}, &list) != 0) return error = "busybox --list failed", false;
  // Name to link target: every applet, the stubs over those that would act
  // on the machine.
  std::map<std::string, std::string> wanted;
  std::size_t pos = 0;
  while (pos < list.size()) {
    std::size_t end = list.find('\n', pos);
    if (end == std::string::npos) end = list.size();
    std::string name = list.substr(pos, end - pos);
    if (!name.empty() && name.find('/') == std::string::npos && name != "." && name != "..")
      wanted[name] = is_stub_name(name) ? kStubBinary : busybox;
    pos = end + 1;
  }
  for (auto stub : kStubNames) wanted[std::string(stub)] = kStubBinary;
  if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return error = errno_text(dir), false;
  // Boards that run meanwhile have this directory mounted: each link is
  // replaced whole, and one already right is left alone.
  for (auto& [name, target] : wanted) {
    std::string link = dir + "/" + name;
    char have[4096] = {};
    ssize_t n = readlink(link.c_str(), have, sizeof have - 1);
    if (n > 0 && target == std::string_view(have, static_cast<std::size_t>(n))) continue;
    std::string fresh = dir + "/." + name + ".new";
    unlink(fresh.c_str());
    if (symlink(target.c_str(), fresh.c_str()) != 0 || rename(fresh.c_str(), link.c_str()) != 0)
      return error = errno_text(link), false;
  }
  // Applets that BusyBox no longer has.
  DIR* listing = opendir(dir.c_str());
  if (!listing) return error = errno_text(dir), false;
  std::vector<std::string> stale;
  while (dirent* e = readdir(listing)) {
    std::string name = e->d_name;
    if (name != "." && name != ".." && !wanted.contains(name)) stale.push_back(name);
  }
  closedir(listing);
  for (auto& name : stale)
    if (unlink((dir + "/" + name).c_str()) != 0) return error = errno_text(dir + "/" + name), false;
  return true;
}

std::string links_dir(const std::string& self_exe) { return self_exe + "-bin"; }

// The suite, PREFIX/opt/tovrin/ombrisca (none when it is missing). A stage
// the build lays out carries kStageLock, which the board holds shared for
// its life: the build removes a stage it replaced only once no board holds
// it. PREFIX (a link to the newest stage) is resolved once; a stage replaced
// before the lock took hold is left for the newer one.
static bool open_suite(const std::string& prefix, HostFiles& h, std::string& error) {
  constexpr int kAttempts = 500;  // 10 ms apart: a build swaps a stage in far quicker
  for (int attempt = 1;; ++attempt) {
    int dir = open(prefix.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return true;
    int lock = openat(dir, kStageLock, O_RDONLY | O_CLOEXEC);
    if (lock < 0 && errno != ENOENT) {
      error = errno_text(prefix + "/" + kStageLock);
      close(dir);
      return false;
    }
    struct flock shared{};
    shared.l_type = F_RDLCK;
    shared.l_whence = SEEK_SET;
    bool held = lock < 0 || fcntl(lock, F_OFD_SETLK, &shared) == 0;
    struct stat now{}, got{};
    bool current = held && stat(prefix.c_str(), &now) == 0 && fstat(dir, &got) == 0 &&
                   now.st_dev == got.st_dev && now.st_ino == got.st_ino;
    if (current) {
      h.stage_lock = lock;
      h.install_fd = openat(dir, kSuiteDir + 1, O_PATH | O_CLOEXEC);
      close(dir);
      return true;
    }
    if (lock >= 0) close(lock);
    close(dir);
    if (attempt == kAttempts) return error = "the stage " + prefix + " is being replaced for too long", false;
    usleep(10000);
  }
}

// The host paths the board takes, held open: the staging root hides /tmp
// from the supervisor, and a bind must come from the current mount
// namespace, so this runs after entering it and before staging.
static bool open_host_paths(const Description& d, HostFiles& h, std::string& error) {
  if (!d.install_prefix.empty() && !open_suite(d.install_prefix, h, error)) return false;
  for (auto& dir : d.ro_dirs) {
    int fd = open_path(dir);
    if (fd < 0) {
      error = errno_text(dir);
      return false;
    }
    h.ro.emplace_back(dir, fd);
  }
  // By name: /proc/self/exe leads to the mount of the namespace that
  // started the program, which a bind here may not use.
  char exe[4096] = {};
  if (readlink("/proc/self/exe", exe, sizeof exe - 1) <= 0 || (h.self_exe = open_path(exe)) < 0) {
    error = errno_text("boardsim's own executable");
    return false;
  }
  std::string links = links_dir(exe);
  if (!file_exists(links + "/sh") || (h.links = open_path(links)) < 0) {
    error = "the board's /bin links are missing in " + links + " (build boardsim again, or run boardsim --make-links " +
            links + ")";
    return false;
  }
  if (!d.preload_native.empty() && file_exists(d.preload_native))
    h.preload_native = open_path(d.preload_native);
  if (!d.preload_ppc.empty()) {
    h.preload_ppc = open_path(d.preload_ppc);
    if (h.preload_ppc < 0) {
      error = errno_text(d.preload_ppc);
      return false;
    }
  }
  return true;
}

bool enter_namespaces(const Description& d, pid_t& holder, std::string& error) {
  // The user namespace: always, also for root, so that nothing the board's
  // root does (set the clock, sysctl, reboot, load modules) holds on the
  // machine, and so that binfmt_misc gets an instance of its own. Its maps
  // (a full identity map for root, the caller as root otherwise) must be
  // written from the parent namespace: a child makes the namespace, and
  // this process, still outside, writes the maps and then joins it. The
  // child borrows this process's memory (copying it costs milliseconds) and
  // never needs to run: it waits for its end, a SIGKILL, and the caller
  // reaps it.
  uid_t uid = getuid();
  gid_t gid = getgid();
  // The emulators answer within the few milliseconds a real device takes
  // (the field-I/O module's serial link is polled for 5 ms) also on a busy
  // machine: the supervisor runs ahead of ordinary processes where the
  // caller may grant that (only in the machine's own user namespace, so
  // before entering ours); the board's init goes back to the normal level.
  (void)setpriority(PRIO_PROCESS, 0, kSupervisorNice);
  holder = clone(hold_namespace, std::end(g_holder_stack), CLONE_VM | CLONE_NEWUSER | SIGCHLD, nullptr);
  if (holder < 0) return error = errno_text("user namespace"), false;
  std::string base = "/proc/" + std::to_string(holder);
  bool mapped = uid == 0 ? write_proc(base + "/uid_map", "0 0 4294967295\n") &&
                               write_proc(base + "/gid_map", "0 0 4294967295\n")
                         : write_proc(base + "/setgroups", "deny\n") &&
                               write_proc(base + "/uid_map", "0 " + std::to_string(uid) + " 1\n") &&
                               write_proc(base + "/gid_map", "0 " + std::to_string(gid) + " 1\n");
  int ns = mapped ? open((base + "/ns/user").c_str(), O_RDONLY | O_CLOEXEC) : -1;
  bool joined = ns >= 0 && setns(ns, CLONE_NEWUSER) == 0;
  int saved = errno;
  if (ns >= 0) close(ns);
  kill(holder, SIGKILL);
  if (!mapped) return error = "cannot write the user namespace's id maps", false;
  errno = saved;
  if (!joined) return error = errno_text("joining the user namespace"), false;
  if (setresgid(0, 0, 0) != 0 || setresuid(0, 0, 0) != 0)
    return error = errno_text("becoming root in the user namespace"), false;

  if (unshare(CLONE_NEWNS | CLONE_NEWIPC | CLONE_NEWNET | CLONE_NEWUTS) != 0)
    return error = errno_text("unshare"), false;
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return error = errno_text("making mounts private"), false;
  if (sethostname(d.hostname.data(), d.hostname.size()) != 0)
    return error = errno_text("sethostname"), false;

  return set_up_network(d, error);
}

bool build_root(const Description& d, HostFiles& h, std::string& error) {
  const std::string root = kStageRoot;
  if (!open_host_paths(d, h, error)) return false;
  if (mount("board", root.c_str(), "tmpfs", MS_NOSUID, "mode=0755") != 0)
    return error = errno_text("tmpfs root"), false;
  for (const char* dir : {"bin", "sbin", "etc/network", "dev", "proc", "sys", "usr", "opt/tovrin",
                          "media/sda1", "mnt", "root", "r0", "var/log", "run/boardsim", "home"})
    if (!make_dirs(dir)) return error = errno_text(std::string("mkdir ") + dir), false;
  for (const char* dir : {"tmp", "var/tmp"}) {
    if (!make_dirs(dir, 01777) || chmod(staged(std::string("/") + dir).c_str(), 01777) != 0)
      return error = errno_text(dir), false;
  }
  if (symlink("/run", staged("/var/run").c_str()) != 0) return error = errno_text("/var/run"), false;

  // The host's /usr, read-only, with the top-level library links.
  if (!bind("/usr", staged("/usr"), true, error)) return false;
  for (const char* lib : {"lib", "lib32", "lib64", "libx32"}) {
    std::string host = std::string("/") + lib;
    struct stat st{};
    if (lstat(host.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      char target[256] = {};
      ssize_t n = readlink(host.c_str(), target, sizeof target - 1);
      if (n <= 0 || symlink(target, staged(host).c_str()) != 0)
        return error = errno_text("link " + host), false;
    } else if (S_ISDIR(st.st_mode)) {
      if (!make_dirs(lib) || !bind(host, staged(host), true, error)) return false;
    }
  }

  // BusyBox as the userland, the recording stubs over the applets that would
  // act on the machine: links laid out once per build beside boardsim (see
  // make_links), writable inside the board like the suite, changes kept in
  // the board's memory.
  if (!write_file(kStubBinary, "", 0755) ||
      !bind(fd_path(h.self_exe), staged(kStubBinary), true, error))
    return error.empty() ? (error = errno_text("stub binary"), false) : false;
  for (const char* dir : {"bin", "sbin"}) {
    std::string layer = std::string(kRunDir).substr(1) + "/" + dir;
    if (!make_dirs(layer + "/upper") || !make_dirs(layer + "/work"))
      return error = errno_text(std::string("overlay dirs of /") + dir), false;
    std::string opts = "lowerdir=" + fd_path(h.links) + ",upperdir=" + staged("/" + layer + "/upper") +
                       ",workdir=" + staged("/" + layer + "/work");
    if (mount("links", staged(std::string("/") + dir).c_str(), "overlay", 0, opts.c_str()) != 0)
      return error = errno_text(std::string("overlay on /") + dir), false;
  }
  if (!write_file(kCommandLog, "", 0666)) return error = errno_text("command log"), false;
  chmod(staged(kCommandLog).c_str(), 0666);

  // A minimal /etc.
  std::string interfaces = "auto lo\niface lo inet loopback\n";
  for (auto& a : d.addresses) {
    std::string addr = a.cidr.substr(0, a.cidr.find('/'));
    int prefix = atoi(a.cidr.substr(a.cidr.find('/') + 1).c_str());
    uint32_t mask = prefix <= 0 ? 0 : prefix >= 32 ? 0xffffffffu : ~((1u << (32 - prefix)) - 1);
    char netmask[32];
    snprintf(netmask, sizeof netmask, "%u.%u.%u.%u", mask >> 24, (mask >> 16) & 255,
             (mask >> 8) & 255, mask & 255);
    interfaces += "\nauto " + a.dev + "\niface " + a.dev + " inet static\n\taddress " + addr +
                  "\n\tnetmask " + netmask + "\n";
    if (a.dev == "eth0" && !d.default_route.empty())
      interfaces += "\tgateway " + d.default_route + "\n";
  }
  if (!write_file("/etc/passwd", "root:x:0:0:root:/root:/bin/sh\n") ||
      !write_file("/etc/group", "root:x:0:\n") ||
      !write_file("/etc/hosts", "127.0.0.1\tlocalhost\n127.0.1.1\t" + d.hostname + "\n") ||
      !write_file("/etc/hostname", d.hostname + "\n") ||
      !write_file("/etc/network/interfaces", interfaces) ||
      !write_file("/etc/nsswitch.conf", "passwd: files\ngroup: files\nhosts: files\n") ||
      symlink("/proc/self/mounts", staged("/etc/mtab").c_str()) != 0)
    return error = errno_text("/etc"), false;

  // The battery-backed file systems: small and size-limited. A controller
  // may have no /r0 at all, and has /sram only where described.
  if (d.r0_size == "none") {
    if (rmdir(staged("/r0").c_str()) != 0) return error = errno_text("/r0"), false;
  } else {
    std::string r0_opts = "mode=0755,size=" + d.r0_size;
    if (mount("r0", staged("/r0").c_str(), "tmpfs", MS_NOSUID | MS_NODEV, r0_opts.c_str()) != 0)
      return error = errno_text("/r0"), false;
    if (d.r0_full && !fill_up(staged("/r0/filler"))) return error = errno_text("/r0/filler"), false;
  }
  if (!d.sram_size.empty()) {
    std::string sram_opts = "mode=0755,size=" + d.sram_size;
    if (!make_dirs("sram") ||
        mount("sram", staged("/sram").c_str(), "tmpfs", MS_NOSUID | MS_NODEV, sram_opts.c_str()) != 0)
      return error = errno_text("/sram"), false;
  }
  // The flash file system, which holds the suite: its own size-limited tmpfs.
  std::string opt_opts = "mode=0755,size=" + d.opt_size;
  if (mount("opt", staged("/opt").c_str(), "tmpfs", MS_NOSUID | MS_NODEV, opt_opts.c_str()) != 0)
    return error = errno_text("/opt"), false;

  // The suite's install tree, writable inside the board: an overlay whose
  // changes stay in the board's memory.
  if (!make_dirs("opt/tovrin/ombrisca")) return error = errno_text("suite dir"), false;
  if (h.install_fd >= 0) {
    if (!make_dirs("run/boardsim/suite/upper") || !make_dirs("run/boardsim/suite/work"))
      return error = errno_text("overlay dirs"), false;
    std::string opts = "lowerdir=" + fd_path(h.install_fd) +
                       ",upperdir=" + staged("/run/boardsim/suite/upper") +
                       ",workdir=" + staged("/run/boardsim/suite/work");
    if (mount("suite", staged(kSuiteDir).c_str(), "overlay", 0, opts.c_str()) != 0)
      return error = errno_text("overlay of the install tree"), false;
  }

  // The general-purpose timers beside the suite, and the memory size the
  // programs are told of.
  if (!create_timer_files(error) || !write_memory_facts(d))
    return error.empty() ? (error = errno_text("timers and memory facts"), false) : false;

  // Host directories seen read-only at their own path (the build tree, so
  // that a test executable runs inside), parents first.
  auto ro = h.ro;
  std::sort(ro.begin(), ro.end(), [](auto& a, auto& b) { return a.first.size() < b.first.size(); });
  for (auto& [path, fd] : ro) {
    std::string target = staged(path);
    if (!mount_point_like(fd_path(fd), target, error)) {
      if (error.empty()) error = errno_text("mount point for " + path);
      return false;
    }
    if (!bind(fd_path(fd), target, true, error)) return false;
  }

  // The preload library for each architecture, where $LIB points.
  struct Lib {
    int fd;
    const char* dir;
  };
  for (Lib lib : {Lib{h.preload_native, "lib/x86_64-linux-gnu"}, Lib{h.preload_ppc, "lib/powerpc-linux-gnu"}}) {
    if (lib.fd < 0) continue;
    std::string rel = std::string(kRunDir) + "/" + lib.dir;
    if (!make_dirs(rel.substr(1)) || !write_file(rel + "/libboardsim_preload.so", "", 0755) ||
        !bind(fd_path(lib.fd), staged(rel + "/libboardsim_preload.so"), true, error))
      return error.empty() ? (error = errno_text("preload"), false) : false;
  }

  // /dev: the host's harmless character devices, a private devpts.
  std::string dev = staged("/dev");
  if (mount("dev", dev.c_str(), "tmpfs", MS_NOSUID, "mode=0755") != 0)
    return error = errno_text("/dev tmpfs"), false;
  for (const char* node : {"null", "zero", "full", "random", "urandom", "tty"}) {
    std::string host = std::string("/dev/") + node;
    if (!write_file(host, "", 0666) || !bind(host, staged(host), false, error))
      return error.empty() ? (error = errno_text(host), false) : false;
  }
  if (!make_dirs("dev/pts") || !make_dirs("dev/shm", 01777) || !make_dirs("dev/misc"))
    return error = errno_text("/dev dirs"), false;
  if (mount("devpts", staged("/dev/pts").c_str(), "devpts", MS_NOSUID | MS_NOEXEC,
            "newinstance,ptmxmode=0666,mode=0620") != 0)
    return error = errno_text("devpts"), false;
  if (mount("shm", staged("/dev/shm").c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0)
    return error = errno_text("/dev/shm"), false;
  for (auto [link, target] : {std::pair{"/dev/ptmx", "pts/ptmx"}, std::pair{"/dev/fd", "/proc/self/fd"},
                              std::pair{"/dev/stdin", "/proc/self/fd/0"},
                              std::pair{"/dev/stdout", "/proc/self/fd/1"},
                              std::pair{"/dev/stderr", "/proc/self/fd/2"}})
    if (symlink(target, staged(link).c_str()) != 0) return error = errno_text(link), false;
  return true;
}

namespace {

struct InitArgs {
  const InitSpec* spec;
  int report_fd;   // write end: a set-up failure text, closed on exec
  int alive_fd;    // read end of a pipe the supervisor holds open for its life
  int alive_write; // its write end, init's copy of which init closes
};

// Tells the supervisor what failed ("WHAT[ DETAIL]: reason") and ends. No
// allocation: the program's child runs this before its exec, sharing init's
// memory.
[[noreturn]] void init_fail(int report_fd, const char* what, const char* detail = nullptr) {
  const char* reason = strerror(errno);
  for (const char* part : {what, detail ? " " : "", detail ? detail : "", ": ", reason})
    (void)!write(report_fd, part, strlen(part));
  _exit(kStatusSetupFailed);
}

// The ppc interpreter as binfmt_misc wants it: powerpc ELF, 32-bit,
// big-endian, executable or shared object.
constexpr const char kQemuPpcRegistration[] =
    ":qemu-ppc:M::\\x7fELF\\x01\\x02\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x02\\x00\\x14:"
    "\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\x00\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xfe\\xff\\xff:"
    "/usr/bin/qemu-ppc:F";

[[noreturn]] void init_main(void* raw) {
  auto* args = static_cast<InitArgs*>(raw);
  const InitSpec& spec = *args->spec;
  int report = args->report_fd;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The supervisor may have died before that took hold.
  close(args->alive_write);
  pollfd parent{args->alive_fd, POLLIN, 0};
  if (poll(&parent, 1, 0) != 0) _exit(kStatusSetupFailed);
  close(args->alive_fd);
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_UNBLOCK, &all, nullptr);
  (void)setpriority(PRIO_PROCESS, 0, 0);

  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) init_fail(report, "private mounts");
  if (chdir(kStageRoot) != 0) init_fail(report, "chdir root");
  if (mkdir(".oldroot", 0700) != 0) init_fail(report, "mkdir .oldroot");
  if (syscall(SYS_pivot_root, ".", ".oldroot") != 0) init_fail(report, "pivot_root");
  if (chdir("/") != 0) init_fail(report, "chdir /");
  // The board's /proc while the host's is still in view: a user namespace
  // may mount proc only where a full one is visible already.
  if (mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
    init_fail(report, "mount /proc");
  // sysfs of the board's network namespace, read-only; not every kernel
  // lets a user namespace have it, and nothing on the board depends on it.
  mount("sysfs", "/sys", "sysfs", MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr);
  if (umount2("/.oldroot", MNT_DETACH) != 0) init_fail(report, "detaching the host root");
  rmdir("/.oldroot");
  if (spec.arch == Arch::ppc) {
    if (mount("binfmt_misc", "/proc/sys/fs/binfmt_misc", "binfmt_misc", MS_NOSUID | MS_NODEV | MS_NOEXEC,
              nullptr) != 0)
      init_fail(report, "binfmt_misc in the board's user namespace");
    int fd = open("/proc/sys/fs/binfmt_misc/register", O_WRONLY | O_CLOEXEC);
    if (fd < 0) init_fail(report, "binfmt_misc register");
    std::string_view reg = kQemuPpcRegistration;
    if (write(fd, reg.data(), reg.size()) != static_cast<ssize_t>(reg.size()))
      init_fail(report, "registering qemu-ppc");
    close(fd);
  }

  std::vector<char*> argv;
  for (auto& a : spec.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : spec.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  // The program's environment is init's own from here on: execvp looks up
  // the program on the board's PATH.
  environ = envp.data();
  // Init is a copy of the whole supervisor: the program's child borrows its
  // memory until the exec rather than copying it.
  pid_t program = vfork();
  if (program < 0) init_fail(report, "fork");
  if (program == 0) {
    if (spec.new_session) setsid();
    if (!spec.console.empty()) {
      int fd = open(spec.console.c_str(), O_RDWR);
      if (fd < 0) init_fail(report, "open", spec.console.c_str());
      dup2(fd, 0);
      dup2(fd, 1);
      if (fd > 1) close(fd);
      if (!spec.stderr_path.empty()) {
        int err = open(spec.stderr_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (err >= 0) {
          dup2(err, 2);
          close(err);
        }
      }
    }
    const char* dir = spec.cwd.empty() ? "/" : spec.cwd.c_str();
    if (chdir(dir) != 0 && chdir("/") != 0) init_fail(report, "chdir");
    execvp(argv[0], argv.data());
    init_fail(report, "exec", argv[0]);
  }
  close(report);

  // Reap every orphan; when the program ends, end the board with its status.
  int code = 0;
  for (;;) {
    int status = 0;
    pid_t pid = waitpid(-1, &status, 0);
    if (pid < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (pid == program) {
      code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      kill(-1, SIGKILL);
    }
  }
  _exit(code);
}

}  // namespace

pid_t start_init(const InitSpec& spec, std::string& error) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return error = errno_text("pipe"), -1;
  // Written to by nobody: its end of file tells init that the supervisor is
  // gone. The supervisor's end stays open until it exits.
  static int alive[2] = {-1, -1};
  if (alive[0] < 0 && pipe2(alive, O_CLOEXEC) != 0) return error = errno_text("pipe"), -1;
  InitArgs args{&spec, report[1], alive[0], alive[1]};
  // Like fork (the child goes on with a copy of this stack), into new pid
  // and mount namespaces.
  auto pid = static_cast<pid_t>(
      syscall(SYS_clone, CLONE_NEWPID | CLONE_NEWNS | SIGCHLD, nullptr, nullptr, nullptr, 0));
  if (pid == 0) init_main(&args);
  int saved = errno;
  close(report[1]);
  if (pid < 0) {
    close(report[0]);
    errno = saved;
    return error = errno_text("starting the board's init"), -1;
  }
  // The set-up failure text, if any; end of file once the program runs.
  std::string text;
  char buf[512];
  ssize_t n;
  while ((n = read(report[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) text.append(buf, static_cast<std::size_t>(n));
  close(report[0]);
  if (!text.empty()) {
    error = text;
    int status;
    waitpid(pid, &status, 0);
    return -1;
  }
  return pid;
}

}  // namespace board
