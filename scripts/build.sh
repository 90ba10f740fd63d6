#!/usr/bin/env bash
# Configures and builds one preset (default: release); further arguments go to the
# configure step (for example -DTOVRANE_WERROR=ON).
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-release}
shift || true
cmake --preset "$preset" "$@" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
