#!/usr/bin/env bash
# The soak: two headless clients in one sub-room for N minutes (default 10) against the local
# servers, with 30 % of the voice lost and up to 200 ms of jitter on the voice server's traffic, the proxy
# closing every connection 60 s after it started, the whole servers process killed and started
# again every 90 s, every other time it starts again the voice server's answers to each client
# lost for 12 s from the client's first join, and the third time it starts the proxy flapping for a
# minute (each link cut 1 to 2 s after it came). Prints one line per minute and a verdict
# (tests/servers/e2e/soak.py says how each figure is measured). Only loopback traffic; it stops by
# itself.
#
#   scripts/soak.sh [--minutes N] [--seed S] [--keep] [--impair RATES]...
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
if [ ! -f build/default/build.ninja ]; then
    cmake --preset default
fi
cmake --build --preset default --target vr-servers voicerooms wavmatch

exec python3 tests/servers/e2e/soak.py "$@" \
    --servers build/default/tests/servers/vr-servers --client build/default/app/voicerooms \
    --wavmatch build/default/tests/servers/wavmatch \
    --speech voice_engine/tests/data/codec/speech16k.wav --config tests/servers/demo.json
