// A stand-in for a program that the shell starts. It appends one line to
// /tmp/standin.log:
//   start NAME PPID PID ARG0|ARG1|...
// then follows its script /tmp/standin/NAME (NAME is its file name), one
// command a line:
//   exit N            end with status N (the default is 0)
//   exit-on N CODE    end with CODE when this is the N-th start of NAME
//   kill N            end by signal N
//   sleep MS
//   pid-file PATH     write the process id into PATH
//   wait-gone PATH    wait until the process whose id PATH holds has gone
//   load-log          log "load NAME ARG1 running=BBBBBBB stop=N"
//   load-wait-stop    wait for the stop word, then clear this program's running word
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <time.h>
#include <unistd.h>

#include "om/datamod.h"

const char* opt_string = "";
char prog_name[32] = "standin";

namespace {

const char* kLog = "/tmp/standin.log";

void log_line(const std::string& line) {
  int fd = open(kLog, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return;
  std::string l = line + "\n";
  if (write(fd, l.data(), l.size()) < 0) {
  }
  close(fd);
}

std::string read_all(const std::string& path) {
  std::string s;
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return s;
  char buf[512];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

void nap(long ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1'000'000L};
  nanosleep(&ts, nullptr);
}

// Polls cond every 10 ms for up to a minute.
template <typename Cond>
bool wait_until(Cond cond) {
  for (int i = 0; i < 6000; ++i) {
    if (cond()) return true;
    nap(10);
  }
  return false;
}

int starts_of(const std::string& name) {
  std::string log = read_all(kLog);
  std::string key = "start " + name + " ";
  int n = 0;
  for (std::size_t at = 0; (at = log.find(key, at)) != std::string::npos; at += key.size())
    if (at == 0 || log[at - 1] == '\n') ++n;
  return n;
}

// This program's load channel, from its name and port.
int load_channel(const std::string& name, const char* port) {
  if (name == "om_loadserver") return LOAD_ETH0;
  if (name == "om_loadclient") return LOAD_ETH1;
  std::string p = port != nullptr ? port : "";
  if (p == "/dev/sp1") return LOAD_SP1;
  if (p == "/dev/sp2") return LOAD_SP2;
  if (p == "/dev/sp3s") return LOAD_SP3S;
  if (p == "/dev/sp5s") return LOAD_SP5S;
  if (p == "/dev/sp8") return LOAD_SP8;
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string name = argv[0];
  if (auto slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
  std::string line = "start " + name + " " + std::to_string(getppid()) + " " +
                     std::to_string(getpid()) + " ";
  for (int i = 0; i < argc; ++i) line += (i ? "|" : "") + std::string(argv[i]);
  log_line(line);

  std::string script = read_all("/tmp/standin/" + name);
  std::size_t at = 0;
  while (at < script.size()) {
    std::size_t end = script.find('\n', at);
    if (end == std::string::npos) end = script.size();
    std::string cmd = script.substr(at, end - at);
    at = end + 1;
    char word[32] = {};
    char arg[256] = {};
    long number = 0;
    if (std::sscanf(cmd.c_str(), "%31s %255s", word, arg) < 1) continue;
    number = std::strtol(arg, nullptr, 10);
    std::string w = word;
    if (w == "exit") return static_cast<int>(number);
    if (w == "exit-on") {
      long code = 0;
      std::sscanf(cmd.c_str(), "%*s %*s %ld", &code);
      if (starts_of(name) == number) return static_cast<int>(code);
    } else if (w == "kill") {
      raise(static_cast<int>(number));
    } else if (w == "sleep") {
      nap(number);
    } else if (w == "pid-file") {
      std::string tmp = std::string(arg) + ".new";
      FILE* f = std::fopen(tmp.c_str(), "w");
      if (f != nullptr) {
        std::fprintf(f, "%d\n", static_cast<int>(getpid()));
        std::fclose(f);
        std::rename(tmp.c_str(), arg);
      }
    } else if (w == "wait-gone") {
      std::string path = arg;
      wait_until([&] { return !read_all(path).empty(); });
      pid_t pid = static_cast<pid_t>(std::atol(read_all(path).c_str()));
      wait_until([&] { return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH; });
    } else if (w == "load-log" || w == "load-wait-stop") {
      if (dm_attach(&dm_ptr) != 0) return 99;
      if (w == "load-log") {
        std::string bits;
        for (std::uint32_t r : dm_ptr->load_running) bits += r != 0 ? '1' : '0';
        log_line("load " + name + " " + (argc > 1 ? argv[1] : "-") + " running=" + bits +
                 " stop=" + std::to_string(dm_ptr->load_stop));
      } else {
        wait_until([] { return dm_ptr->load_stop != 0; });
        int ch = load_channel(name, argc > 1 ? argv[1] : nullptr);
        if (ch >= 0) dm_ptr->load_running[static_cast<std::size_t>(ch)] = 0;
      }
    }
  }
  return 0;
}
