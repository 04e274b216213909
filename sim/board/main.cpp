// boardsim [options] -- PROGRAM [ARGS...]: runs PROGRAM on a simulated
// controller (see sim/README.md).
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "board.h"
#include "sandbox.h"

#ifndef BOARDSIM_DEFAULT_PRELOAD
// The build may define this; lines applied later from the options replace it, because it is set
// into the description before they are parsed.
#define BOARDSIM_DEFAULT_PRELOAD ""
#endif

namespace {

constexpr const char kUsage[] =
    "usage: boardsim [options] -- PROGRAM [ARGS...]\n"
    "  --board FILE        board description file\n"
    "  --set LINE          one description line (e.g. --set 'port sp1 loopback')\n"
    "  --arch native|ppc   ppc runs powerpc programs under qemu-ppc\n"
    "  --install PREFIX    a `cmake --install` prefix: its opt/tovrin/ombrisca is the suite\n"
    "  --ro DIR            a host directory visible read-only at its own path\n"
    "  --preload FILE      the native preload library\n"
    "  --preload-ppc FILE  the powerpc preload library\n"
    "  --cwd DIR           the program's working directory in the board\n"
    "  --view, --no-view   draw the panel on this terminal (default: when it is one\n"
    "                      and the program has no -t)\n"
    "  --panel             the program's standard input and output on /dev/sci\n"
    "                      (/dev/sp6 on a board without the display device)\n"
    "  -v                  report what the board does\n"
    "   or: boardsim --make-links DIR   lay out the board's /bin in DIR (the build\n"
    "                      does it once, beside boardsim)\n";

// Takes argv[i+1] as the option's value and moves i onto it, so the loop's ++i then skips the
// value. If the option is the last argument, it prints the usage and returns false, and the caller
// exits with 2.
bool take_value(int argc, char** argv, int& i, std::string& value) {
  if (i + 1 >= argc) {
    fprintf(stderr, "boardsim: %s needs a value\n%s", argv[i], kUsage);
    return false;
  }
  value = argv[++i];
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // When boardsim is started under a stub's name, it runs as that stub. This is checked before any
  // option is parsed.
  if (argc > 0 && board::is_stub_name(argv[0])) return board::run_stub(argc, argv);
  // Only the exact form "boardsim --make-links DIR" (argc 3) lays out links. With more arguments,
  // --make-links falls through to the loop and is reported as an unknown option.
  if (argc == 3 && std::string_view(argv[1]) == "--make-links") {
    std::string error;
    if (board::make_links(argv[2], error)) return 0;
    fprintf(stderr, "boardsim: %s\n", error.c_str());
    return 1;
  }

  board::RunOptions opt;
  opt.desc = board::default_description();
  opt.desc.preload_native = BOARDSIM_DEFAULT_PRELOAD;
  int view = -1;  // -1: decide by the terminal
  bool panel = false;
  bool cwd_given = false;
  std::string error, value;
  int i = 1;
  for (; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--") {
      ++i;
      break;
    }
    // Applies one description line to opt.desc. On failure it prints apply_line's error, and the
    // caller returns 2.
    auto line = [&](const std::string& text) {
      if (!board::apply_line(opt.desc, text, error)) {
        fprintf(stderr, "boardsim: %s\n", error.c_str());
        return false;
      }
      return true;
    };
    if (a == "--board") {
      if (!take_value(argc, argv, i, value)) return 2;
      if (!board::apply_file(opt.desc, value, error)) {
        fprintf(stderr, "boardsim: %s\n", error.c_str());
        return 2;
      }
    } else if (a == "--set") {
      if (!take_value(argc, argv, i, value) || !line(value)) return 2;
    } else if (a == "--arch" || a == "--install" || a == "--ro" || a == "--preload" ||
               a == "--preload-ppc") {
      // Each of these options becomes a description line made of its name without the dashes, then
      // the value. For example, "--arch ppc" becomes the line "arch ppc".
      if (!take_value(argc, argv, i, value) || !line(std::string(a.substr(2)) + " " + value)) return 2;
    } else if (a == "--cwd") {
      if (!take_value(argc, argv, i, opt.cwd)) return 2;
      cwd_given = true;
    } else if (a == "--view") {
      view = 1;
    } else if (a == "--no-view") {
      view = 0;
    } else if (a == "--panel") {
      panel = true;
    } else if (a == "-v") {
      opt.verbose = true;
    } else if (a == "-h" || a == "--help") {
      fputs(kUsage, stdout);
      return 0;
    } else {
      fprintf(stderr, "boardsim: unknown option %s\n%s", argv[i], kUsage);
      return 2;
    }
  }
  // Reached when there is no "--", or when nothing follows it: with no PROGRAM to run, this is a
  // usage error.
  if (i >= argc) {
    fputs(kUsage, stderr);
    return 2;
  }
  opt.argv.assign(argv + i, argv + argc);

  // A terminal-mode program ("-t") runs on the caller's terminal as it is.
  bool terminal_mode = false;
  // Starts at 1, so PROGRAM itself is never taken for -t. Only the program's own arguments count.
  for (std::size_t k = 1; k < opt.argv.size(); ++k)
    if (opt.argv[k] == "-t") terminal_mode = true;
  // --view or --no-view decides when given. Otherwise the panel is drawn only when both stdin and
  // stdout are terminals and the program has no -t.
  opt.view = view == 1 || (view < 0 && !terminal_mode && isatty(0) && isatty(1));
  // A drawn panel always carries the program's standard input and output. --panel does this
  // without drawing.
  opt.on_panel = opt.view || panel;
  // Without --cwd, a viewed board starts in the suite directory, and otherwise in the caller's
  // directory. If getcwd fails, opt.cwd keeps its RunOptions default.
  if (!cwd_given) {
    if (opt.view) {
      opt.cwd = board::kSuiteDir;
    } else {
      char dir[PATH_MAX];
      if (getcwd(dir, sizeof dir)) opt.cwd = dir;
    }
  }
  return board::run_board(opt);
}
