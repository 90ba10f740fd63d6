#!/usr/bin/env bash
# Runs Steinberg's validator and pluginval (strictness 10, the editor on a private Xvfb) on the
# built bundle, when ../shared/tools has them; they are not part of the project, so a fresh
# clone without them skips this with a message. The validator's one expected failure is the
# meter's slot (ID 6), which the plug-in exports without a title; any other is an error.
# Usage: scripts/validate.sh [BUNDLE]   (default: build/release/Tovrane.vst3)
set -euo pipefail
cd "$(dirname "$0")/.."
bundle=${1:-build/release/Tovrane.vst3}
tools=../shared/tools
if [ ! -x "$tools/validator" ] || [ ! -x "$tools/pluginval" ]; then
  echo "validate: no validator or pluginval in $tools; skipped"
  exit 0
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT

echo "== Steinberg's validator =="
"$tools/validator" "$bundle" >"$log" 2>&1 || true
grep -E '^Result:' "$log" || true
failures=$(grep -c '^\[XXXXXXX Failed\]' "$log" || true)
untitled=$(grep -c 'Parameter .* (id=6): has no title' "$log" || true)
if [ "$failures" != 1 ] || [ "$untitled" != 1 ] || ! grep -q '^Result: .* 1 tests failed' "$log"; then
  cat "$log"
  echo "validate: the validator found more than the untitled meter slot"
  exit 1
fi

echo "== pluginval, strictness 10 =="
display_fd=$(mktemp)
Xvfb -displayfd 3 -screen 0 2048x1024x24 -nolisten tcp 3>"$display_fd" >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; rm -f "$log" "$display_fd"' EXIT
for _ in $(seq 100); do [ -s "$display_fd" ] && break; sleep 0.1; done
display=":$(head -n 1 "$display_fd")"
if ! DISPLAY=$display "$tools/pluginval" --strictness-level 10 --validate-in-process \
    --validate "$bundle" >"$log" 2>&1; then
  tail -n 60 "$log"
  echo "validate: pluginval failed"
  exit 1
fi
tail -n 1 "$log"
