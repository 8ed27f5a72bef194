#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the release configuration and runs
# the player: headless for a number of frames by default, optionally writing a
# screenshot, captures of chosen frames and their hashes, under a scripted
# input file; --window opens a window instead and plays until it is closed.
#   ./play.sh [--frames N] [--screenshot FILE] [--input FILE] [--capture N FILE]... [--hashes FILE]
#             [--data DIR] [--home DIR]
#   ./play.sh --window [--frames N] [--input FILE] [--data DIR] [--home DIR]
# Without --data the player runs the demo data folder, which the build makes
# with vorna-build-data from Tools/DemoData/demo.json. Relative paths are the
# caller's: they name files from the folder the script was started in.
# VORNA_BUILD_JOBS caps the build's parallel jobs (all processors unless set).
set -euo pipefail
caller=$(pwd)
repository=$(cd "$(dirname "$0")" && pwd)

args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --screenshot | --data | --home | --input | --hashes)
      if [ $# -ge 2 ]; then
        value=$2
        [[ "$value" = /* ]] || value="$caller/$value"
        args+=("$1" "$value")
        shift 2
        continue
      fi
      ;;
    --capture)
      # The frame number goes on as it is; the file is the caller's.
      if [ $# -ge 3 ]; then
        value=$3
        [[ "$value" = /* ]] || value="$caller/$value"
        args+=("$1" "$2" "$value")
        shift 3
        continue
      fi
      ;;
  esac
  args+=("$1")
  shift
done

cd "$repository"
jobs=${VORNA_BUILD_JOBS:-$(nproc)}
if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "play.sh: VORNA_BUILD_JOBS must be a positive number, not '$jobs'" >&2
  exit 2
fi

Tools/setup-debian.sh >&2
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" >&2

player=build/release/bin/vorna-player
has_data=0
for arg in "${args[@]}"; do
  [ "$arg" = "--data" ] && has_data=1
done
if [ "$has_data" -eq 0 ]; then
  data=build/release/Data
  if [ ! -f "$data/mainData" ]; then
    build/release/bin/vorna-build-data --assembly build/release/Managed/VornaEngine.dll \
      --assembly build/release/Managed/VornaEngine.dll.mdb --content build/release/Content \
      Tools/DemoData/demo.json "$data" >&2
  fi
  args+=(--data "$repository/$data")
fi
exec "$player" "${args[@]}"
