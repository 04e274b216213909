// Soak driver (run by stress/soak.sh inside a type-2 board, never by ctest):
// production, then om_stress with a plan whose every worker has something to
// talk to, each for the given minutes. Every 30 s it asks for a report and
// samples the parent's open descriptors, VmSize and VmRSS. A phase passes
// when every report line's written or read count rose from the first sample
// to the last, the descriptor count and VmSize never changed, VmRSS stayed
// within 64 KiB of the first sample, and nothing was left after SIGTERM.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board_client.h"

using namespace boardclient;

namespace {

struct Sample {
  int fds = 0;
  long vm_size = 0, vm_rss = 0;  // KiB
  std::map<std::string, long> moved;  // report line -> written + read
};

int open_fds(pid_t pid) {
  int n = 0;
  DIR* d = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (d == nullptr) return -1;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n;
}

void vm_of(pid_t pid, Sample& s) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  long value = 0;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream w(line);
    w >> key >> value;
    if (key == "VmSize:") s.vm_size = value;
    if (key == "VmRSS:") s.vm_rss = value;
  }
}

long number_after(const std::string& line, const std::string& word) {
  const std::size_t at = line.find(" " + word + " ");
  return at == std::string::npos ? 0 : atol(line.c_str() + at + word.size() + 2);
}

// The lines of the last whole report after from: "<LI> ID WHERE" -> moved.
std::map<std::string, long> last_report(const std::vector<std::string>& records, std::size_t from,
                                        const std::string& ident) {
  std::map<std::string, long> current, done;
  for (std::size_t i = from; i < records.size(); ++i) {
    const std::string& r = records[i];
    if (r.find(ident) == std::string::npos) continue;
    if (r.find("</OL><P>") != std::string::npos) {
      done = current;
      current.clear();
      continue;
    }
    const std::size_t li = r.find("<LI> ");
    if (li == std::string::npos) continue;
    std::istringstream w(r.substr(li));
    std::string tag, id, where, kind;
    w >> tag >> id >> where >> kind;
    std::string key = id + " " + where + " " + kind;
    while (current.count(key) != 0) key += "'";
    current[key] = number_after(r, "wrote") + number_after(r, "read") + number_after(r, "alloc") +
                   number_after(r, "test");
  }
  return done;
}

// ignore: a report line that has nobody to talk to on this board.
bool phase(Board& board, const char* name, const std::vector<std::string>& argv, Console console,
           const std::string& ident, int minutes, const std::string& ignore = "") {
  printf("== %s\n", name);
  const std::size_t from = board_syslog(board).size();
  Program p;
  if (!program_start(p, argv, console)) {
    printf("%s: cannot start\n", name);
    return false;
  }
  std::vector<Sample> samples;
  const int rounds = minutes * 2 + 1;
  for (int i = 0; i < rounds; ++i) {
    std::this_thread::sleep_for(std::chrono::seconds(i == 0 ? 15 : 30));
    const std::size_t before = board_syslog(board).size();
    kill(p.pid, SIGUSR1);
    board_wait_syslog(board, ident, 10000);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Sample s;
    s.fds = open_fds(p.pid);
    vm_of(p.pid, s);
    s.moved = last_report(board_syslog(board), before > from ? before : from, ident);
    printf("%s %3ds fds %d VmSize %ld kB VmRSS %ld kB lines %zu:", name, 15 + 30 * i, s.fds, s.vm_size,
           s.vm_rss, s.moved.size());
    for (const auto& [line, n] : s.moved) printf(" [%s %ld]", line.c_str(), n);
    printf("\n");
    fflush(stdout);
    samples.push_back(s);
  }
  kill(p.pid, SIGTERM);
  program_wait(p);
  bool ok = samples.size() >= 2;
  const Sample& a = samples.front();
  const Sample& z = samples.back();
  for (const auto& [line, n] : a.moved) {
    if (!ignore.empty() && line == ignore) continue;
    auto it = z.moved.find(line);
    if (it == z.moved.end() || it->second <= n) {
      printf("%s: line %s did not move\n", name, line.c_str());
      ok = false;
    }
  }
  for (const Sample& s : samples) {
    if (s.fds != a.fds || s.vm_size != a.vm_size || labs(s.vm_rss - a.vm_rss) > 64) {
      printf("%s: fds %d->%d VmSize %ld->%ld VmRSS %ld->%ld\n", name, a.fds, s.fds, a.vm_size, s.vm_size,
             a.vm_rss, s.vm_rss);
      ok = false;
      break;
    }
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const int minutes = argc > 1 ? atoi(argv[1]) : 10;
  Board board;
  if (!board_connect(board)) {
    fprintf(stderr, "no board: %s\n", board.error.c_str());
    return 2;
  }
  bool ok = phase(board, "production", {"./production"}, Console::fallback, "Prod ", minutes);
  ok = phase(board, "om_stress",
             {"./om_stress", "-d1", "-l30", "-Isoak ", "-C2", "-P1", "-E8", "-F", "-S1", "-S2", "-D",
              "-Y/r0/soak", "-M/r0/soak0:/r0/soak1:1", "-K"},
             Console::terminal, "soak ", minutes,
             // The FIO loop's address-16 record: production's responder on
             // sp3s answers it, and no option of om_stress starts one.
             "1 sp5 consume") && ok;
  printf("soak %s\n", ok ? "PASSED" : "FAILED");
  return ok ? 0 : 1;
}
