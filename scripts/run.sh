#!/usr/bin/env bash
# The main job: installs the Debian packages, builds the local servers (vr-servers) and the client
# (voicerooms), starts the servers on 127.0.0.1 with the demo data of tests/servers/demo.json, waits
# until they are ready, starts the two bots (the talker 20001 in the free room, the anchor 20002 in
# the video room, each a headless client that talks the bundled speech sample in 5-s spurts), waits
# until both show their rooms, and then starts the client itself, which signs in, lists the rooms, joins a room (the first listed, or
# --room), joins its voice channel, plays what it hears and, in a video room, plays the live video.
# Ctrl-C stops them all by process id. Each run gets a fresh run folder and client homes under
# build/run/.
#
#   scripts/run.sh [--account 10002 [--password-file F]] [--seconds N] [--room ID [--sub-room ID]]
#                  [--record out.wav] [--say TEXT] [--no-bots] [other client flags]
#
# A demo account's password comes from the demo data; another account's from --password-file F (the
# user's own file, mode 0600). --password P still works, but every local user sees it in the
# process list for as long as the run lasts.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
# The build's own lines go to its log; on a failure its last lines are shown.
mkdir -p build
build_log=build/run-build.log
echo "building the servers and the client in build/default (the first time takes minutes; log $build_log)"
started=$SECONDS
if ! { [ -f build/default/build.ninja ] || cmake --preset default; } >"$build_log" 2>&1 ||
    ! cmake --build --preset default --target vr-servers voicerooms >>"$build_log" 2>&1; then
    tail -n 30 "$build_log" >&2
    echo "run.sh: the build failed (all of it in $build_log)" >&2
    exit 1
fi
echo "built in $((SECONDS - started)) s"

account=10001
password=
password_file=
seconds=40
bots=yes
extra=()
while [ $# -gt 0 ]; do
    case "$1" in
        --account) account=$2; shift 2 ;;
        --password)
            echo "run.sh: warning: --password puts the password on the command line, where other local" \
                "users can read it (ps) for the whole run; use --password-file F" >&2
            password=$2; shift 2 ;;
        --password-file) password_file=$2; shift 2 ;;
        --seconds) seconds=$2; shift 2 ;;
        --no-bots) bots=no; shift ;;
        *) extra+=("$1"); shift ;;
    esac
done

config=tests/servers/demo.json
speech=voice_engine/tests/data/codec/speech16k.wav

# The password of a demo account, from the demo data; nothing for an account that is not there.
demo_password() {
    python3 - "$config" "$1" <<'PY'
import json, sys
world = json.load(open(sys.argv[1], encoding="utf-8"))
for account in world.get("accounts", []):
    if str(account.get("uin")) == sys.argv[2]:
        print(account["password"])
        break
PY
}
if [ -z "$password" ] && [ -z "$password_file" ]; then
    password=$(demo_password "$account")
    if [ -z "$password" ]; then
        echo "run.sh: $account is no demo account; give its password with --password-file F" >&2
        exit 2
    fi
fi
# Absolute: the client takes VOICEROOMS_HOME only as an absolute path and otherwise falls back on the
# user's own home, which every client of the run would then share.
run=$PWD/build/run/$(date +%Y%m%d-%H%M%S)-$$
mkdir -p "$run"
pids=()
stop() {
    # The clients first, and the servers once they have gone: a client ending its session still
    # says goodbye to the servers.
    local i
    for ((i = ${#pids[@]} - 1; i > 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
    done
    for ((i = ${#pids[@]} - 1; i > 0; i--)); do
        wait "${pids[i]}" 2>/dev/null || true
    done
    kill "${pids[0]}" 2>/dev/null || true
    wait 2>/dev/null || true
}
trap 'stop; exit 130' INT TERM
trap stop EXIT

# A recording given by a relative path goes in the run folder, beside the run's other output.
for i in "${!extra[@]}"; do
    if [ "${extra[i]}" = --record ] && [ $((i + 1)) -lt ${#extra[@]} ]; then
        case ${extra[i + 1]} in
            /*) ;;
            *) extra[i + 1]=$run/${extra[i + 1]} ;;
        esac
        echo "recording: ${extra[i + 1]}"
    fi
done

# Waits until a process's output file has a line that starts with prefix, for at most that many
# tenths of a second; says what did not come, and fails, when the process ends first or time is up.
wait_for_line() {
    local prefix=$1 file=$2 pid=$3 tenths=$4 what=$5
    for _ in $(seq "$tenths"); do
        grep -q "^$prefix" "$file" 2>/dev/null && return 0
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "run.sh: $what ended before its '$prefix' line (see $file)" >&2
            return 1
        fi
        sleep 0.1
    done
    grep -q "^$prefix" "$file" 2>/dev/null && return 0
    echo "run.sh: $what printed no '$prefix' line within $((tenths / 10)) s (see $file)" >&2
    return 1
}

build/default/tests/servers/vr-servers --config "$config" --run-dir "$run" \
    --log "$run/servers.log" > "$run/servers.out" 2>&1 &
pids+=($!)
if ! wait_for_line 'ready ' "$run/servers.out" $! 100 "the servers"; then
    cat "$run/servers.out" >&2
    exit 1
fi
settings=$(sed -n 's/^ready //p' "$run/servers.out")
echo "servers ready: settings $settings, log $run/servers.log"

# The bots: uin, password, room, sub-room (0 for none) and flags, one a line, from the demo data.
bot_lines() {
    python3 - "$config" <<'PY'
import json, sys
world = json.load(open(sys.argv[1], encoding="utf-8"))
accounts = {a["uin"]: a for a in world.get("accounts", [])}
rooms = world.get("rooms", [])
def first_room(video):
    for room in rooms:
        mode = room.get("mode")
        is_video = mode in (1, 4, 8, "video")
        if "parent" not in room and is_video == video:
            return room["id"]
    return None
bots = world.get("bots", [])
if isinstance(bots, dict):
    bots = [dict(value, name=key) for key, value in bots.items()]
if not bots:
    bots = [{"uin": 20001, "role": "talker"}, {"uin": 20002, "role": "anchor"}]
for bot in bots:
    uin = bot.get("uin")
    if uin not in accounts:
        continue
    anchor = bot.get("role", bot.get("kind", bot.get("name", ""))) == "anchor" or uin == 20002
    room = bot.get("room") or first_room(anchor)
    sub = bot.get("sub_room") or bot.get("subroom") or 0
    if room is None:
        continue
    print(uin, accounts[uin]["password"], room, sub, "anchor" if anchor else "talker")
PY
}

bot_pids=()
bot_uins=()
if [ "$bots" = yes ]; then
    while read -r uin bot_password room sub role; do
        flags=(--room "$room")
        [ "$sub" != 0 ] && flags+=(--sub-room "$sub")
        [ "$role" = anchor ] && flags+=(--anchor)
        mkdir -p "$run/bot-$uin"
        # The password goes in a file only this user may read, never on a command line (which every
        # local user sees in the process list).
        (umask 077 && printf '%s\n' "$bot_password" > "$run/bot-$uin/password")
        VOICEROOMS_HOME="$run/bot-$uin" build/default/app/voicerooms --headless --settings "$settings" \
            --account "$uin" --password-file "$run/bot-$uin/password" "${flags[@]}" --talk "$speech" --spurts 5 \
            --seconds 86400 > "$run/bot-$uin.out" 2> "$run/bot-$uin.log" &
        pids+=($!)
        bot_pids+=($!)
        bot_uins+=("$uin")
        echo "bot $uin ($role) in room $room: output $run/bot-$uin.out"
    done < <(bot_lines)
fi

# The client starts once every bot shows its room, so that what it says there reaches them.
for i in "${!bot_uins[@]}"; do
    wait_for_line 'room-shown ' "$run/bot-${bot_uins[$i]}.out" "${bot_pids[$i]}" 300 "bot ${bot_uins[$i]}"
    echo "bot ${bot_uins[$i]} shows its room"
done

set +e
mkdir -p "$run/client-home"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    # A display is there: the window, where the user signs in on the screens.
    echo "client: the window (a display is there); its log $run/client.log"
    VOICEROOMS_HOME="$run/client-home" build/default/app/voicerooms --settings "$settings" 2> "$run/client.log" &
else
    echo "client: headless as $account (no DISPLAY or WAYLAND_DISPLAY)"
    if [ -z "$password_file" ]; then
        password_file=$run/client-home/password
        (umask 077 && printf '%s\n' "$password" > "$password_file")
    fi
    VOICEROOMS_HOME="$run/client-home" build/default/app/voicerooms --headless --settings "$settings" \
        --account "$account" --password-file "$password_file" --seconds "$seconds" "${extra[@]}" \
        2> "$run/client.log" &
fi
client_pid=$!
pids+=($client_pid)
wait "$client_pid"
status=$?
set -e
# What the servers saw stays in the run folder, a line per request and answer; here only where.
echo "run folder: $run (servers.log: every request the servers received and what they answered;" \
    "client.log: the client's own log; bot-*.out: the bots' lines)"
exit "$status"
