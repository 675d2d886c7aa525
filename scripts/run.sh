#!/usr/bin/env bash
# The main job: installs the Debian packages, builds the local servers (vr-servers) and the client
# (voicerooms), starts the servers on 127.0.0.1 with the demo data of tests/servers/demo.json, waits
# until they are ready, and signs a demo account in with the headless client, which lists the room
# categories, the recommended rooms and the account's own rooms and stays connected (heartbeats).
# Ctrl-C stops both. Each run gets a fresh run folder and client home under build/run/.
#
#   scripts/run.sh [--account 10002 --password demo-pass-2] [--seconds N] [--picture-code C]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
if [ ! -f build/default/build.ninja ]; then
    cmake --preset default
fi
cmake --build --preset default --target vr-servers voicerooms

account=10001
password=demo-pass-1
seconds=25
extra=()
while [ $# -gt 0 ]; do
    case "$1" in
        --account) account=$2; shift 2 ;;
        --password) password=$2; shift 2 ;;
        --seconds) seconds=$2; shift 2 ;;
        *) extra+=("$1"); shift ;;
    esac
done

run=build/run/$(date +%Y%m%d-%H%M%S)-$$
mkdir -p "$run"
suite_pid=
client_pid=
stop() {
    [ -n "$client_pid" ] && kill "$client_pid" 2>/dev/null || true
    [ -n "$suite_pid" ] && kill "$suite_pid" 2>/dev/null || true
    wait 2>/dev/null || true
}
trap 'stop; exit 130' INT TERM
trap stop EXIT

build/default/tests/servers/vr-servers --config tests/servers/demo.json --run-dir "$run" \
    --log "$run/servers.log" > "$run/servers.out" 2>&1 &
suite_pid=$!
for _ in $(seq 100); do
    grep -q '^ready ' "$run/servers.out" 2>/dev/null && break
    if ! kill -0 "$suite_pid" 2>/dev/null; then
        cat "$run/servers.out" >&2
        exit 1
    fi
    sleep 0.1
done
settings=$(sed -n 's/^ready //p' "$run/servers.out")
if [ -z "$settings" ]; then
    echo "run.sh: the servers did not get ready" >&2
    exit 1
fi
echo "servers ready: settings $settings, log $run/servers.log"

set +e
VOICEROOMS_HOME="$run/client-home" build/default/app/voicerooms --headless --settings "$settings" \
    --account "$account" --password "$password" --seconds "$seconds" "${extra[@]}" 2> "$run/client.log" &
client_pid=$!
wait "$client_pid"
status=$?
client_pid=
set -e
echo "--- the proxy's side of the session ($run/servers.log):"
grep -E ' proxy .* (in|out) (12544/1|12545/4) ' "$run/servers.log" || true
exit "$status"
