#!/usr/bin/env bash
# Builds the fuzz preset (clang, ASan + UBSan, libFuzzer) and runs every fuzzer for SECONDS
# (default 60), two at a time, from its committed seed corpus in tests/fuzz/corpus. Each run
# works on a copy in build/fuzz/corpus/<fuzzer> (kept between runs, so longer runs go on
# from what earlier ones found); the committed seeds stay as they are. Prints each fuzzer's
# executions, coverage and corpus size; a fuzzer that finds a fault leaves its input in
# build/fuzz/artifacts and the script fails.
#   FUZZ_JOBS  fuzzers run at once (default 2)
#   FUZZ_ONLY  space-separated names, to run only those
# Usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
jobs=${FUZZ_JOBS:-2}
fuzzers=(host_call_fuzz editor_input_fuzz param_text_fuzz set_value_fuzz state_fuzz preset_fuzz)
[ -n "${FUZZ_ONLY:-}" ] && read -r -a fuzzers <<<"$FUZZ_ONLY"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"

build=build/fuzz
mkdir -p "$build/artifacts" "$build/logs"

# Longest input each fuzzer makes: a call sequence needs room, a text or a state little.
max_len() {
  case "$1" in
    host_call_fuzz | editor_input_fuzz) echo 2048 ;;
    state_fuzz | preset_fuzz) echo 1024 ;;
    *) echo 256 ;;
  esac
}

run_one() {
  local name=$1 corpus=$build/corpus/$1
  mkdir -p "$corpus"
  cp -n tests/fuzz/corpus/"$name"/* "$corpus"/ 2>/dev/null || true
  # Fault on the first report; a unit that takes 120 s (on a busy machine) is a hang.
  UBSAN_OPTIONS=print_stacktrace=1 nice -n 19 "$build/tests/fuzz/$name" \
    -max_total_time="$seconds" -max_len="$(max_len "$name")" -timeout=120 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$name-" \
    "$corpus" >"$build/logs/$name.log" 2>&1
}
export -f run_one max_len
export build seconds

status=0
printf '%s\n' "${fuzzers[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {}' || status=$?

printf '\n%-16s %12s %8s %8s %8s %9s\n' fuzzer executions cov ft corpus result
for name in "${fuzzers[@]}"; do
  log=$build/logs/$name.log
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  last=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1 || true)
  result=ok
  grep -qE 'ERROR|oracle:|deadly signal|SUMMARY' "$log" && result=FAULT
  printf '%-16s %12s %8s %8s %8s %9s\n' "$name" "${runs:-?}" \
    "$(awk '{print $2}' <<<"$last")" "$(awk '{print $4}' <<<"$last")" \
    "$(find "$build/corpus/$name" -type f | wc -l)" "$result"
  if [ "$result" != ok ]; then
    status=1
    grep -E 'oracle:|ERROR|SUMMARY|Test unit written' "$log" | head -5 | sed 's/^/    /'
  fi
done
exit "$status"
