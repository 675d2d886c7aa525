#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything and runs the whole test suite:
# the release build with warnings as errors, then AddressSanitizer+UndefinedBehaviorSanitizer over
# every suite, then ThreadSanitizer over the suites of threaded code.
# The stages run in that order and the first that fails ends the run: the later ones do not run, and
# the last line says so. That line reads PASSED or FAILED; a failure names the stage, its failing
# tests and the stages that were skipped.
# VR_JOBS sets how many compilers and test processes run at once (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${VR_JOBS:-$(nproc)}
stages=(packages release end-to-end asan tsan)
stage=
stage_preset=

# The end-to-end tests run whole processes on real time and may miss on a heavily loaded machine:
# only they get a second run, and each one that needed it is named at the end. Every other test
# passes the first time or fails the script.
retried=()
# End-to-end cases that ran but could not judge their figures (CTest's "Skipped": the machine held
# their threads off the CPUs for too long), named at the end too.
not_judged=()

# The tests that failed in the last CTest run of a build, by name. CTest leaves the list of an
# earlier failing run in place when a later run passes, so tests() clears it before every run.
failed_log() {
    echo "build/$1/Testing/Temporary/LastTestsFailed.log"
}
failed_tests() {
    local log
    log=$(failed_log "$1")
    [ -f "$log" ] && cut -d: -f2- "$log" | paste -sd ' ' -
}

# ctest_alone PRESET [CTEST ARGS...]: CTest over a build, as if run from an empty home and an empty
# /tmp: every test runs in a scratch folder of its own (cmake/run-in-scratch.sh), and whatever a
# test leaves in the caller's home or /tmp instead fails the run, named. Only a failed test's
# scratch folder stays, in /tmp/vr-caller.XXXXXX/tmp/.
ctest_alone() {
    local preset=$1 status=0 caller left
    shift
    caller=$(mktemp -d -t vr-caller.XXXXXX)
    mkdir "$caller/home" "$caller/tmp"
    chmod 755 "$caller"
    chmod 1777 "$caller/tmp"
    env -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_DATA_HOME -u XDG_STATE_HOME -u XDG_RUNTIME_DIR \
        HOME="$caller/home" TMPDIR="$caller/tmp" ctest --preset "$preset" -j "$jobs" "$@" || status=$?
    left=$(cd "$caller" && find home tmp -mindepth 1 -maxdepth 1 ! -name 'vr-*.??????')
    if [ -n "$left" ]; then
        echo "test.sh: the tests wrote outside their scratch folders, into the caller's home or /tmp:" $left
        status=1
    fi
    # What a failed test left (its scratch folder, which its lines above name) stays.
    rmdir "$caller/home" "$caller/tmp" "$caller" 2>/dev/null || true
    return "$status"
}

# tests PRESET [CTEST ARGS...]: one CTest run of a build.
tests() {
    local preset=$1
    shift
    rm -f "$(failed_log "$preset")"
    stage_preset=$preset
    ctest_alone "$preset" "$@"
}

report() {
    local status=$?
    if [ ${#retried[@]} -eq 0 ]; then
        echo "retried: none"
    else
        echo "retried: ${retried[*]}"
    fi
    [ ${#not_judged[@]} -eq 0 ] || echo "not judged (too busy a machine; see their lines above): ${not_judged[*]}"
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
    if [ "$status" -eq 0 ]; then
        echo "test.sh: PASSED (${stages[*]:1})"
    else
        local what="" skipped=() i
        [ -n "$stage_preset" ] && what=$(failed_tests "$stage_preset")
        for i in "${!stages[@]}"; do
            if [ "${stages[i]}" = "$stage" ]; then
                skipped=("${stages[@]:i+1}")
                break
            fi
        done
        echo "test.sh: FAILED in ${stage:-set-up}: ${what:-see the lines above (no test result: a set-up or build step)}"
        [ ${#skipped[@]} -eq 0 ] || echo "test.sh: not run: ${skipped[*]}"
    fi
    exit "$status"
}
trap report EXIT

# What runs from here on belongs to the stage named; until its first CTest run, a failure is a set-up
# or build step's, with no test to name.
begin() {
    stage=$1
    stage_preset=
}

run_e2e() {
    local preset=$1 out status=0
    out=build/$preset/Testing/e2e-stage.out
    # tests() runs in the pipe's subshell: what it records of the stage is set here again.
    stage_preset=$preset
    tests "$preset" -L '^e2e$' | tee "$out" || status=$?
    mapfile -t not_judged < <(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$out")
    if [ "$status" -eq 0 ]; then
        rm -f "$out"
        return 0
    fi
    local failed=()
    [ ! -f "$(failed_log "$preset")" ] || mapfile -t failed < <(cut -d: -f2 "$(failed_log "$preset")")
    # No test failed: the run wrote where it must not, and a second would too.
    [ ${#failed[@]} -gt 0 ] || return "$status"
    retried+=("${failed[@]}")
    echo "test.sh: retrying ${failed[*]} once"
    # The list of the first run's failures is what --rerun-failed reads: kept, not cleared.
    ctest_alone "$preset" -L '^e2e$' --rerun-failed | tee "$out"
    local again=() name
    mapfile -t again < <(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$out")
    for name in "${again[@]}"; do
        [[ " ${not_judged[*]} " == *" $name "* ]] || not_judged+=("$name")
    done
    rm -f "$out"
}

begin packages
scripts/install-deps.sh

begin release
cmake --preset ci
cmake --build --preset ci -j "$jobs"
tests ci -LE '^e2e$'

begin end-to-end
run_e2e ci

begin asan
cmake --preset asan
cmake --build --preset asan -j "$jobs"
tests asan

begin tsan
cmake --preset tsan
cmake --build --preset tsan -j "$jobs" --target threaded_tests
tests tsan
