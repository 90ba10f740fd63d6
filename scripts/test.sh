#!/usr/bin/env bash
# Installs what is missing, builds the release preset and runs every test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
preset=${1:-release}
scripts/build.sh "$preset"
ctest --preset "$preset" -j "$(nproc)"
