// Command lines: opt_parse over the option string of each program (the
// generated table of every program's option string) with the arguments
// from the input. om_buff, whose whole run needs only the console, then
// runs with the options it was given and its input at its end: it must end.
//
// Input: the program's name, then its arguments, each ended by a line break.
// opt_parse ends on no option: getopt reports a letter it does not know on
// standard error and parsing goes on.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "buff.h"
#include "fuzz_support.h"
#include "om/options.h"
#include "program_options.h"
#include "test_support.h"

const char* opt_string = "";
char prog_name[32] = "options_fuzz";

namespace {

// Long enough for the run of a program whose input has ended (a few
// milliseconds), short enough to see a loop soon.
constexpr int kEndWithinMs = 10000;

std::vector<char*> argv_of(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

void run_buff(std::vector<std::string> args) {
  testsupport::ChildResult r = testsupport::run_child(
      [&] {
        // What it prints is not looked at (a loop would print without end).
        int null_fd = open("/dev/null", O_WRONLY);
        if (null_fd >= 0) dup2(null_fd, 1);
        std::vector<char*> argv = argv_of(args);
        const int status = buff_main(static_cast<int>(args.size()), argv.data());
        std::fflush(nullptr);
        _exit(status);
      },
      "", kEndWithinMs);
  if (!r.exited) {
    std::fprintf(stderr, "om_buff did not end at the end of its input (signal %d)\n", r.signal);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args = fuzzsupport::split(fuzzsupport::as_text(data, size), '\n');
  if (!args.empty() && args.back().empty()) args.pop_back();  // the last line break
  if (args.empty()) return 0;
  const ProgramOptions* program = nullptr;
  for (const ProgramOptions& p : kProgramOptions)
    if (args[0] == p.name) program = &p;
  if (program == nullptr) return 0;

  // Arguments are texts: a zero byte ends one.
  for (std::string& a : args) a.resize(std::string_view(a.c_str()).size());
  std::vector<std::string> parsed = args;
  std::vector<char*> argv = argv_of(parsed);
  testsupport::reset_options();
  opt_string = program->letters;
  const int first_operand = opt_parse(static_cast<int>(parsed.size()), argv.data());
  if (first_operand < 1 || first_operand > static_cast<int>(parsed.size())) {
    std::fprintf(stderr, "opt_parse returned %d for %zu arguments\n", first_operand, parsed.size());
    std::abort();
  }
  if (std::string_view(program->name) == "om_buff") run_buff(args);
  return 0;
}
