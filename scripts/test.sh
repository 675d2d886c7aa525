#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything and runs the whole test suite:
# the release build with warnings as errors, then AddressSanitizer+UndefinedBehaviorSanitizer over
# every suite, then ThreadSanitizer over the suites of threaded code.
# VR_JOBS sets how many compilers and test processes run at once (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
jobs=${VR_JOBS:-$(nproc)}

# The end-to-end tests run whole processes on real time and may miss on a heavily loaded machine:
# only they get a second run, and each one that needed it is named at the end. Every other test
# passes the first time or fails the script.
retried=()

report() {
    local status=$?
    if [ ${#retried[@]} -eq 0 ]; then
        echo "retried: none"
    else
        echo "retried: ${retried[*]}"
    fi
    # The second line of `times` is what every finished child of this script used, builds included,
    # as "1m2.500s 0m3.250s"; `times` itself runs in this shell, since in a pipe it would tell a
    # subshell's.
    local cpu
    cpu=$(mktemp)
    times >"$cpu"
    tail -n 1 "$cpu" | awk '{
        split($1, u, /[ms]/); split($2, s, /[ms]/)
        printf "cpu: %.1f minutes (user + sys)\n", (u[1] * 60 + u[2] + s[1] * 60 + s[2]) / 60
    }'
    rm -f "$cpu"
    exit "$status"
}
trap report EXIT

run_e2e() {
    local preset=$1
    if ctest --preset "$preset" -j "$jobs" -L '^e2e$'; then
        return 0
    fi
    local failed
    mapfile -t failed < <(cut -d: -f2 "build/$preset/Testing/Temporary/LastTestsFailed.log")
    retried+=("${failed[@]}")
    echo "test.sh: retrying ${failed[*]} once"
    ctest --preset "$preset" -j "$jobs" -L '^e2e$' --rerun-failed
}

cmake --preset ci
cmake --build --preset ci -j "$jobs"
ctest --preset ci -j "$jobs" -LE '^e2e$'
run_e2e ci

cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

cmake --preset tsan
cmake --build --preset tsan -j "$jobs" --target threaded_tests
ctest --preset tsan -j "$jobs"
