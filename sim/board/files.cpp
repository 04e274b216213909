// Memory-like device nodes: regular files, and FIFOs that serve one content
// per open (the boot ROM, read twice by its test).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "board_protocol.h"
#include "sandbox.h"
#include "supervisor.h"

namespace board {
namespace {

// One content per open. Each open gets a FIFO of its own: as soon as a
// reader has opened the node, a fresh FIFO is renamed over its path before
// any byte is written, so a later open (even one made while this content is
// still being written, after the reader stopped early) waits for the next
// content instead of attaching to the rest of this one.
bool fresh_fifo(const std::string& path) {
  std::string next = path + ".next";
  unlink(next.c_str());
  if (mkfifo(next.c_str(), 0666) != 0) return false;
  chmod(next.c_str(), 0666);
  return rename(next.c_str(), path.c_str()) == 0;
}

void sequence_server(std::shared_ptr<SequenceNode> seq) {
  // Once this thread ends every later open of the node waits for ever: say
  // why, rather than leave a program hanging without a word.
  auto stop = [&](const char* what) {
    fprintf(stderr, "boardsim: /dev/%s: %s: %s; the node serves no more contents\n", seq->node.c_str(),
            what, strerror(errno));
  };
  for (;;) {
    int fd = open(seq->path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return stop("open");
    }
    if (!fresh_fifo(seq->path)) {
      stop("a fresh FIFO");
      close(fd);
      return;
    }
    std::string data;
    {
      std::lock_guard<std::mutex> g(seq->lock);
      if (!seq->contents.empty()) {
        data = seq->contents[std::min(seq->next, seq->contents.size() - 1)];
        if (seq->next < seq->contents.size()) ++seq->next;
      }
    }
    std::size_t done = 0;
    while (done < data.size()) {
      ssize_t n = write(fd, data.data() + done, data.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // the reader went away early
      done += static_cast<std::size_t>(n);
    }
    close(fd);  // the reader sees the end of its content
  }
}

void req_file(Supervisor& s, Client& c, std::string_view cmd, std::string_view rest) {
  std::string node = node_name(boardproto::next_word(rest));
  if (!known_file(s, node)) return reply(c, "err no such device file: " + boardproto::escape(node));
  if (cmd != "file-sequence" && value_file_request(s, c, cmd, node, rest)) return;
  SequenceNode* seq = find_sequence(s, node);
  if (cmd == "file-read") {
    if (seq) {
      std::lock_guard<std::mutex> g(seq->lock);
      return reply(c, "ok " + boardproto::escape(seq->contents.empty() ? "" : seq->contents[0]));
    }
    std::ifstream in(staged("/dev/" + node), std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return reply(c, "ok " + boardproto::escape(all.str()));
  }
  std::vector<std::string> contents;
  if (cmd == "file-write") {
    std::string text;
    if (!boardproto::unescape(rest, text)) return reply(c, "err bad escape");
    contents.push_back(text);
  } else {
    contents = boardproto::decode_argv(rest);
  }
  if (seq) {
    std::lock_guard<std::mutex> g(seq->lock);
    seq->contents = contents;
    seq->next = 0;
  } else if (contents.size() != 1) {
    return reply(c, "err a sequence needs a node described with more than one content");
  } else if (!write_file("/dev/" + node, contents[0], 0666)) {
    return reply(c, "err cannot write " + node);
  }
  reply(c, "ok");
}

void req_file_read(Supervisor& s, Client& c, std::string_view rest) { req_file(s, c, "file-read", rest); }
void req_file_write(Supervisor& s, Client& c, std::string_view rest) { req_file(s, c, "file-write", rest); }
void req_file_sequence(Supervisor& s, Client& c, std::string_view rest) {
  req_file(s, c, "file-sequence", rest);
}

constexpr ControlRequest kFileRequests[] = {
    {"file-read", req_file_read},
    {"file-write", req_file_write},
    {"file-sequence", req_file_sequence},
};

}  // namespace

bool create_files(Supervisor& s, std::string& error) {
  for (auto& f : s.opt.desc.files) {
    std::string rel = "/dev/" + f.node;
    std::size_t slash = rel.rfind('/');
    if (!make_dirs(rel.substr(1, slash - 1))) return error = "mkdir for " + rel, false;
    if (f.value) {
      if (!create_value_node(s, f, error)) return false;
      continue;
    }
    if (!f.sequence) {
      if (!write_file(rel, f.contents.empty() ? std::string() : f.contents[0], 0666))
        return error = "cannot create " + rel, false;
      continue;
    }
    auto seq = std::make_shared<SequenceNode>();
    seq->node = f.node;
    seq->path = staged(rel);
    seq->contents = f.contents;
    if (mkfifo(seq->path.c_str(), 0666) != 0) return error = "mkfifo " + rel, false;
    chmod(seq->path.c_str(), 0666);
    s.sequences.push_back(seq);
    s.node_servers.push_back([seq] { std::thread(sequence_server, seq).detach(); });
  }
  return true;
}

SequenceNode* find_sequence(Supervisor& s, const std::string& node) {
  for (auto& q : s.sequences)
    if (q->node == node) return q.get();
  return nullptr;
}

bool known_file(Supervisor& s, const std::string& node) {
  for (auto& f : s.opt.desc.files)
    if (f.node == node) return true;
  return false;
}

std::span<const ControlRequest> file_requests() { return kFileRequests; }

}  // namespace board
