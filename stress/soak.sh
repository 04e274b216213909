#!/usr/bin/env bash
# Soak the stress tester on a simulated type-2 controller: production, then
# om_stress, each for MINUTES (10 by default). Needs the default build.
# Prints every 30 s sample and one verdict line; never run by ctest.
#   bash stress/soak.sh [MINUTES]
set -eu
minutes=${1:-10}
case $minutes in '' | *[!0-9]*) echo "usage: $0 [MINUTES]" >&2; exit 2 ;; esac
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/default
exec "$build/sim/boardsim" --no-view --install "$build/stage" --ro "$build" \
  --set "memory 64m 64m" --set "fio 2 serial" --set "fio harness auto" \
  --set "port sp1 cable sp2" --set "port sp8 loopback" --set "port sp3s cable sp5s" \
  -- "$build/stress/editions/stress_soak" "$minutes"
