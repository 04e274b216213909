#!/usr/bin/env bash
# Developer entry point.
#   bash dev.sh test   install what is missing, build default, sanitize, ppc and fuzz, run every test
#                      (fuzz: each fuzz target once over its seed corpus)
#   bash dev.sh run    run the suite on a simulated controller, its panel drawn in this terminal
#   bash dev.sh run [--board FILE] [--set LINE]... ./om_fioloop -t
#                      one installed program on a board (path relative to the suite's directory)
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

build() {
  cmake --preset "$1"
  cmake --build --preset "$1" -j "$jobs"
}

run_tests() {
  install_missing
  local status=0
  # The native build comes first: the cross build runs its host tools.
  for preset in default sanitize ppc fuzz; do
    echo "=== $preset"
    build "$preset" || { status=1; continue; }
    # A board test that loses a race on a loaded machine gets up to two
    # more runs; a test that fails three times fails the build.
    ctest --preset "$preset" -j "$test_jobs" --repeat until-pass:3 || status=1
  done
  return $status
}

case "${1:-}" in
  test) run_tests ;;
  run)
    shift
    # Leading --board FILE / --set LINE describe the board (sim/README.md).
    board=()
    while (($# >= 2)) && [[ $1 == --board || $1 == --set ]]; do
      board+=("$1" "$2")
      shift 2
    done
    install_missing
    build default
    # Without a program: the suite's shell once it is built, else the test
    # programs built so far, one after the other.
    if (($# == 0)); then
      if [ -x build/default/stage/opt/tovrin/ombrisca/ombrisca ]; then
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
