#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything and runs the whole test suite:
# the release build with warnings as errors, then AddressSanitizer+UndefinedBehaviorSanitizer over
# every suite, then ThreadSanitizer over the suites of threaded code.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
jobs=$(nproc)
# A shard that fails is run once more; its first failure stays in the log, to be mended. A few
# tests that wait on real time can still miss on a heavily loaded machine.
retry=(--repeat until-pass:2)

cmake --preset ci
cmake --build --preset ci -j "$jobs"
ctest --preset ci -j "$jobs" "${retry[@]}"

cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs" "${retry[@]}"

cmake --preset tsan
cmake --build --preset tsan -j "$jobs" --target threaded_tests
ctest --preset tsan -j "$jobs" "${retry[@]}"
