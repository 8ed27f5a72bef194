#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the release configuration and runs
# the player: headless for a number of frames by default, optionally writing a
# screenshot; --window opens a window instead and plays until it is closed.
#   ./play.sh [--window] [--frames N] [--screenshot FILE] [--data DIR]
# Without --data the player runs the demo data folder, which the build makes
# with vorna-build-data from Tools/DemoData/demo.json.
set -euo pipefail
cd "$(dirname "$0")"

Tools/setup-debian.sh >&2
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" >&2

player=build/release/bin/vorna-player
args=("$@")
has_data=0
for arg in "$@"; do
  [ "$arg" = "--data" ] && has_data=1
done
if [ "$has_data" -eq 0 ]; then
  data=build/release/Data
  if [ ! -f "$data/mainData" ]; then
    build/release/bin/vorna-build-data --assembly build/release/Managed/VornaEngine.dll \
      --assembly build/release/Managed/VornaEngine.dll.mdb Tools/DemoData/demo.json "$data" >&2
  fi
  args+=(--data "$data")
fi
exec "$player" "${args[@]}"
