#!/usr/bin/env bash
# Footprint of the suite on the controller: installs a build (the ppc one by
# default) into a scratch prefix, strips copies of its programs and prints
# the size of each and of the whole install tree, then checks the limits
# (the whole tree at most 2 MB, no program over 150 KB).
#   bash cmake/footprint.sh [BUILD_DIR]      default: build/ppc
# STRIP names the strip program (default powerpc-linux-gnu-strip).
# Exit status: 0 within the limits, 1 over a limit, 2 on a usage or set-up error.
set -euo pipefail

cd "$(dirname "$0")/.."
build=${1:-build/ppc}
strip_prog=${STRIP:-powerpc-linux-gnu-strip}
tree_limit=$((2 * 1024 * 1024))
program_limit=$((150 * 1024))

if [ ! -f "$build/cmake_install.cmake" ]; then
  echo "footprint: $build is not a configured build (cmake --preset ppc && cmake --build --preset ppc)" >&2
  exit 2
fi
if ! command -v "$strip_prog" >/dev/null; then
  echo "footprint: $strip_prog not found" >&2
  exit 2
fi

# The page-size option comes from the toolchain file, which only seeds a
# fresh cache: a ppc build configured before it still pads its programs.
if grep -q '^CMAKE_TOOLCHAIN_FILE.*powerpc' "$build/CMakeCache.txt" &&
   ! grep -q '^CMAKE_EXE_LINKER_FLAGS:.*max-page-size=4096' "$build/CMakeCache.txt"; then
  echo "footprint: $build links without -z max-page-size=4096; reconfigure it (cmake --preset ppc --fresh)" >&2
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build" --prefix "$scratch" >/dev/null
suite=$(find "$scratch" -type d -path '*/opt/tovrin/ombrisca' -print -quit)
if [ -z "$suite" ]; then
  echo "footprint: the install tree of $build has no opt/tovrin/ombrisca" >&2
  exit 2
fi

is_elf() { [ "$(head -c 4 "$1" | od -An -c | tr -d ' ')" = '177ELF' ]; }

status=0
programs=0
program_total=0
printf '%-24s %10s %10s\n' program installed stripped
while IFS= read -r -d '' file; do
  is_elf "$file" || continue
  installed=$(stat -c %s "$file")
  "$strip_prog" -o "$file.stripped" "$file"
  mv -f "$file.stripped" "$file"
  size=$(stat -c %s "$file")
  mark=""
  if ((size > program_limit)); then
    mark="  over $((program_limit / 1024)) KB"
    status=1
  fi
  printf '%-24s %10d %10d%s\n' "${file#"$suite"/}" "$installed" "$size" "$mark"
  programs=$((programs + 1))
  program_total=$((program_total + size))
done < <(find "$scratch" -type f -print0 | sort -z)

# Everything the install lays down counts for the tree: programs, scripts, data.
tree_total=$(find "$scratch" -type f -printf '%s\n' | awk '{ t += $1 } END { print t + 0 }')
echo
printf '%d programs, stripped: %d bytes (%d KB)\n' "$programs" "$program_total" $((program_total / 1024))
printf 'whole install tree, stripped: %d bytes (%d KB); limit %d KB\n' \
  "$tree_total" $((tree_total / 1024)) $((tree_limit / 1024))
if ((tree_total > tree_limit)); then
  echo "over: the install tree exceeds $((tree_limit / 1024)) KB"
  status=1
fi
if ((status == 0)); then
  echo "within limits (no program over $((program_limit / 1024)) KB)"
fi
exit $status
