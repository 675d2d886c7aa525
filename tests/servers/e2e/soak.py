#!/usr/bin/env python3
"""The soak: two headless clients in one sub-room for N minutes while the network and the servers
fail again and again, each client talking the speech sample in 5-s spurts and recording what it
hears.

    soak.py --minutes N --servers vr-servers --client voicerooms --wavmatch wavmatch
            --speech speech.wav --config demo.json [--seed S]

- The voice role loses 30 % of the datagrams it sends the clients and delays every datagram, either
  way, by 0 to 200 ms (vr-servers --impair out:loss=0.3,jitter=200 --impair in:jitter=200: a relay
  on loopback; nothing of the machine's network is touched). --impair replaces that network.
- The proxy closes every connection 60 s after its process started (--proxy-close-every 60).
- Every 90 s the whole servers process is killed (SIGKILL) and started again 2 s later in the
  same run folder, where it takes the ports it published and the proxy's session file.
- Every other process started again loses everything the voice server sends a client for 12 s
  from the client's first join (--voice-answers-lost 12): the voice server's answers lost while
  the clients rejoin after the kill.
- The third process (started after the second kill, at about 3 min) flaps instead of closing its
  connections: for a minute from its first connection it cuts each one 1 to 2 s after it came
  (--cut-random 1,2 --cut-for 60), so that each client meets a spell of short-lived links.

A restore is one client's way back into the voice channel ("voice left" to "voice joined"),
timed from the moment nothing of the injected faults holds the client off any more: the restarted
servers' "ready" after a kill, the proxy's close after a close, the last cut of a flapping spell,
the end of the client's 12 s without answers, and "voice left" when the client left voice with no
failure about. A restore has 5 s, or after the 12 s without answers the client's join interval (3
s: the next try may be that far off) plus 5 s, or after a flapping spell the client's longest pause
between links after a spell of breaks (5 s) plus 5 s. The relay logs every datagram it loses, so a slower restore is put down to
the client's own rules when they explain it: each join try or its answer lost on the lossy
network after that moment costs one join interval (the client tries every 3 s, round after round,
while it is in the room without voice), and a client that left voice by itself must have lost four
hello answers in a row. Those are listed, not failed; any other slower restore fails the verdict.

The correlation of a minute is the mean, over the other client's spurts that began in that minute
and that the listener heard, of wavmatch's correlation of the recording against the speech sample
(a 2.5-s window, lag up to 2 s). A spurt counts as heard when both clients were in the voice
channel from its start to its end: a spurt cut by a failure could not be heard, and under 30 %
loss what was heard is the measure, not what was lost while nobody listened. The clients write
their recordings when they end, so the minute lines come together at the end; while the soak runs
a progress line per minute goes to standard error.

Each minute line: restores so far and the longest, each listener's correlation (and spurts
counted), each client's time without voice in that minute while no injected fault held it off
(from the moment above until "voice joined"), each client's RSS and CPU (share of one core over
the minute), and the CPU the servers processes used in the minute. The verdict: no crash (each
client and each servers process ran until it was stopped, the clients ended on "quit"), no hang
(each client ended within 20 s of "quit"), every restore within its limit or explained by the
client's rules as above, no client without voice for more than the join interval plus 5 s (8 s)
in a minute while no fault held it off (beyond 3 s for each join try the lossy network lost
meanwhile), each minute's correlation >= 0.6 after the first, each client's RSS within 10 % of
its value at minute 2.

Then the churn (--churn-minutes, 3 by default, 0 for none): a servers process of its own, never
restarted and with no bad network, with 40 accounts of the churn's own; 10 headless clients at a
time, taking turns over the 40, each signs in, joins the mic-order room and ends after 15 s, and a
new one starts as each ends. The servers' CPU seconds are read over 30 s of no clients before, over
each churn minute, and over 30 s after the last client ended. The churn passes when every session
showed its room and ended by itself, each churn minute's servers CPU is within 1.5 x the first
churn minute's, and the idle CPU after is within 1.5 x the idle CPU before (plus a clock tick a
second). Exit status 0 when the verdict passes.
"""
import argparse
import json
import os
import re
import shutil
import signal
import sys
import tempfile
import threading
import time

import e2e

KILL_EVERY = 90
RESTART_AFTER = 2
PROXY_CLOSE_EVERY = 60
# 30 % of the voice a client gets is lost, and every datagram waits 0 to 200 ms either way. The
# loss is on the way to the clients: a listener then hears 30 % loss, as a talker's packet lost on
# its way in would count a second time on the way out (30 % each way loses half of what is said).
IMPAIR = ["out:loss=0.3,jitter=200", "in:jitter=200"]
SPURT_SECONDS = 5
RESTORE_LIMIT = 5.0
# The client's voice join rule: a try every 3 s, in rounds of three, round after round while the
# client is in the room without voice.
JOIN_RETRY = 3.0
# After the voice server's answers were lost, the next try may be one join interval off.
ANSWERS_LOST_LIMIT = JOIN_RETRY + RESTORE_LIMIT
# Every other servers process started again loses the voice server's answers to each client for
# this long from the client's first join.
ANSWERS_LOST = 12
# The third servers process flaps for a minute instead of closing its connections; after such a
# spell the client's next link may wait its longest pause (5 s) before it is tried.
FLAP_GENERATION = 3
FLAP_SPELL = 60
FLAP_LIMIT = 5.0 + RESTORE_LIMIT
# A client not back after this long counts as never restored.
RESTORE_GIVE_UP = 60.0
CORRELATION_FLOOR = 0.6
RSS_DRIFT = 0.10
QUIT_LIMIT = 20
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
# The churn: accounts of their own, signing in, joining a room and leaving again, so many at a time.
CHURN_ACCOUNTS = 40
CHURN_AT_ONCE = 10
CHURN_SESSION = 15
CHURN_ROOM = 30010
# Each churn minute's servers CPU within this factor of the first one's; after the churn the servers
# fall back to their idle CPU before it, within the same factor and a clock tick's worth a second.
CHURN_GROWTH = 1.5
IDLE_WINDOW = 30
IDLE_FLOOR = 60.0 / CLOCK_TICKS
VOICE_JOINED = re.compile(r"voice joined 127\.0\.0\.1:\d+$")
ANSWERS_LOST_NOTE = re.compile(r" voice answers to uin=(\d+) lost for (\d+) s from its join")


def process_cpu(pid):
    """CPU seconds the process used so far, or None once it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS
    except (OSError, IndexError, ValueError):
        return None


class SoakClient(e2e.Client):
    """A client whose output lines carry the wall time they arrived at."""

    def _read(self):
        self.stamped = []
        for line in self.process.stdout:
            line = line.rstrip("\n")
            with self.lock:
                self.lines.append(line)
                self.stamped.append((time.time(), line))

    def stamped_lines(self):
        with self.lock:
            return list(getattr(self, "stamped", []))

    def usage(self):
        """(RSS in MB, CPU seconds used so far), or None once the process is gone."""
        try:
            with open("/proc/%d/status" % self.process.pid) as f:
                rss = next(int(line.split()[1]) for line in f if line.startswith("VmRSS:")) / 1024
        except (OSError, StopIteration, IndexError, ValueError):
            return None
        cpu = process_cpu(self.process.pid)
        return None if cpu is None else (rss, cpu)

    def voice_intervals(self, end):
        """The (from, to) wall times in which the client was in the voice channel."""
        intervals = []
        since = None
        for at, line in self.stamped_lines():
            if VOICE_JOINED.match(line) and since is None:
                since = at
            elif line == "voice left" and since is not None:
                intervals.append((since, at))
                since = None
        if since is not None:
            intervals.append((since, end))
        return intervals


def soak_config(args, work):
    """demo.json with every listener on a fixed port below the ephemeral range: a restarted process
    binds them again, and a client retrying a port that nobody holds cannot take it for itself."""
    with open(args.config, encoding="utf-8") as f:
        world = json.load(f)
    taken = set()
    for name in world["ports"]:
        port = e2e.port_below_ephemeral_range()
        while port in taken:
            port = e2e.port_below_ephemeral_range()
        taken.add(port)
        world["ports"][name] = port
    path = os.path.join(work, "world.json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(world, f, ensure_ascii=False)
    return path, world


def log_times(suite, note):
    """The wall times of the log lines (HH:MM:SS.mmm, UTC) that carry note."""
    times = []
    day = time.time() // 86400 * 86400
    for line in suite.log().splitlines():
        if note in line:
            h, m, s = line.split(" ", 1)[0].split(":")
            at = day + int(h) * 3600 + int(m) * 60 + float(s)
            # A line written just before midnight, read just after it.
            times.append(at - 86400 if at > time.time() + 60 else at)
    return times


def seconds_text(seconds):
    return "never" if seconds is None or seconds == float("inf") else "%.1f s" % seconds


def all_logs(run_dir):
    """The lines of every servers process's log, in the order the processes ran."""
    lines = []
    names = sorted((n for n in os.listdir(run_dir) if re.fullmatch(r"servers\d+\.log", n)),
                   key=lambda n: int(n[7:-4]))
    for name in names:
        with open(os.path.join(run_dir, name), encoding="utf-8") as f:
            lines += f.read().splitlines()
    return lines


def wall_time(line):
    day = time.time() // 86400 * 86400
    h, m, s = line.split(" ", 1)[0].split(":")
    at = day + int(h) * 3600 + int(m) * 60 + float(s)
    return at - 86400 if at > time.time() + 60 else at


def lost_voice(lines, command):
    """By uin, the wall times at which the impaired network lost one of its frames of that voice
    command (226 join, 2 hello) or the answer to one. The relay logs a lost datagram under the
    client's connection at the server: a client's frame with its uin, an answer under the
    connection that uin joined from."""
    uins = {}
    for line in lines:
        found = re.search(r" voice conn=(\d+) in 388/\d+ uin=([1-9]\d*) ", line)
        if found:
            uins[found.group(1)] = int(found.group(2))
    lost = {}
    pattern = re.compile(r" voice conn=(\d+) (in|out) 388/%d uin=(\d+) .*lost on the impaired network" % command)
    for line in lines:
        found = pattern.search(line)
        if not found:
            continue
        uin = int(found.group(3)) if found.group(2) == "in" else uins.get(found.group(1))
        if uin:
            lost.setdefault(uin, []).append(wall_time(line))
    return lost


def answers_back(lines):
    """By uin, the wall times at which the voice server's answers, lost from the client's join,
    came through again."""
    back = {}
    for line in lines:
        found = ANSWERS_LOST_NOTE.search(line)
        if found:
            back.setdefault(int(found.group(1)), []).append(wall_time(line) + int(found.group(2)))
    return back


def outages(client):
    """The client's times without voice after it had it: (left, back), back None when it never came."""
    out = []
    left = None
    for at, line in client.stamped_lines():
        if line == "voice left" and left is None:
            left = at
        elif VOICE_JOINED.match(line) and left is not None:
            out.append((left, at))
            left = None
    if left is not None:
        out.append((left, None))
    return out


def restores(clients, events, lines, end):
    """Every restore of every client: (kind, uin, left, since, back, seconds or inf, judgement),
    since the moment no injected fault held the client off any more (a kill: the servers' "ready";
    a proxy close: the close; answers lost: their end; with no failure about: "voice left"), back
    None when voice never came, judgement None when within the limit, a text naming the client's
    rule that made it slower, or "failure"."""
    joins_lost = lost_voice(lines, 226)
    hellos_lost = lost_voice(lines, 2)
    answers = answers_back(lines)
    found = []
    for uin, client in clients.items():
        for left, back in outages(client):
            # A flapping spell may begin right after a kill: a drop within it is the spell's.
            matching = [e for e in events if e[3] - 1 <= left <= e[1] + 10]
            event = next((e for e in matching if e[0] == "flap"), matching[0] if matching else None)
            kind, since = (event[0], max(event[1], left)) if event else ("voice drop", left)
            limit = FLAP_LIMIT if kind == "flap" else RESTORE_LIMIT
            healed = [at for at in answers.get(uin, []) if since - 1 <= at <= since + RESTORE_GIVE_UP]
            if healed and (back is None or healed[0] - ANSWERS_LOST <= back):
                kind, since, limit = kind + ", answers lost %d s" % ANSWERS_LOST, max(since, healed[0]), \
                    ANSWERS_LOST_LIMIT
            seconds = (back - since) if back is not None else float("inf")
            seconds = max(seconds, 0.0)
            judgement = None
            tries = sum(1 for at in joins_lost.get(uin, []) if since <= at <= (back or end))
            if event is None:
                hellos = sum(1 for at in hellos_lost.get(uin, []) if left - 50 <= at <= left)
                if hellos < 4:
                    judgement = "failure"
                else:
                    judgement = "by the hello rule: four hello answers lost, voice closed and joined again"
            if seconds > limit and judgement != "failure":
                if tries and seconds <= limit + JOIN_RETRY * tries:
                    judgement = "by the join rule: %d join tries lost, 3 s each" % tries
                else:
                    judgement = "failure"
            found.append((kind, uin, left, since, back, seconds, judgement))
    return sorted(found, key=lambda r: r[2])


def without_voice(every, joins_lost, uin, start, stop, end):
    """The client's seconds without voice from start to stop while no injected fault held it off,
    and the join tries the lossy network lost in that time."""
    seconds = 0.0
    tries = 0
    for _, who, _, since, back, _, _ in every:
        if who != uin:
            continue
        a, b = max(since, start), min(back if back is not None else end, stop)
        if a < b:
            seconds += b - a
            tries += sum(1 for at in joins_lost.get(uin, []) if a <= at <= b)
    return seconds, tries


class Failures:
    """Failures the soak saw, in order; what the soak can still go on after."""

    def __init__(self):
        self.what = []

    def add(self, text):
        if text not in self.what:
            self.what.append(text)


def restore_of(clients, since, now):
    """Seconds from since until both clients joined the voice channel after it; None while one is
    not back yet."""
    backs = []
    for client in clients:
        back = next((at for at, line in client.stamped_lines() if at >= since and VOICE_JOINED.match(line)), None)
        if back is None:
            return None if now - since < RESTORE_GIVE_UP else float("inf")
        backs.append(back - since)
    return max(backs)


def correlations(args, talker, listener, listener_out, record, soak_start, end):
    """By minute (from 1): the wavmatch correlations of the talker's spurts the listener heard."""
    start = next((e2e.epoch_of(line) for line in listener_out if line.startswith("record-start ")), None)
    if start is None or not os.path.exists(record):
        return {}
    both = [(max(a0, b0), min(a1, b1)) for a0, a1 in talker.voice_intervals(end)
            for b0, b1 in listener.voice_intervals(end) if max(a0, b0) < min(a1, b1)]
    heard = []
    for at, line in talker.stamped_lines():
        if not line.startswith("spurt "):
            continue
        begun = e2e.epoch_of(line) / 1000
        if begun < soak_start or begun + SPURT_SECONDS > end:
            continue
        if any(b0 <= begun and begun + SPURT_SECONDS <= b1 for b0, b1 in both):
            heard.append(begun)
    if not heard:
        return {}
    command = [args.wavmatch, "--reference", args.speech, "--observed", record, "--length",
               str(SPURT_SECONDS * 1000), "--max-lag", "2000", "--window", "2500"]
    for begun in heard:
        command += ["--at", "%.0f" % (begun * 1000 - start)]
    out = e2e.subprocess.run(command, capture_output=True, text=True, timeout=120, check=True).stdout
    by_minute = {}
    for begun, line in zip(heard, out.splitlines()):
        by_minute.setdefault(int((begun - soak_start) // 60) + 1, []).append(float(line.split()[4]))
    return by_minute


def soak(args, work):
    failures = Failures()
    config, world = soak_config(args, work)
    main_room, sub_room = e2e.free_sub_room(world)
    run_dir = os.path.join(work, "run")
    passwords = {a["uin"]: a["password"] for a in world["accounts"]}
    def server_args(generation):
        # Each process draws its own losses: the same seed again would lose the same joins again.
        impair = [word for rates in args.impair or IMPAIR for word in ("--impair", rates)]
        # Every other process started again: the clients rejoin into 12 s without answers.
        answers_lost = ["--voice-answers-lost", str(ANSWERS_LOST)] if generation % 2 == 0 else []
        proxy = (["--cut-random", "1,2", "--cut-for", str(FLAP_SPELL)] if generation == FLAP_GENERATION
                 else ["--proxy-close-every", str(PROXY_CLOSE_EVERY)])
        return impair + answers_lost + ["--impair-seed", str(args.seed * 1000 + generation)] + proxy

    generation = 1
    servers = e2e.Suite(args.servers, config, run_dir, name="servers1", extra=server_args(generation))
    seconds = args.minutes * 60 + 120
    records = {uin: os.path.join(work, "%d.wav" % uin) for uin in (10001, 10002)}
    clients = {}
    try:
        def start(uin):
            clients[uin] = SoakClient(args.client, servers.settings, str(uin), passwords[uin], work, str(uin),
                                      ["--room", str(main_room), "--sub-room", str(sub_room), "--talk", args.speech,
                                       "--spurts", str(SPURT_SECONDS), "--record", records[uin],
                                       "--seconds", str(seconds)])
            clients[uin].wait_count(e2e.starts("room-shown "), 1, 30, "the room shown")

        def wait_quietly(client, prefix, limit):
            deadline = time.time() + limit
            while time.time() < deadline and not client.count(e2e.starts(prefix)):
                time.sleep(0.1)

        # In turns: the second one starts while the first one pauses. Each rejoin after a failure
        # starts a client's spurts again, so turns may meet later; each recording holds only the
        # other's voice either way.
        start(10001)
        wait_quietly(clients[10001], "spurt ", 15)
        time.sleep(SPURT_SECONDS - 1)
        start(10002)
        wait_quietly(clients[10002], "voice joined ", 15)
        both = list(clients.values())
        soak_start = time.time()
        end = soak_start + args.minutes * 60
        next_kill = soak_start + KILL_EVERY
        events = []  # [kind, since, restore seconds or None, failure time]
        closes_seen = 0
        flapped = False
        minute = 1
        usage = {uin: [] for uin in clients}  # per minute: (rss MB, cpu share)
        last_cpu = {uin: (soak_start, clients[uin].usage()[1]) for uin in clients}
        # The servers' CPU seconds: of the processes killed so far, and of each minute.
        servers_cpu = {"ended": 0.0, "last": process_cpu(servers.process.pid) or 0.0}
        servers_minutes = []

        def servers_used():
            return servers_cpu["ended"] + (process_cpu(servers.process.pid) or 0.0)

        def sample_usage(now):
            nonlocal minute
            for uin, client in clients.items():
                used = client.usage()
                if used is None:
                    continue
                at, cpu = last_cpu[uin]
                usage[uin].append((used[0], (used[1] - cpu) / max(now - at, 1e-3)))
                last_cpu[uin] = (now, used[1])
            used = servers_used()
            servers_minutes.append(used - servers_cpu["last"])
            servers_cpu["last"] = used
            done = [e[2] for e in events if e[2] is not None]
            print("minute %d: restores %d, longest %s; %s; servers %.2f CPU-s" % (
                minute, len(done), seconds_text(max(done)) if done else "-",
                ", ".join("client %d rss %.1f MB cpu %.0f %%" % (uin, u[-1][0], 100 * u[-1][1])
                          for uin, u in usage.items() if u), servers_minutes[-1]), file=sys.stderr, flush=True)
            minute += 1
        while time.time() < end:
            time.sleep(0.2)
            now = time.time()
            for uin, client in clients.items():
                if client.process.poll() is not None:
                    raise e2e.Failure("crash: client %d ended with %s" % (uin, client.process.returncode))
            if servers.process.poll() is not None:
                raise e2e.Failure("crash: the servers process ended with %s" % servers.process.returncode)
            closes = log_times(servers, "proxy closing every connection")
            for at in closes[closes_seen:]:
                events.append(["close", at, None, at])
            closes_seen = len(closes)
            if generation == FLAP_GENERATION and not flapped and log_times(servers, "proxy cuts over"):
                # The spell, from its first cut; the clients are held off until its last.
                cuts = log_times(servers, "proxy cut ")
                flapped = True
                if cuts:
                    events.append(["flap", cuts[-1], None, cuts[0]])
            if now >= next_kill:
                next_kill += KILL_EVERY
                killed = time.time()
                servers_cpu["ended"] += process_cpu(servers.process.pid) or 0.0
                servers.stop(signal.SIGKILL)
                time.sleep(RESTART_AFTER)
                generation += 1
                servers = e2e.Suite(args.servers, config, run_dir, name="servers%d" % generation,
                                    extra=server_args(generation))
                closes_seen = 0
                events.append(["kill", time.time(), None, killed])
            for event in events:
                if event[2] is None:
                    event[2] = restore_of(both, event[1], time.time())
            if now >= soak_start + 60 * minute:
                sample_usage(now)
        if minute <= args.minutes:
            sample_usage(time.time())
        # Failures still being restored when the time is up are waited for, within their limit.
        deadline = time.time() + RESTORE_GIVE_UP
        while any(e[2] is None for e in events) and time.time() < deadline:
            time.sleep(0.2)
            for event in events:
                if event[2] is None:
                    event[2] = restore_of(both, event[1], time.time())
        finished = time.time()

        outputs = {}
        for uin, client in clients.items():
            asked = time.time()
            outputs[uin] = client.finish(QUIT_LIMIT)
            with open(os.path.join(work, "%d.out" % uin), "w", encoding="utf-8") as f:
                f.writelines("%.3f %s\n" % stamped for stamped in client.stamped_lines())
            if client.process.returncode != 0 and time.time() - asked >= QUIT_LIMIT:
                failures.add("hang: client %d did not end within %d s of quit" % (uin, QUIT_LIMIT))
            elif client.process.returncode != 0 or "session-end" not in outputs[uin]:
                failures.add("crash: client %d ended with %s" % (uin, client.process.returncode))
        servers.stop()

        listeners = {10001: 10002, 10002: 10001}
        corr = {uin: correlations(args, clients[talker], clients[uin], outputs[uin], records[uin], soak_start,
                                  min(end, finished))
                for uin, talker in listeners.items()}
        lines = all_logs(run_dir)
        every = restores(clients, events, lines, finished)
        joins_lost = lost_voice(lines, 226)
        for m in range(1, args.minutes + 1):
            done = [seconds for _, _, left, _, _, seconds, _ in every if left < soak_start + 60 * m]
            parts = ["minute %d" % m, "restores %d" % len(done),
                     "longest %s" % (seconds_text(max(done)) if done else "-")]
            for uin in listeners:
                values = corr[uin].get(m, [])
                parts.append("corr %d %s (%d spurts)" % (uin, "%.2f" % (sum(values) / len(values)) if values
                                                          else "-", len(values)))
                # A minute in which no spurt could be heard (the talker or the listener without
                # voice throughout) has no correlation: the outage is judged as a restore.
                if m > 1 and values and sum(values) / len(values) < CORRELATION_FLOOR:
                    failures.add("minute %d: listener %d correlation %.2f" % (m, uin, sum(values) / len(values)))
            for uin in listeners:
                seconds, tries = without_voice(every, joins_lost, uin, soak_start + 60 * (m - 1), soak_start + 60 * m,
                                               finished)
                parts.append("novoice %d %.1f s" % (uin, seconds))
                if seconds > ANSWERS_LOST_LIMIT + JOIN_RETRY * tries:
                    failures.add("minute %d: client %d without voice for %.1f s while no fault held it off%s" % (
                        m, uin, seconds, " (%d join tries lost)" % tries if tries else ""))
            for uin in listeners:
                if len(usage[uin]) >= m:
                    rss, cpu = usage[uin][m - 1]
                    parts.append("rss %d %.1f MB cpu %d %.0f %%" % (uin, rss, uin, 100 * cpu))
                    if m > 2 and abs(rss - usage[uin][1][0]) > RSS_DRIFT * usage[uin][1][0]:
                        failures.add("minute %d: client %d RSS %.1f MB, %.1f MB at minute 2" % (
                            m, uin, rss, usage[uin][1][0]))
            if len(servers_minutes) >= m:
                parts.append("servers %.2f CPU-s" % servers_minutes[m - 1])
            print(", ".join(parts))
        by_rule = []
        for kind, uin, left, _, _, seconds, judgement in every:
            if judgement == "failure":
                failures.add("restore after a %s: client %d %s" % (kind, uin, seconds_text(seconds)))
            elif judgement:
                by_rule.append("%s: client %d %s, %s" % (kind, uin, seconds_text(seconds), judgement))
        kills = sum(1 for e in events if e[0] == "kill")
        closes = sum(1 for e in events if e[0] == "close")
        cuts = sum(1 for line in lines if re.search(r" proxy cut \d+$", line))
        answers_lost = sum(len(times) for times in answers_back(lines).values())
        print("failures: %d kills, %d proxy closes, %d cuts of a flapping proxy, %d times a client's voice answers "
              "lost %d s; restores: %s" % (
            kills, closes, cuts, answers_lost, ANSWERS_LOST,
            ", ".join("%s %d %s" % (kind, uin, seconds_text(seconds)) for kind, uin, _, _, _, seconds, _ in every)
            or "-"))
        print("voice join rounds given up: %s" % ", ".join(
            "client %d %d" % (uin, sum(1 for line in outputs[uin] if line.startswith("voice join-failed ")))
            for uin in listeners))
        for note in by_rule:
            print("slower or dropped by the client's rule: " + note)
        return failures.what, by_rule
    finally:
        for client in clients.values():
            if client.process.poll() is None:
                client.process.kill()
                client.finish()
        servers.stop()


def churn_config(config, work):
    """The soak's world with CHURN_ACCOUNTS plain accounts of the churn's own."""
    with open(config, encoding="utf-8") as f:
        world = json.load(f)
    uins = list(range(40001, 40001 + CHURN_ACCOUNTS))
    for uin in uins:
        world["accounts"].append({"uin": uin, "password": "churn-%d" % uin, "nickname": "churn %d" % uin})
    path = os.path.join(work, "churn-world.json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(world, f, ensure_ascii=False)
    return path, uins


def churn(args, work):
    """CHURN_AT_ONCE headless clients at a time, taking turns over CHURN_ACCOUNTS accounts, each
    signing in, joining CHURN_ROOM and leaving after CHURN_SESSION s, for --churn-minutes minutes
    against one servers process that is never restarted. The servers' CPU is read over an idle window
    before, each churn minute, and an idle window after; returns the failures."""
    failures = Failures()
    config, uins = churn_config(soak_config(args, work)[0], work)
    servers = e2e.Suite(args.servers, config, os.path.join(work, "churn-run"), name="churn-servers")
    running = []  # (process, uin)
    try:
        def cpu():
            used = process_cpu(servers.process.pid)
            if used is None:
                raise e2e.Failure("crash: the churn's servers ended")
            return used

        def idle_rate(what):
            before = cpu()
            time.sleep(IDLE_WINDOW)
            rate = (cpu() - before) * 60 / IDLE_WINDOW
            print("churn, %s: servers %.2f CPU-s a minute" % (what, rate))
            return rate

        def reap(process, uin):
            code, out = e2e.finish_client(process, QUIT_LIMIT)
            if code != 0:
                failures.add("crash: churn client %d ended with %s" % (uin, code))
            return any(line.startswith("room-shown ") for line in out)

        idle_before = idle_rate("idle before")
        sessions = 0
        shown = 0
        turn = 0
        minutes = []
        start = time.time()
        last = (start, cpu())
        while time.time() < start + 60 * args.churn_minutes:
            for entry in [e for e in running if e[0].poll() is not None]:
                running.remove(entry)
                shown += reap(*entry)
            while len(running) < CHURN_AT_ONCE:
                uin = uins[turn % len(uins)]
                turn += 1
                running.append((e2e.start_client(args.client, servers.settings, str(uin), "churn-%d" % uin,
                                                 seconds=CHURN_SESSION, extra=["--room", str(CHURN_ROOM)]), uin))
                sessions += 1
            now = time.time()
            if now >= start + 60 * (len(minutes) + 1):
                used = cpu()
                minutes.append(used - last[1])
                last = (now, used)
                print("churn minute %d: %d sessions so far, servers %.2f CPU-s" % (
                    len(minutes), sessions, minutes[-1]), file=sys.stderr)
            time.sleep(0.2)
        if len(minutes) < args.churn_minutes:
            minutes.append(cpu() - last[1])
        for process, uin in running:
            shown += reap(process, uin)
        running = []
        idle_after = idle_rate("idle after")
        for m, used in enumerate(minutes, 1):
            print("churn minute %d: servers %.2f CPU-s (%.2f x the first)" % (m, used, used / max(minutes[0], 1e-9)))
            if used > CHURN_GROWTH * minutes[0]:
                failures.add("churn minute %d: servers %.2f CPU-s, over %.1f x the first minute's %.2f" % (
                    m, used, CHURN_GROWTH, minutes[0]))
        print("churn: %d sessions of %d accounts, %d at a time, %d reached their room" % (
            sessions, len(uins), CHURN_AT_ONCE, shown))
        if shown < sessions:
            failures.add("churn: %d of %d sessions never showed their room" % (sessions - shown, sessions))
        if idle_after > CHURN_GROWTH * idle_before + IDLE_FLOOR:
            failures.add("churn: servers idle after at %.2f CPU-s a minute, %.2f before" % (idle_after, idle_before))
        return failures.what
    finally:
        for process, _ in running:
            process.kill()
            e2e.finish_client(process)
        servers.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--minutes", type=int, default=10)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--churn-minutes", type=int, default=3,
                        help="the churn after the soak (0: none), against servers never restarted")
    parser.add_argument("--keep", action="store_true", help="keep the run folder and the recordings")
    parser.add_argument("--impair", action="append",
                        help="the voice network instead of %s (vr-servers --impair; repeatable)" % " ".join(IMPAIR))
    parser.add_argument("--servers", required=True)
    parser.add_argument("--client", required=True)
    parser.add_argument("--config", required=True)
    parser.add_argument("--wavmatch", required=True)
    parser.add_argument("--speech", required=True)
    args = parser.parse_args()
    if args.minutes < 1:
        parser.error("--minutes takes a number from 1")
    work = tempfile.mkdtemp(prefix="vr-soak-")
    by_rule = []
    try:
        failures, by_rule = soak(args, work)
        if args.churn_minutes > 0:
            failures += churn(args, work)
    except e2e.Failure as failure:
        failures = [str(failure)]
    refused = e2e.refusals_of_started_suites()
    if refused:
        failures.append("%d REFUSED or not served lines in the servers' logs, the first: %s"
                        % (len(refused), refused[0]))
    if failures:
        print("verdict: FAIL: " + "; ".join(failures))
        print("(logs kept in %s)" % work)
        return 1
    print("verdict: pass (no crash, no hang, every restore within %.0f s (%.0f s after answers lost, %.0f s after "
          "a flapping spell)%s, no client "
          "without voice for more than %.0f s in a minute while no fault held it off, correlation >= %.1f after "
          "minute 1, RSS within %.0f %% of minute 2%s)" % (
              RESTORE_LIMIT, ANSWERS_LOST_LIMIT, FLAP_LIMIT,
              " but %d by the client's rules, listed above" % len(by_rule) if by_rule else "",
              ANSWERS_LOST_LIMIT, CORRELATION_FLOOR, 100 * RSS_DRIFT,
              "; churn: every session in its room, the servers' CPU each minute within %.1f x the first, back to "
              "idle after" % CHURN_GROWTH if args.churn_minutes > 0 else ""))
    if args.keep:
        print("(logs kept in %s)" % work)
    else:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
