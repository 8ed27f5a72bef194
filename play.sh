#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the release configuration and runs
# the player: headless for a number of frames by default, writing a screenshot.
#   ./play.sh [--window] [--frames N] [--screenshot FILE] [--data DIR]
set -euo pipefail
cd "$(dirname "$0")"

Tools/setup-debian.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"

player=build/release/bin/vorna-player
if [ ! -x "$player" ]; then
  echo "play.sh: the player is not built yet (the engine has only its core services so far); nothing to run." >&2
  exit 1
fi
exec "$player" "$@"
