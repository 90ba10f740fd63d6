#!/usr/bin/env bash
# Installs what is missing, builds, and runs the engine demo on a synthesized signal.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh release
build/release/tools/tovrane-engine-demo
