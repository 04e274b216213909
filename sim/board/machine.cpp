// The controller itself beside its devices: the general-purpose timers in
// the suite directory and the physical memory the programs are told of.
#include <cstdio>
#include <string>

#include "devreq_wire.h"
#include "sandbox.h"
#include "supervisor.h"

namespace board {
namespace {

// The timers as the suite opens them, relative to its directory. Each is a
// file: four bytes that the program's start write overwrites, then one
// count per read, increasing by a step that reads as a 60 Hz line at two
// reads a second.
constexpr const char* kTimerNames[] = {"timer1", "timer2", "timer3", "timer4", "timer12", "timer34"};
constexpr std::uint32_t kTimerCounts = 4096;
constexpr std::uint32_t kTimerStep = 13107;

void put_be32(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v >> 24);
  out += static_cast<char>(v >> 16);
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v);
}

// "memory TOTAL FREE" at run time: the next query of any program sees it.
void req_memory(Supervisor& s, Client& c, std::string_view rest) {
  Description updated;
  if (!live_description(s, c, "memory", rest, updated)) return;
  if (!write_memory_facts(updated)) return reply(c, "err cannot write the memory facts");
  s.opt.desc = updated;
  reply(c, "ok");
}

constexpr ControlRequest kMachineRequests[] = {
    {"memory", req_memory},
};

}  // namespace

bool create_timer_files(std::string& error) {
  for (const char* name : kTimerNames) {
    std::string content(4, '\xff');
    for (std::uint32_t i = 1; i <= kTimerCounts; ++i) put_be32(content, i * kTimerStep);
    if (!write_file(std::string(kSuiteDir) + "/" + name, content, 0666)) {
      error = std::string("cannot create the timer ") + name;
      return false;
    }
  }
  return true;
}

bool write_memory_facts(const Description& d) {
  char line[64];
  std::snprintf(line, sizeof line, "%llu %llu\n", static_cast<unsigned long long>(d.mem_total),
                static_cast<unsigned long long>(d.mem_free));
  // Replaced whole, so that a program reading it meanwhile never sees half a line.
  const std::string path = devreq::wire::kMemoryFacts;
  return write_file(path + ".new", line, 0644) &&
         std::rename(staged(path + ".new").c_str(), staged(path).c_str()) == 0;
}

std::span<const ControlRequest> machine_requests() { return kMachineRequests; }

}  // namespace board
