// One-byte state nodes such as /dev/cpuactive, the CPU-active LED: every
// one-byte read gives the current state whatever the descriptor's offset,
// and every write sets it, as the controller's driver does. A regular file
// cannot do that (a second read on a kept descriptor meets its end), so the
// node is a FUSE file system of a single file mounted over the node, served
// with direct I/O by a thread of boardsim. The program keeps plain
// open/read/write, natively and under qemu-ppc alike.
//
// Without FUSE (no /dev/fuse, or a kernel that refuses the mount) the node is
// a regular file holding the state, and boardsim says so on standard error.
#include <fcntl.h>
#include <linux/fuse.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "board_protocol.h"
#include "sandbox.h"
#include "supervisor.h"

namespace board {

struct ValueNode {
  std::string node;             // "cpuactive"
  std::mutex lock;
  std::uint8_t state = 0;
  std::string written;          // every byte written, in order
  int fuse_fd = -1;             // -1: served as a regular file
};

namespace {

constexpr std::uint64_t kRootNode = FUSE_ROOT_ID;
constexpr std::size_t kMaxWrite = 4096;
// The kernel wants room for the largest write it may send, and at least 8 KiB.
constexpr std::size_t kRequestBuffer = 64 * 1024 + sizeof(fuse_in_header) + sizeof(fuse_write_in);

void send_reply(int fd, std::uint64_t unique, int error, const void* data, std::size_t size) {
  fuse_out_header out{};
  out.len = static_cast<std::uint32_t>(sizeof out + (error == 0 ? size : 0));
  out.error = error;
  out.unique = unique;
  iovec iov[2] = {{&out, sizeof out}, {const_cast<void*>(data), error == 0 ? size : 0}};
  // A request the kernel gave up on (interrupted) refuses its reply; nothing to do then.
  while (writev(fd, iov, error == 0 && size > 0 ? 2 : 1) < 0 && errno == EINTR) {
  }
}

fuse_attr node_attr() {
  fuse_attr a{};
  a.ino = kRootNode;
  a.size = 1;
  a.blocks = 1;
  a.mode = S_IFREG | 0666;
  a.nlink = 1;
  a.blksize = 512;
  return a;
}

void reply_attr(int fd, std::uint64_t unique) {
  fuse_attr_out out{};
  out.attr = node_attr();  // attr_valid 0: never cached
  send_reply(fd, unique, 0, &out, sizeof out);
}

// Serves one node's requests until its mount goes away.
void serve_value_node(std::shared_ptr<ValueNode> v) {
  std::vector<char> buf(kRequestBuffer);
  const int fd = v->fuse_fd;
  for (;;) {
    ssize_t n = read(fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == ENOENT) continue;
      return;  // ENODEV: unmounted
    }
    if (static_cast<std::size_t>(n) < sizeof(fuse_in_header)) continue;
    fuse_in_header in{};
    std::memcpy(&in, buf.data(), sizeof in);
    const char* arg = buf.data() + sizeof in;
    const std::size_t arg_size = static_cast<std::size_t>(n) - sizeof in;
    switch (in.opcode) {
      case FUSE_INIT: {
        fuse_init_in init{};
        std::memcpy(&init, arg, std::min(arg_size, sizeof init));
        fuse_init_out out{};
        out.major = FUSE_KERNEL_VERSION;
        out.minor = std::min<std::uint32_t>(init.minor, FUSE_KERNEL_MINOR_VERSION);
        out.max_readahead = init.max_readahead;
        out.max_background = 1;
        out.congestion_threshold = 1;
        out.max_write = kMaxWrite;
        out.time_gran = 1;
        send_reply(fd, in.unique, 0, &out, sizeof out);
        break;
      }
      case FUSE_GETATTR:
      case FUSE_SETATTR:  // an O_TRUNC open: the state stays what it was
        reply_attr(fd, in.unique);
        break;
      case FUSE_OPEN: {
        fuse_open_out out{};
        out.open_flags = FOPEN_DIRECT_IO;  // every read and write reaches us
        send_reply(fd, in.unique, 0, &out, sizeof out);
        break;
      }
      case FUSE_READ: {
        fuse_read_in rd{};
        std::memcpy(&rd, arg, std::min(arg_size, sizeof rd));
        std::uint8_t byte = 0;
        {
          std::lock_guard<std::mutex> g(v->lock);
          byte = v->state;
        }
        send_reply(fd, in.unique, 0, &byte, rd.size > 0 ? 1 : 0);
        break;
      }
      case FUSE_WRITE: {
        fuse_write_in wr{};
        std::memcpy(&wr, arg, std::min(arg_size, sizeof wr));
        std::size_t size = std::min<std::size_t>(wr.size, arg_size > sizeof wr ? arg_size - sizeof wr : 0);
        {
          std::lock_guard<std::mutex> g(v->lock);
          if (size > 0) {
            v->written.append(arg + sizeof wr, size);
            v->state = static_cast<std::uint8_t>(arg[sizeof wr + size - 1]);
          }
        }
        fuse_write_out out{};
        out.size = static_cast<std::uint32_t>(size);
        send_reply(fd, in.unique, 0, &out, sizeof out);
        break;
      }
      case FUSE_STATFS: {
        fuse_statfs_out out{};
        out.st.bsize = 512;
        out.st.namelen = 255;
        out.st.frsize = 512;
        send_reply(fd, in.unique, 0, &out, sizeof out);
        break;
      }
      case FUSE_FLUSH:
      case FUSE_RELEASE:
      case FUSE_FSYNC:
      case FUSE_ACCESS:
      case FUSE_DESTROY:
        send_reply(fd, in.unique, 0, nullptr, 0);
        break;
      case FUSE_FORGET:
      case FUSE_BATCH_FORGET:
      case FUSE_INTERRUPT:
        break;  // no reply expected
      default:
        send_reply(fd, in.unique, -ENOSYS, nullptr, 0);
        break;
    }
  }
}

ValueNode* find_value(Supervisor& s, const std::string& node) {
  for (auto& v : s.values)
    if (v->node == node) return v.get();
  return nullptr;
}

// value-log NODE: the bytes written to the node, in order.
void req_value_log(Supervisor& s, Client& c, std::string_view rest) {
  ValueNode* v = find_value(s, node_name(rest));
  if (!v) return reply(c, "err no value node " + boardproto::escape(rest));
  if (v->fuse_fd < 0) return reply(c, "err the node is a plain file (no FUSE on this machine)");
  std::lock_guard<std::mutex> g(v->lock);
  reply(c, "ok " + boardproto::escape(v->written));
}

constexpr ControlRequest kValueRequests[] = {
    {"value-log", req_value_log},
};

}  // namespace

bool create_value_node(Supervisor& s, const FileSetup& f, std::string& error) {
  const std::string rel = "/dev/" + f.node;
  auto v = std::make_shared<ValueNode>();
  v->node = f.node;
  v->state = f.contents.empty() || f.contents[0].empty() ? 0 : static_cast<std::uint8_t>(f.contents[0][0]);
  // The mount point, and the node itself when FUSE is not there.
  if (!write_file(rel, std::string(1, static_cast<char>(v->state)), 0666)) return error = "cannot create " + rel, false;
  s.values.push_back(v);

  int fd = open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    fprintf(stderr, "boardsim: %s is a plain file: /dev/fuse: %s\n", rel.c_str(), strerror(errno));
    return true;
  }
  char options[128];
  snprintf(options, sizeof options, "fd=%d,rootmode=%o,user_id=0,group_id=0,allow_other", fd,
           static_cast<unsigned>(S_IFREG | 0666));
  if (mount("boardsim", staged(rel).c_str(), "fuse.boardsim", MS_NOSUID | MS_NODEV, options) != 0) {
    fprintf(stderr, "boardsim: %s is a plain file: FUSE mount: %s\n", rel.c_str(), strerror(errno));
    close(fd);
    return true;
  }
  v->fuse_fd = fd;
  // Never joined: it serves until the board's mount namespace goes.
  s.node_servers.push_back([v] { std::thread(serve_value_node, v).detach(); });
  return true;
}

bool value_file_request(Supervisor& s, Client& c, std::string_view cmd, const std::string& node,
                        std::string_view rest) {
  ValueNode* v = find_value(s, node);
  if (!v || v->fuse_fd < 0) return false;  // a plain file serves itself
  std::lock_guard<std::mutex> g(v->lock);
  if (cmd == "file-read") {
    reply(c, "ok " + boardproto::escape(std::string(1, static_cast<char>(v->state))));
    return true;
  }
  std::string text;
  if (!boardproto::unescape(rest, text) || text.size() != 1) {
    reply(c, "err a value node holds one byte");
    return true;
  }
  v->state = static_cast<std::uint8_t>(text[0]);
  reply(c, "ok");
  return true;
}

std::span<const ControlRequest> value_requests() { return kValueRequests; }

}  // namespace board
