#!/usr/bin/env bash
# Builds the libFuzzer targets (the `fuzz` preset, clang) and runs each for SECONDS (default 60),
# VR_FUZZ_JOBS at a time (default 2), then prints one row per target: executions, coverage after
# the first 10 s and at the end, corpus entries at the end, and what went wrong with the path of the
# input that did it. Exits non-zero when a target crashed, leaked, ran out of memory or time.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]    (no TARGET: every target)
#
# Each target runs on a scratch copy of its seeds and regressions under build/fuzz/fuzz-runs/<name>/
# (corpus/, artifacts/, log), so the committed corpus never grows; the folder stays for a look after
# the run and is replaced by the next one. A failing input belongs in the target's
# fuzz/regressions/<name>/ once mended, where the sanitizer build's replayer keeps trying it.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
if ! [[ $seconds =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
    echo "usage: scripts/fuzz.sh [SECONDS] [TARGET...]" >&2
    exit 2
fi
jobs=${VR_FUZZ_JOBS:-2}
# A single input that runs this long is reported as a time-out.
input_timeout=25

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${VR_JOBS:-$(nproc)}" --target fuzzers

declare -A binary corpus regressions
names=()
while IFS=$'\t' read -r name bin seeds regs; do
    binary[$name]=$bin
    corpus[$name]=$seeds
    regressions[$name]=$regs
    names+=("$name")
done <build/fuzz/fuzzers.txt
if [ $# -gt 0 ]; then
    for name in "$@"; do
        if [ -z "${binary[$name]:-}" ]; then
            echo "fuzz.sh: no target $name" >&2
            exit 2
        fi
    done
    names=("$@")
fi

runs=build/fuzz/fuzz-runs
# The sanitizers of the fuzz build only report undefined behaviour and go on unless told to stop.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

last_cov() {
    grep -o 'cov: [0-9]*' "$1" | tail -n 1 | cut -d' ' -f2
}

run_one() {
    local name=$1 dir=$runs/$1
    rm -rf "$dir"
    mkdir -p "$dir/corpus" "$dir/artifacts"
    local source
    for source in "${corpus[$name]}" "${regressions[$name]}"; do
        if [ -d "$source" ]; then
            cp -r "$source/." "$dir/corpus/"
        fi
    done
    "${binary[$name]}" -max_total_time="$seconds" -timeout="$input_timeout" -print_final_stats=1 \
        -artifact_prefix="$dir/artifacts/" "$dir/corpus" >"$dir/log" 2>&1 &
    local pid=$! waited=0
    while [ $waited -lt 10 ] && kill -0 $pid 2>/dev/null; do
        sleep 1
        waited=$((waited + 1))
    done
    last_cov "$dir/log" >"$dir/cov10" || true
    local status=0
    wait $pid || status=$?
    echo $status >"$dir/status"
}

echo "fuzz.sh: ${#names[@]} targets, ${seconds} s each, ${jobs} at a time"
for name in "${names[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
        wait -n || true
    done
    run_one "$name" &
done
wait

failed=0
printf '%-34s %12s %8s %8s %8s  %s\n' target executions cov@10s cov corpus result
for name in "${names[@]}"; do
    dir=$runs/$name
    log=$dir/log
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    entries=$(grep -o 'corp: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2 || true)
    result=ok
    if [ "$(cat "$dir/status" 2>/dev/null || echo 1)" != 0 ]; then
        failed=1
        if grep -q 'ERROR: LeakSanitizer' "$log"; then
            result=leak
        elif grep -q 'ERROR: libFuzzer: timeout' "$log"; then
            result=timeout
        elif grep -q 'ERROR: libFuzzer: out-of-memory' "$log"; then
            result=out-of-memory
        else
            result=crash
        fi
        artifact=$(sed -n 's/.*Test unit written to //p' "$log" | tail -n 1)
        result="$result ${artifact:-(no input written; see $log)}"
    fi
    printf '%-34s %12s %8s %8s %8s  %s\n' "$name" "${execs:--}" "$(cat "$dir/cov10" 2>/dev/null || true)" \
        "$(last_cov "$log" || true)" "${entries:--}" "$result"
done
exit $failed
