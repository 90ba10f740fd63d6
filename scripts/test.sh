#!/usr/bin/env bash
# Installs what is missing, builds a preset (default: release) and runs every test suite;
# further arguments go to the configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh demo test
preset=${1:-release}
shift || true
scripts/build.sh "$preset" "$@"
ctest --preset "$preset" -j "$(nproc)"
