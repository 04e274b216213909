#!/usr/bin/env bash
# Developer entry point.
#   bash dev.sh test   install what is missing, build default, sanitize, ppc and fuzz, run every test
#                      (fuzz: each fuzz target once over its seed corpus)
#   bash dev.sh run    run the suite on a simulated controller, its panel drawn in this terminal
#   bash dev.sh run [--board FILE] [--set LINE]... ./om_fioloop -t
#                      one installed program on a board (path relative to the suite's directory)
#                      `run` builds only what a board runs: the suite, its stage and boardsim
set -euo pipefail
cd "$(dirname "$0")"

packages=(cmake ninja-build g++ libgtest-dev googletest g++-powerpc-linux-gnu qemu-user busybox iproute2 srecord ccache
          clang libclang-rt-14-dev)

install_missing() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
}

jobs=$(nproc)
# Most board tests spend their time waiting (for a reply, a program's own
# time-out), not computing: they run several to a core.
test_jobs=$((jobs * 4))

run_tests() {
  install_missing
  local status=0 tester="" tested=""
  # The native build comes first: the cross build runs its host tools.
  # A preset's tests run while the next preset builds, the build at the
  # lowest priority: most board tests wait rather than compute, and the
  # compiler takes the time they leave. Their report follows the build's.
  for preset in default sanitize ppc fuzz; do
    echo "=== $preset"
    local nice=()
    [ -n "$tester" ] && nice=(nice -n 19)
    local built=1
    { cmake --preset "$preset" && "${nice[@]}" cmake --build --preset "$preset" -j "$jobs"; } || built=0
    collect_tests || status=1
    if ((built)); then
      test_preset "$preset" >"build/$preset/dev-test.log" 2>&1 &
      tester=$!
      tested=$preset
    else
      status=1
    fi
  done
  collect_tests || status=1
  return $status
}

# Waits for the tests started last (run_tests' tester) and shows their report.
collect_tests() {
  [ -n "$tester" ] || return 0
  local result=0
  wait "$tester" || result=1
  echo "=== $tested: tests"
  cat "build/$tested/dev-test.log"
  tester=""
  return $result
}

# A board test that loses a race on a loaded machine gets up to two more
# runs; a test that fails three times fails the build. The failures of the
# first run are rerun on their own, so that a test which passed only on a
# retry is named (a race is seen, not hidden).
test_preset() {
  local preset=$1 failed_log="build/$1/Testing/Temporary/LastTestsFailed.log"
  rm -f "$failed_log"
  ctest --preset "$preset" -j "$test_jobs" && return 0
  [ -s "$failed_log" ] || return 1
  local first status=0
  first=$(cut -d: -f2- "$failed_log")
  # The rerun rewrites the list only when something fails again.
  ctest --preset "$preset" -j "$test_jobs" --rerun-failed --repeat until-pass:2 || status=1
  local name
  while IFS= read -r name; do
    ((status)) && cut -d: -f2- "$failed_log" | grep -qxF -- "$name" && continue
    echo "dev.sh: $preset: passed only on a retry: $name"
  done <<<"$first"
  return $status
}

# What a board runs, and no test: the suite's installed programs, their
# stage and boardsim with its preload (the board_run target). The first run
# compiles a few hundred files: say so before it starts.
build_for_run() {
  cmake --preset default >/dev/null
  local steps
  steps=$(ninja -C build/default -t commands board_run | wc -l)
  echo "dev.sh: building what a board runs, the suite, its stage and boardsim, and no test:" \
    "$steps steps from scratch (minutes on a few cores), later only what changed"
  cmake --build --preset default --target board_run -j "$jobs"
}

suite_dir=build/default/stage/opt/tovrin/ombrisca

# A program is named by its path in the suite's directory, where it runs.
check_program_name() {
  if (($# > 0)) && [[ $1 != */* ]] && [ -e "$suite_dir/$1" ]; then
    echo "dev.sh: programs are named by their path in the suite's directory (/opt/tovrin/ombrisca):" \
      "./$1, not $1" >&2
    exit 2
  fi
}

case "${1:-}" in
  test) run_tests ;;
  run)
    shift
    # Leading --board FILE / --set LINE describe the board (sim/README.md).
    board=()
    while (($# >= 1)) && [[ $1 == --board || $1 == --set ]]; do
      if [[ $1 == --board ]] && { (($# < 2)) || [ ! -f "$2" ]; }; then
        echo "dev.sh: --board needs a board description file${2:+ (no file $2)}," \
          "e.g. --board sim/boards/station.board" >&2
        exit 2
      fi
      if [[ $1 == --set ]] && (($# < 2)); then
        echo "dev.sh: --set needs a description line, e.g. --set 'port sp1 loopback'" >&2
        exit 2
      fi
      board+=("$1" "$2")
      shift 2
    done
    check_program_name "$@"
    install_missing
    build_for_run
    check_program_name "$@"
    # Without a program: the suite's shell once it is built, else the test
    # programs built so far, one after the other.
    if (($# == 0)); then
      if [ -x "$suite_dir/ombrisca" ]; then
        set -- /opt/tovrin/ombrisca/ombrisca
      else
        set -- /bin/sh -c 'cd /opt/tovrin/ombrisca && ./om_sysinfo && ./om_eprom'
      fi
    fi
    # The program runs in the suite's directory, as the shell starts it, so
    # ./om_fioloop names the installed program.
    exec build/default/sim/boardsim --install "$PWD/build/default/stage" --ro "$PWD/build/default" \
      --cwd /opt/tovrin/ombrisca "${board[@]}" -- "$@"
    ;;
  *)
    echo "usage: bash dev.sh test | run [--board FILE] [--set LINE]... [PROGRAM ARGS...]" >&2
    exit 2
    ;;
esac
