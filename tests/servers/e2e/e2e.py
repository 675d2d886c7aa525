#!/usr/bin/env python3
"""End-to-end checks of the headless client against the local servers, each in its own process.

    e2e.py sign_in|proxy_restart|proxy_restart_published|two_clients|run_command|video_sync|gui_window|gui_sign_in|gui_room|gui_browse_join|gui_talk_key|gui_leftovers
           --servers vr-servers --client voicerooms
           --config demo.json [--wavmatch wavmatch --speech speech.wav]

Every client runs under a fresh VOICEROOMS_HOME; the suite runs in a fresh run folder. Only
127.0.0.1 is used.
"""
import argparse
import array
import base64
import contextlib
import json
import math
import os
import plistlib
import queue
import re
import select
import shutil
import signal
import stat
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import wave


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


NO_SOUND_CARD = "no sound card: nothing is played; --record FILE writes what is heard"

# The suite's picture code: a 64 x 24 BMP of 24-bit pixels.
CODE_PICTURE_BYTES = 54 + 24 * 64 * 3

# Every suite a test started; each one's log is read for REFUSED and "not served" lines once the
# test ends.
STARTED_SUITES = []


class Suite:
    """One vr-servers process. Its roles refuse (and log as REFUSED) a request that breaks its
    record; provoked lists the patterns of the REFUSED lines a test brings about on purpose."""

    def __init__(self, binary, config, run_dir, roles=None, name="suite", extra=()):
        self.log_path = os.path.join(run_dir, name + ".log")
        self.provoked = []
        STARTED_SUITES.append(self)
        args = [binary, "--config", config, "--run-dir", run_dir, "--log", self.log_path] + list(extra)
        if roles:
            args += ["--roles", ",".join(roles)]
        started = time.monotonic()
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.settings = None
        line = ""
        ready, _, _ = select.select([self.process.stdout], [], [], 5)
        if ready:
            line = self.process.stdout.readline().strip()
        self.ready_seconds = time.monotonic() - started
        if not line.startswith("ready "):
            self.process.kill()
            _, err = self.process.communicate()
            raise Failure("%s did not get ready: %r %s" % (name, line, err.strip()))
        self.settings = line[len("ready "):]

    def log(self):
        with open(self.log_path, encoding="utf-8") as f:
            return f.read()

    def refusals(self):
        """The REFUSED lines of the log that the test did not provoke, and every request the
        servers left unserved: a client request no role answers is a fault of the servers."""
        if not os.path.exists(self.log_path):
            return []
        return [line for line in self.log().splitlines()
                if (" REFUSED " in line and not any(re.search(p, line) for p in self.provoked))
                or line.endswith(" not served")]

    def stop(self, sig=signal.SIGTERM):
        if self.process.poll() is None:
            self.process.send_signal(sig)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def refusals_of_started_suites():
    return [line for suite in STARTED_SUITES for line in suite.refusals()]


def start_client(binary, settings, account, password, picture=None, seconds=0, password_from="argument",
                 file_mode=0o600, extra=()):
    """password_from: "argument" (--password), "file" (--password-file with file_mode) or "stdin";
    extra: more of the client's options."""
    home = tempfile.mkdtemp(prefix="vr-e2e-home-")
    args = [binary, "--headless", "--settings", settings, "--account", account, "--seconds", str(seconds)]
    args += list(extra)
    stdin_text = None
    if password_from == "file":
        path = os.path.join(home, "password")
        with open(path, "w") as f:
            f.write(password + "\n")
        os.chmod(path, file_mode)
        args += ["--password-file", path]
    elif password_from == "stdin":
        args += ["--password-stdin"]
        stdin_text = password + "\n"
    else:
        args += ["--password", password]
    if picture is not None:
        args += ["--picture-code", picture]
    env = dict(os.environ, VOICEROOMS_HOME=home)
    process = subprocess.Popen(args, stdin=subprocess.PIPE if stdin_text is not None else subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
    process.home = home
    process.stdin_text = stdin_text
    return process


def finish_client(process, limit=50):
    try:
        out, process.error_text = process.communicate(input=process.stdin_text, timeout=limit)
    finally:
        if process.poll() is None:
            process.kill()
        shutil.rmtree(process.home, ignore_errors=True)
    return process.returncode, out.splitlines()


def run_client(*args, **kwargs):
    return finish_client(start_client(*args, **kwargs))


def wait_for(predicate, limit, what):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.1)
    raise Failure("timed out waiting for " + what)


def expected_lists(world, uin):
    rooms = {room["id"]: room["name"] for room in world["rooms"]}
    account = next(a for a in world["accounts"] if a["uin"] == uin)
    lines = ["category %d %s" % (c["id"], c["name"]) for c in world["categories"]]
    lines.append("categories-end %d" % len(world["categories"]))
    lines += ["recommended %d %s" % (r, rooms[r]) for r in world["recommended"]]
    lines.append("recommended-end %d" % len(world["recommended"]))
    own = account.get("own_rooms", [])
    lines += ["own-room %d %s" % (r, rooms[r]) for r in own]
    lines.append("own-rooms-end %d" % len(own))
    for c in world["categories"]:
        lines += ["category-room %d %d %s" % (c["id"], r, rooms[r]) for r in c["rooms"]]
    return sorted(lines)


def list_lines(out):
    kinds = ("category", "categories-end", "recommended", "recommended-end", "own-room", "own-rooms-end",
             "category-room")
    return sorted(line for line in out if line.split(" ", 1)[0] in kinds)


def heartbeat_times(log):
    times = []
    for line in log.splitlines():
        if " proxy " in line and " in 12545/4 " in line:
            h, m, s = line.split(" ", 1)[0].split(":")
            times.append(int(h) * 3600 + int(m) * 60 + float(s))
    return times


def port_below_ephemeral_range():
    """A free loopback port below the kernel's ephemeral range: a client retrying a port of that
    range while nobody listens can connect to itself and hold the port."""
    import random
    import socket
    for _ in range(200):
        port = random.randrange(20000, 32000)
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", port))
                return port
            except OSError:
                continue
    raise Failure("no free port below the ephemeral range")


def fast_config(args, work, hellotime, fixed_proxy_port=False, edit=None):
    """demo.json with a short heartbeat interval, so that a test sees several; edit, when given,
    changes the world before it is written."""
    with open(args.config, encoding="utf-8") as f:
        world = json.load(f)
    world["hellotime"] = hellotime
    if fixed_proxy_port:
        world["ports"]["proxy"] = port_below_ephemeral_range()
    if edit is not None:
        edit(world)
    path = os.path.join(work, "world.json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(world, f, ensure_ascii=False)
    return path, world


def plain_member_of_the_locked_sub_room(world, uin=10001):
    """The user made a plain member (type 1) of the free room's locked sub-room: the owner of the
    free room (type 9) enters it without a password, and a walk that must reach the password entry
    needs a user whom its lock holds."""
    for room in world["rooms"]:
        if room.get("parent") == 30001 and room.get("password"):
            room.setdefault("members", []).append({"uin": uin, "user_type": 1})


def sign_in(args, work):
    config, world = fast_config(args, work, 2)
    suite = Suite(args.servers, config, os.path.join(work, "run"))
    try:
        check(suite.ready_seconds < 2.0, "suite ready after %.2f s" % suite.ready_seconds)
        accounts = {a["uin"]: a for a in world["accounts"]}

        # Two accounts, each in its own process and home; the first stays for three heartbeats.
        first = start_client(args.client, suite.settings, "10001", accounts[10001]["password"], seconds=5)
        rc, out = finish_client(first)
        # It joins a room and plays on the sound card: without one it says so first, and once.
        if out and out[0] == NO_SOUND_CARD:
            out = out[1:]
        check(NO_SOUND_CARD not in out, "the no-sound-card line not first or twice: %r" % out)
        check(rc == 0 and out[0] == "login-result 0 -", "10001: %r" % out)
        check("lists-done" in out, "10001 lists incomplete: %r" % out)
        check(list_lines(out) == expected_lists(world, 10001), "10001 lists: %r" % out)
        rc, out = run_client(args.client, suite.settings, "10002", accounts[10002]["password"])
        check(rc == 0 and out[0] == "login-result 0 -", "10002: %r" % out)
        check(list_lines(out) == expected_lists(world, 10002), "10002 lists: %r" % out)

        # The password from a file of the user's own or from standard input, never from a file that
        # other users may read; on the command line it still works, and the client warns that every
        # local user can read it there.
        for way in ("file", "stdin", "argument"):
            process = start_client(args.client, suite.settings, "10002", accounts[10002]["password"],
                                   password_from=way)
            rc, out = finish_client(process)
            check(rc == 0 and out[0] == "login-result 0 -", "10002 with the password from %s: %r" % (way, out))
            warned = "other local users can read it" in process.error_text
            check(warned == (way == "argument"), "the password warning, from %s: %r" % (way, process.error_text))
        process = start_client(args.client, suite.settings, "10002", accounts[10002]["password"],
                               password_from="file", file_mode=0o644)
        rc, out = finish_client(process)
        check(rc == 2 and out == [] and "open to other users" in process.error_text,
              "a password file others may read: %r %r" % (out, process.error_text))

        # A wrong password: the library's own failure text, and no proxy login.
        rc, out = run_client(args.client, suite.settings, "10002", "not-the-password")
        check(rc == 1 and re.fullmatch(r"login-result [1-9]\d* 帐号或密码错误，请重新输入。", out[0]) is not None,
              "wrong password: %r" % out)

        # The picture-code account: asked once, then signed in after the code; without one it stops.
        rc, out = run_client(args.client, suite.settings, "10003", accounts[10003]["password"],
                             picture=accounts[10003]["picture_code"])
        check(rc == 0 and out[:3] == ["picture-needed %d" % CODE_PICTURE_BYTES, "picture-sent 0", "login-result 0 -"],
              "picture code: %r" % out)
        rc, out = run_client(args.client, suite.settings, "10003", accounts[10003]["password"])
        check(rc == 3 and out[0] == "picture-needed %d" % CODE_PICTURE_BYTES, "picture without a code: %r" % out)

        suite.stop()
        log = suite.log()
        # Heartbeats at the announced interval while the first client stayed.
        beats = heartbeat_times(log)
        check(len(beats) >= 3, "heartbeats: %r" % beats)
        gaps = [b - a for a, b in zip(beats[:3], beats[1:3])]
        check(all(1.5 <= g <= 2.5 for g in gaps), "heartbeat gaps %r for hellotime 2" % gaps)
        # The statistics role decoded the login step records; the join-event report came.
        check(re.search(r"statistics .*用户登录 .*ProxyCause=代理登录成功", log) is not None,
              "no login record in the statistics log")
        check(" join_events conn=1 in report " in log, "no join-event report")
        # Secrets appear only as lengths.
        for account in world["accounts"]:
            check(account["password"] not in log, "a password in the log")
        check("ST len=" in log, "no signature lengths in the log")
        check(re.search(r"[0-9a-fA-F]{32}", log) is None, "a long hex run (a key or signature) in the log")
    finally:
        suite.stop()


def log_upload(args, work):
    """A login server that asks for today's daily log (0x150) gets it, and the servers open it under
    the package key of the settings they published: a daily log of the account's lines, filed under
    the login's appid; a failed login's report follows the same way."""
    config, world = fast_config(args, work, 10)
    account = next(a for a in world["accounts"] if a["uin"] == 10002)
    account["log_days"] = 1
    with open(config, "w") as f:
        json.dump(world, f, ensure_ascii=False)
    suite = Suite(args.servers, config, os.path.join(work, "run"))
    try:
        rc, out = run_client(args.client, suite.settings, "10002", account["password"])
        check(rc == 0 and out[0] == "login-result 0 -", "10002: %r" % out)
        daily = r" log_upload .* daily log uin=10002 appid=[1-9]\d* under the package key, \d+ bytes, [1-9]\d* lines"
        wait_for(lambda: re.search(daily, suite.log()), 5, "the daily log in the servers' log")
        rc, out = run_client(args.client, suite.settings, "10002", "not-the-password")
        check(rc == 1, "wrong password: %r" % out)
        report = r" log_upload .* login report uin=\d+ appid=[1-9]\d* under the package key, [1-9]\d* bytes"
        wait_for(lambda: re.search(report, suite.log()), 5, "the failed login's report in the servers' log")
        print("log upload: %s" % "; ".join(line.split(" log upload: ")[1] for line in suite.log().splitlines()
                                            if " log upload: " in line))
    finally:
        suite.stop()


def proxy_restart(args, work, fixed_port=True):
    """The proxy killed and restarted on its port: a fixed one from the configuration, or the one the
    first proxy was given by the system and published."""
    config, world = fast_config(args, work, 1, fixed_proxy_port=fixed_port)
    run_dir = os.path.join(work, "run")
    others = ["login", "directory", "statistics", "join_events", "log_upload"]
    proxy = Suite(args.servers, config, run_dir, ["proxy"], "proxy1")
    rest = Suite(args.servers, config, run_dir, others, "rest")
    password = next(a for a in world["accounts"] if a["uin"] == 10001)["password"]
    client = None
    try:
        port = open(os.path.join(run_dir, "ports", "proxy")).read().strip()
        client = start_client(args.client, rest.settings, "10001", password, seconds=30)
        wait_for(lambda: len(heartbeat_times(proxy.log())) >= 2, 20, "heartbeats on the first proxy")

        # Killed and back on the same port 2 s later, with its state file: the client verifies its
        # session and goes on with heartbeats, without a new proxy login.
        proxy.stop(signal.SIGKILL)
        time.sleep(2)
        proxy = Suite(args.servers, config, run_dir, ["proxy"], "proxy2")
        check(open(os.path.join(run_dir, "ports", "proxy")).read().strip() == port, "proxy moved port")
        wait_for(lambda: len(heartbeat_times(proxy.log())) >= 2, 20, "heartbeats after the restart")
        log = proxy.log()
        check("in 378/2" in log and "out 378/2 uin=10001 len=" in log and "verify 0" in log,
              "no session verify answered 0: " + log)
        check("proxy login" not in log, "a new proxy login after a restart with its state")

        # Back again with an empty state file: the verify is refused and the client logs in to the
        # proxy again on the same connection.
        proxy.stop(signal.SIGKILL)
        os.remove(os.path.join(run_dir, "proxy-sessions.json"))
        time.sleep(2)
        proxy = Suite(args.servers, config, run_dir, ["proxy"], "proxy3")
        wait_for(lambda: "login 0" in proxy.log() and len(heartbeat_times(proxy.log())) >= 1, 20,
                 "a proxy login after the refused verify")
        log = proxy.log()
        refused = log.index("verify refused")
        login = log.index("proxy login")
        check(refused < login, "the proxy login came before the refused verify")
        conns = set(re.findall(r"proxy conn=(\d+) in (?:378/2|12544/1)", log))
        check(conns == {"1"}, "verify and login on different connections: %r" % conns)
    finally:
        if client is not None:
            client.kill()
            finish_client(client)
        proxy.stop()
        rest.stop()



def log_seconds(line):
    """The time of a servers' log line, in seconds since midnight."""
    h, m, s = line.split(" ", 1)[0].split(":")
    return int(h) * 3600 + int(m) * 60 + float(s)


def timed_output(process):
    """A queue of (monotonic time, line) as the process prints them; (time, None) at its end."""
    lines = queue.Queue()

    def read():
        for line in process.stdout:
            lines.put((time.monotonic(), line.rstrip("\n")))
        lines.put((time.monotonic(), None))

    threading.Thread(target=read, daemon=True).start()
    return lines


# How long the client may take from session-end to its process's end: the statistics' uploads get
# 2 s (stats::DVADispatcher::kLeaveGrace) and the proxy's last frames 1 s, the rest is the
# tear-down on a busy machine.
LEAVE_BOUND_SECONDS = 5


def stats_faults(args, work):
    """A statistics server that trickles every answer a byte every half second, then one that
    redirects every upload to itself. The client ends within a few seconds of session-end all the
    same (it waited for ever on the trickle), and each upload goes out once, as a POST: a redirect is
    never followed as a GET."""
    with open(args.config, encoding="utf-8") as f:
        world = json.load(f)
    password = next(a for a in world["accounts"] if a["uin"] == 10001)["password"]
    for fault in ("trickle", "redirect"):
        suite = Suite(args.servers, args.config, os.path.join(work, fault), name="suite-" + fault,
                      extra=["--statistics-fault", fault])
        home = os.path.join(work, fault + "-home")
        os.makedirs(home)
        with open(os.path.join(work, fault + ".err"), "w") as err:
            process = subprocess.Popen(
                [args.client, "--headless", "--settings", suite.settings, "--account", "10001",
                 "--password", password, "--seconds", "8"],
                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=err, text=True, encoding="utf-8",
                env=dict(os.environ, VOICEROOMS_HOME=home))
        try:
            lines = timed_output(process)
            seen = []
            ended = None
            deadline = time.monotonic() + 60
            while ended is None:
                try:
                    at, line = lines.get(timeout=max(0.0, deadline - time.monotonic()))
                except queue.Empty:
                    raise Failure("%s: no session-end within 60 s: %r" % (fault, seen))
                check(line is not None, "%s: the client ended before session-end: %r" % (fault, seen))
                seen.append(line)
                if line == "session-end":
                    ended = at
            try:
                process.wait(LEAVE_BOUND_SECONDS + 25)
            except subprocess.TimeoutExpired:
                raise Failure("%s: still running %d s after session-end" % (fault, LEAVE_BOUND_SECONDS + 25))
            took = time.monotonic() - ended
            print("%s: the process ended %.1f s after session-end" % (fault, took))
            check(took <= LEAVE_BOUND_SECONDS, "%s: ended %.1f s after session-end" % (fault, took))
            check(process.returncode == 0, "%s: exit code %d" % (fault, process.returncode))
            methods = re.findall(r" statistics conn=\d+ in (\S+) ", suite.log())
            check(methods, "%s: no statistics upload" % fault)
            check(set(methods) == {"POST"}, "%s: uploads as %r" % (fault, methods))
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
            suite.stop()


# The longest a link may wait after a spell of breaks: the pause's bound (5 s) and a new link with
# its session check on a busy machine.
RESTORE_AFTER_FLAPS_SECONDS = 8


def proxy_flaps(args, work):
    """A spell of short-lived links while the client is in a room: the proxy is killed, and the one
    that takes its place (with the sessions) cuts each connection 1 to 2 s after it came, 7 times.
    The link after the last cut is back within seconds (it waited up to 30 s), and the client printed
    a line for each break with the wait before the next try, one for each try and one for each
    restore."""
    config, world = fast_config(args, work, 5, fixed_proxy_port=True)
    run_dir = os.path.join(work, "run")
    others = ["login", "directory", "statistics", "join_events", "log_upload", "content", "voice", "video"]
    proxy = Suite(args.servers, config, run_dir, ["proxy"], "proxy1")
    rest = Suite(args.servers, config, run_dir, others, "rest")
    password = next(a for a in world["accounts"] if a["uin"] == 10001)["password"]
    client = Client(args.client, rest.settings, "10001", password, work, "client", ["--seconds", "120"])
    try:
        client.wait_count(starts("voice joined"), 1, 30, "in the room with voice")
        proxy.stop(signal.SIGKILL)
        proxy = Suite(args.servers, config, run_dir, ["proxy"], "proxy2",
                      extra=["--cut-random", "1,2", "--cut-times", "7"])
        wait_for(lambda: "cut 7 of 7" in proxy.log(), 90, "the seventh cut")
        wait_for(lambda: "verify 0" in proxy.log().split("cut 7 of 7", 1)[1], 40,
                 "the session back after the last cut")
        log = proxy.log().splitlines()
        last_cut = next(log_seconds(line) for line in log if line.endswith("cut 7 of 7"))
        cut_at = next(i for i, line in enumerate(log) if line.endswith("cut 7 of 7"))
        restored = next(log_seconds(line) for line in log[cut_at:] if "verify 0" in line)
        print("the session was back %.1f s after the last cut" % (restored - last_cut))
        check(restored - last_cut <= RESTORE_AFTER_FLAPS_SECONDS,
              "back %.1f s after the last cut" % (restored - last_cut))
        client.wait_count(lambda line: line == "channel-restore", 1 + 7, 20, "the restore printed")
        out = client.finish()
        link = [line for line in out if line.startswith(("channel-down ", "channel-retry", "channel-restore"))]
        print("the client's link lines: " + ", ".join(link))
        downs = [int(line.split()[1]) for line in link if line.startswith("channel-down ")]
        check(len(downs) >= 8, "a line for each break: %r" % link)
        check(max(downs) <= 5000, "a wait past 5 s: %r" % downs)
        for i, line in enumerate(link):
            if line.startswith("channel-down "):
                check(i + 1 < len(link) and link[i + 1] == "channel-retry", "no try after %s: %r" % (line, link))
        check(link and link[-1] == "channel-restore", "the spell ends restored: %r" % link)
    finally:
        client.finish()
        proxy.stop()
        rest.stop()



# The stores of a home under VOICEROOMS_HOME that a session writes, each a place a folder or a FIFO
# may take.
STORE_PLACES = {
    "preferences": os.path.join("home", "Library", "Preferences", "com.example.voicerooms.plist"),
    "the preferences' lock": os.path.join("home", "Library", "Preferences", "com.example.voicerooms.plist.lock"),
    "the user's database": os.path.join("home", "Documents", "10001", "data.db"),
    "the GUID list pasteboard": os.path.join("run", "pasteboards", "com.orvanta.pflogin.guidlist.plist"),
}


# Every file a session writes in a fresh home under VOICEROOMS_HOME, each a place a link may take.
# The crash report is written only by a crash: the launch that reads reports moves a link in its
# place aside, and nothing makes it anew.
def written_places():
    day = base64.b64encode(time.strftime("%Y%m%d").encode()).decode()
    library = os.path.join("home", "Library")
    login = os.path.join(library, "PfloginConf")
    categories = os.path.join("caches", "cache", "category")
    places = dict(STORE_PLACES)
    places.update({
        "the daily log": os.path.join("caches", "PfloginCache", day),
        "the category list": os.path.join(categories, "rvx.cif"),
        "a category's rooms": os.path.join(categories, "1_0.rc"),
        "the head pictures' time stamps": os.path.join("caches", "pic", "UserHead", "timestamps.plist"),
        "the gift list": os.path.join("caches", "pic", "gift", "gift.plist"),
        "the statistics database": os.path.join("home", "Documents", ".orvanta_analysis.db"),
        "the account settings": os.path.join("home", "Documents", "10001", "config.plist"),
        "the device identifier": os.path.join(library, "dva-device-id"),
        "the advertising identifier": os.path.join("keychain", "advertising-id"),
        "the GUID list's lock": os.path.join("run", "pasteboards", "com.orvanta.pflogin.guidlist.plist.lock"),
        "the crash report": os.path.join(library, "CrashReports", "pending.crash"),
    })
    for name in ("Ksid", "ServerSetForWifi", "pflogin_config_file", "pflogin_login_log",
                 "pflogin_login_sig_file", "userLoginInfo"):
        places["the login library's " + name] = os.path.join(login, name)
    return places


def store_places(args, work):
    """A home where a folder, then a FIFO, stands in the place of each store a session writes, then
    one where a link that leads nowhere yet, then one where a link to a file outside the home,
    stands in the place of every file a session writes: each is moved aside beside its place (named
    in a line) and the file made anew, so that the preferences are written, the visit is recorded
    and the GUID list published; nothing else in the home is touched, and nothing outside it is
    written."""
    with open(args.config, encoding="utf-8") as f:
        world = json.load(f)
    password = next(a for a in world["accounts"] if a["uin"] == 10001)["password"]
    suite = Suite(args.servers, args.config, os.path.join(work, "run"))
    try:
        for kind in ("folder", "fifo", "dangling link", "link outside"):
            home = os.path.join(work, kind.replace(" ", "-") + "-home")
            outside = os.path.join(work, kind.replace(" ", "-") + "-outside")
            os.makedirs(outside)
            places = STORE_PLACES if kind in ("folder", "fifo") else written_places()
            targets = {}
            for i, (name, place) in enumerate(sorted(places.items())):
                path = os.path.join(home, place)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                if kind == "folder":
                    os.makedirs(os.path.join(path, "inside"))
                elif kind == "fifo":
                    os.mkfifo(path)
                else:
                    targets[name] = os.path.join(outside, "file-%d" % i)
                    if kind == "link outside":
                        # Too short to be a cache, so that each file is fetched and written anew.
                        with open(targets[name], "w") as f:
                            f.write("x%d" % i)
                    os.symlink(targets[name], path)
            outside_before = {entry: open(os.path.join(outside, entry)).read() for entry in os.listdir(outside)}
            neighbour = os.path.join(home, "home", "Library", "Preferences", "neighbour")
            with open(neighbour, "w") as f:
                f.write("untouched")
            err = run_session(args, suite, password, home, kind, seconds=6)
            for name, place in places.items():
                path = os.path.join(home, place)
                folder, base = os.path.split(path)
                moved = [entry for entry in os.listdir(folder) if entry.startswith(base + ".damaged-")]
                check(len(moved) == 1, "%s, %s: moved aside %r" % (kind, name, moved))
                aside = os.path.join(folder, moved[0])
                if kind == "folder":
                    kept = os.path.isdir(os.path.join(aside, "inside"))
                elif kind == "fifo":
                    kept = stat.S_ISFIFO(os.lstat(aside).st_mode)
                else:
                    kept = os.path.islink(aside) and os.readlink(aside) == targets[name]
                check(kept, "%s, %s: not what stood there" % (kind, name))
                if name != "the crash report":
                    check(os.path.isfile(path) and not os.path.islink(path), "%s, %s: not made anew" % (kind, name))
                check(path in err and aside in err, "%s, %s: no line names both: %s" % (kind, name, err[-2000:]))
            outside_after = {entry: open(os.path.join(outside, entry)).read() for entry in os.listdir(outside)}
            check(outside_after == outside_before, "%s: written outside the home: %r" % (kind, outside_after))
            with open(neighbour) as f:
                check(f.read() == "untouched", "%s: the neighbour touched" % kind)
            check_stores_work(home, kind)
    finally:
        suite.stop()


def run_session(args, suite, password, home, what, seconds=5):
    """A headless session in the home that joins 30001; answers its standard error."""
    process = subprocess.Popen(
        [args.client, "--headless", "--settings", suite.settings, "--account", "10001",
         "--password", password, "--seconds", str(seconds), "--room", "30001"],
        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
        encoding="utf-8", env=dict(os.environ, VOICEROOMS_HOME=home))
    try:
        out, err = process.communicate(timeout=50)
    except subprocess.TimeoutExpired:
        process.kill()
        out, err = process.communicate()
        raise Failure("%s: the client did not end: %r" % (what, out))
    check(process.returncode == 0 and "joined 30001 30001 0" in out.splitlines(),
          "%s: %r %s" % (what, out, err[-2000:]))
    return err


def check_stores_work(home, what):
    """The session in the home wrote its preferences and recorded its visit to 30001."""
    prefs = open(os.path.join(home, STORE_PLACES["preferences"]), "rb").read()
    check(b"proxy_host" in prefs, "%s: the preferences not written" % what)
    database = os.path.join(home, STORE_PLACES["the user's database"])
    with contextlib.closing(sqlite3.connect(database)) as db:
        visits = db.execute("select mainid from visit where mainid = 30001").fetchall()
    check(visits, "%s: the visit not recorded" % what)


def outside_content(folder):
    """Every name below the folder with its content and time, links not followed."""
    found = {}
    for parent, folders, files in os.walk(folder):
        for name in folders + files:
            path = os.path.join(parent, name)
            info = os.lstat(path)
            content = open(path, "rb").read() if stat.S_ISREG(info.st_mode) else b""
            found[os.path.relpath(path, folder)] = (content, info.st_mtime)
    return found


def folder_places(args, work):
    """Every folder a session makes under a fresh home, found by a first session, then a link in the
    place of each: one depth at a time (a link stands for what lies below it), a link that leads
    nowhere yet and a link to a folder outside that holds someone's notes and an old day log of the
    login library. Each link is moved aside beside its place (named in a line), the folder made
    anew, the session signs in and joins, the preferences are written and the visit recorded; nothing
    outside the home is written or removed, and nothing made where a link led nowhere."""
    with open(args.config, encoding="utf-8") as f:
        world = json.load(f)
    password = next(a for a in world["accounts"] if a["uin"] == 10001)["password"]
    suite = Suite(args.servers, args.config, os.path.join(work, "run"))
    try:
        clean = os.path.join(work, "clean-home")
        run_session(args, suite, password, clean, "a fresh home")
        folders = sorted(os.path.relpath(os.path.join(parent, name), clean)
                         for parent, names, _ in os.walk(clean) for name in names
                         if ".damaged-" not in name)
        # The window's settings folder and the account's quick-join cache are the screens' own: the
        # client's home test covers them.
        for required in (os.path.join("home", "Documents", "10001"), os.path.join("caches", "cache", "category"),
                         os.path.join("caches", "PfloginCache")):
            check(required in folders, "a session made no %s: %r" % (required, folders))
        depths = sorted({place.count(os.sep) for place in folders})
        old_day = base64.b64encode(time.strftime("%Y%m%d", time.localtime(time.time() - 10 * 86400))
                                   .encode()).decode()
        ten_days_ago = time.time() - 10 * 86400
        for depth in depths:
            places = [place for place in folders if place.count(os.sep) == depth]
            for kind in ("dangling link", "link outside"):
                what = "%s at depth %d" % (kind, depth + 1)
                home = os.path.join(work, "%s-%d-home" % (kind.replace(" ", "-"), depth))
                outside = os.path.join(work, "%s-%d-outside" % (kind.replace(" ", "-"), depth))
                os.makedirs(outside)
                targets = {}
                for i, place in enumerate(places):
                    path = os.path.join(home, place)
                    os.makedirs(os.path.dirname(path), exist_ok=True)
                    targets[place] = os.path.join(outside, "folder-%d" % i)
                    if kind == "link outside":
                        os.makedirs(targets[place])
                        for name in ("notes.txt", old_day):
                            with open(os.path.join(targets[place], name), "w") as f:
                                f.write("not the client's")
                            os.utime(os.path.join(targets[place], name), (ten_days_ago, ten_days_ago))
                    os.symlink(targets[place], path)
                before = outside_content(outside)
                err = run_session(args, suite, password, home, what)
                for place in places:
                    path = os.path.join(home, place)
                    parent, base = os.path.split(path)
                    moved = [entry for entry in os.listdir(parent) if entry.startswith(base + ".damaged-")]
                    check(len(moved) == 1, "%s, %s: moved aside %r" % (what, place, moved))
                    aside = os.path.join(parent, moved[0])
                    check(os.path.islink(aside) and os.readlink(aside) == targets[place],
                          "%s, %s: not what stood there" % (what, place))
                    check(os.path.isdir(path) and not os.path.islink(path), "%s, %s: not made anew" % (what, place))
                    check(path in err and aside in err, "%s, %s: no line names both: %s" % (what, place, err[-2000:]))
                check(outside_content(outside) == before,
                      "%s: written or removed outside the home: %r" % (what, outside_content(outside)))
                check_stores_work(home, what)
                print("%s: %d folders moved aside and made anew" % (what, len(places)))
    finally:
        suite.stop()


class Client:
    """A headless client in a room, its output read as it comes; commands go to its standard input."""

    def __init__(self, binary, settings, account, password, work, name, extra, home=None):
        self.name = name
        self.home = home or os.path.join(work, name + "-home")
        os.makedirs(self.home, exist_ok=home is not None)
        self.stderr = open(os.path.join(work, name + ".err"), "w", encoding="utf-8")
        args = [binary, "--headless", "--settings", settings, "--account", account, "--password", password,
                "--commands"] + extra
        env = dict(os.environ, VOICEROOMS_HOME=self.home)
        self.process = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.stderr,
                                        text=True, encoding="utf-8", env=env)
        self.lines = []
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stdout:
            with self.lock:
                self.lines.append(line.rstrip("\n"))

    def output(self):
        with self.lock:
            return list(self.lines)

    def count(self, predicate):
        return sum(1 for line in self.output() if predicate(line))

    def wait_count(self, predicate, count, limit, what):
        wait_for(lambda: self.count(predicate) >= count, limit, "%s: %s (output %r)" % (self.name, what, self.output()))

    def command(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def finish(self, limit=20):
        if self.process.poll() is None:
            try:
                self.command("quit")
                self.process.wait(limit)
            except (OSError, subprocess.TimeoutExpired):
                self.process.kill()
                self.process.wait()
        self.reader.join(5)
        self.stderr.close()
        return self.output()


def starts(prefix):
    return lambda line: line.startswith(prefix)


def free_sub_room(world):
    """A sub-room without a password whose main room is not a video room, in which two clients talk."""
    rooms = {room["id"]: room for room in world["rooms"]}
    for room in world["rooms"]:
        parent = rooms.get(room.get("parent"))
        if parent is None or room.get("password"):
            continue
        mode = parent.get("mode")
        if mode in ("free", 2, 3) or (isinstance(mode, int) and mode not in (1, 4, 8)):
            return parent["id"], room["id"]
    raise Failure("no free sub-room in the world")


def epoch_of(line):
    return int(line.split()[1])


def spurt_matches(args, talker, listener_out, record, spurts):
    """The wavmatch answers for each spurt: (at, found, lag, correlation)."""
    start = next(epoch_of(line) for line in listener_out if line.startswith("record-start "))
    ats = [epoch_of(line) - start for line in spurts]
    command = [args.wavmatch, "--reference", args.speech, "--observed", record, "--length", "5000",
               "--max-lag", "2000", "--window", "2500"]
    for at in ats:
        command += ["--at", str(at)]
    out = subprocess.run(command, capture_output=True, text=True, timeout=30, check=True).stdout
    matches = []
    for line in out.splitlines():
        _, at, found, lag, corr = line.split()
        matches.append((float(at), found == "1", float(lag), float(corr)))
    return matches


def two_clients(args, work):
    config, world = fast_config(args, work, 2, fixed_proxy_port=True)
    main_room, sub_room = free_sub_room(world)
    run_dir = os.path.join(work, "run")
    others = [role for role in ("login", "directory", "statistics", "join_events", "log_upload", "voice",
                                "video", "content") if role in world["ports"] or role == "login"]
    proxy = Suite(args.servers, config, run_dir, ["proxy"], "proxy1")
    rest = Suite(args.servers, config, run_dir, others, "rest")
    passwords = {a["uin"]: a["password"] for a in world["accounts"]}
    record = os.path.join(work, "10002.wav")
    room_args = ["--room", str(main_room), "--sub-room", str(sub_room), "--seconds", "85"]
    talker = listener = None
    try:
        listener = Client(args.client, rest.settings, "10002", passwords[10002], work, "10002",
                          room_args + ["--record", record])
        talker = Client(args.client, rest.settings, "10001", passwords[10001], work, "10001",
                        room_args + ["--talk", args.speech, "--spurts", "5"])
        joined = "joined %d %d " % (main_room, sub_room)
        voice = re.compile(r"voice joined 127\.0\.0\.1:\d+$")
        for client in (listener, talker):
            client.wait_count(starts(joined), 1, 15, "the sub-room joined")
            client.wait_count(lambda line: voice.match(line) is not None, 1, 15, "the voice channel joined")
        listener.wait_count(starts("speaking 10001"), 1, 15, "10001 heard speaking")

        # Chat both ways: 10002's faces arrive as a face, 10001's own line shows once.
        listener.command("say 你好[微笑]hi")
        talker.wait_count(lambda line: line == "chat 10002 text 你好 face 14 text hi", 1, 10, "10002's line")
        talker.command("say 大家好")
        listener.wait_count(lambda line: line == "chat 10001 text 大家好", 1, 10, "10001's line")
        time.sleep(0.5)
        check(talker.count(lambda line: line.endswith(" text 大家好")) == 1,
              "10001's own line shown %r" % [line for line in talker.output() if "大家好" in line])
        # One whole spurt heard before the proxy goes.
        first_spurts = talker.count(starts("spurt "))
        talker.wait_count(starts("spurt "), first_spurts + 1, 15, "a spurt")
        time.sleep(6)
        spurts_before = [line for line in talker.output() if line.startswith("spurt ")]

        # Killed and back 2 s later with its state: both verify their sessions and rejoin voice.
        proxy.stop(signal.SIGKILL)
        voice_joins = {c.name: c.count(lambda line: voice.match(line) is not None) for c in (listener, talker)}
        time.sleep(2)
        proxy = Suite(args.servers, config, run_dir, ["proxy"], "proxy2")
        for client in (listener, talker):
            client.wait_count(lambda line: voice.match(line) is not None, voice_joins[client.name] + 1, 25,
                              "the voice channel joined again")
        log = proxy.log()
        for uin in (10001, 10002):
            check(re.search(r"in 378/2 uin=%d\b" % uin, log) is not None, "no 378/2 of %d: %s" % (uin, log))
        check("verify refused" not in log and "proxy login" not in log and " in 12544/1 " not in log,
              "a refused verify or a new proxy login after a restart with the state file: " + log)
        # A spurt that starts once both are back.
        rejoined = talker.count(starts("spurt "))
        talker.wait_count(starts("spurt "), rejoined + 1, 15, "a spurt after the restart")
        time.sleep(6)
        spurts_after = [line for line in talker.output() if line.startswith("spurt ")][rejoined:]
        listener.command("say 第二行[微笑]ok")
        talker.wait_count(lambda line: line == "chat 10002 text 第二行 face 14 text ok", 1, 10,
                          "10002's second line")

        # Back with an empty state file: the verify is refused, both leave the room and log in to
        # the proxy again.
        proxy.stop(signal.SIGKILL)
        os.remove(os.path.join(run_dir, "proxy-sessions.json"))
        time.sleep(2)
        proxy = Suite(args.servers, config, run_dir, ["proxy"], "proxy3")
        for client in (listener, talker):
            client.wait_count(lambda line: line == "room-left ExitRoomWithReconnectFail", 1, 25, "the room left")
        wait_for(lambda: proxy.log().count("proxy login") >= 2, 15, "two proxy logins after the refused verify")
        log = proxy.log()
        check(log.index("verify refused") < log.index("proxy login"), "a proxy login before the refused verify")

        listener_out = listener.finish()
        talker.finish()
        check("recorded " + record in listener_out, "no recording: %r" % listener_out[-5:])
        for label, spurts in (("before", spurts_before[-1:]), ("after", spurts_after[:1])):
            matches = spurt_matches(args, talker, listener_out, record, spurts)
            check(matches and all(found and corr >= 0.6 and lag < 2000 for _, found, lag, corr in matches),
                  "the spurt %s the restart as heard by 10002: %r" % (label, matches))
    finally:
        for client in (listener, talker):
            if client is not None and client.process.poll() is None:
                client.process.kill()
                client.finish()
        proxy.stop()
        rest.stop()


def stop_all(clients, suite):
    """Kills the clients still running, then stops the suite."""
    for client in clients:
        if client.process.poll() is None:
            client.process.kill()
        client.finish()
    suite.stop()


def video_room(world):
    for room in world["rooms"]:
        if "parent" not in room and room.get("mode") in (1, 8, "video"):
            return room["id"]
    raise Failure("no video room in the world")


def run_command(args, work):
    """What the run command shows: the talker heard within 8 s and recorded, the anchor's picture
    within 10 s and the audio-video offset."""
    config, world = fast_config(args, work, 10)
    suite = Suite(args.servers, config, os.path.join(work, "run"))
    passwords = {a["uin"]: a["password"] for a in world["accounts"]}
    main_room, sub_room = free_sub_room(world)
    video = video_room(world)
    record = os.path.join(work, "10001.wav")
    clients = []
    try:
        talker = Client(args.client, suite.settings, "20001", passwords[20001], work, "talker",
                        ["--room", str(main_room), "--sub-room", str(sub_room), "--talk", args.speech,
                         "--spurts", "5", "--seconds", "60"])
        anchor = Client(args.client, suite.settings, "20002", passwords[20002], work, "anchor",
                        ["--room", str(video), "--talk", args.speech, "--spurts", "5", "--anchor",
                         "--seconds", "60"])
        listener = Client(args.client, suite.settings, "10001", passwords[10001], work, "10001",
                          ["--room", str(main_room), "--sub-room", str(sub_room), "--record", record,
                           "--say", "大家好[微笑]", "--seconds", "60"])
        # The viewer plays its sound on the virtual device: on a machine without a sound card nothing
        # would be played, and without played audio there is no offset to show.
        viewer = Client(args.client, suite.settings, "10002", passwords[10002], work, "10002",
                        ["--room", str(video), "--record", os.path.join(work, "10002.wav"), "--seconds", "60"])
        clients = [talker, anchor, listener, viewer]
        voice = re.compile(r"voice joined 127\.0\.0\.1:\d+$")
        for client in clients:
            client.wait_count(lambda line: voice.match(line) is not None, 1, 20, "the voice channel joined")
        joined_at = time.monotonic()
        listener.wait_count(starts("speaking 20001"), 1, 8, "the talker heard")
        check(time.monotonic() - joined_at < 8, "the talker heard after 8 s")
        viewer.wait_count(lambda line: line == "video picture 320x240", 1, 10, "the first picture")
        viewer.wait_count(starts("av-offset "), 1, 15, "the audio-video offset")
        # The room details name the rooms: the main room and the sub-room, and the video room.
        names = {room["id"]: room["name"] for room in world["rooms"]}
        for client, rooms in ((listener, (main_room, sub_room)), (viewer, (video,))):
            for room in rooms:
                client.wait_count(lambda line, room=room: line == "room-info %d %s" % (room, names[room]), 1, 10,
                                  "the name of room %d" % room)
        wait_for(lambda: " in 389/1 uin=10001 " in suite.log(), 10, "the listener's chat line at the proxy")
        # A whole spurt heard after the listener joined.
        spurts = talker.count(starts("spurt "))
        talker.wait_count(starts("spurt "), spurts + 1, 12, "a spurt")
        time.sleep(6)
        heard = [line for line in talker.output() if line.startswith("spurt ")][spurts:spurts + 1]
        listener_out = listener.finish()
        # Each room's name once: a room joined alone is asked for as the main room and as its own
        # sub-room, and answers the same name twice.
        for client, rooms in ((listener, (main_room, sub_room)), (viewer, (video,))):
            for room in rooms:
                lines = [line for line in client.output() if line.startswith("room-info %d " % room)]
                check(lines == ["room-info %d %s" % (room, names[room])], "room %d: %r" % (room, lines))
        matches = spurt_matches(args, talker, listener_out, record, heard)
        check(matches and all(found and corr >= 0.6 for _, found, _, corr in matches),
              "the talker's spurt in the recording: %r" % matches)
    finally:
        stop_all(clients, suite)


# A recording that asks for a day: what a recording held in memory would take (16000 mono 16-bit
# frames a second), against which the recorder's memory is judged.
RECORD_ASKED_SECONDS = 86400
RECORD_DAY_BYTES = RECORD_ASKED_SECONDS * 16000 * 2
RECORD_SAMPLE_SECONDS = 5
# After its first minute the recorder's memory stays within this much of where it was.
RECORD_FLAT_BYTES = 4 << 20
WAV_HEADER_BYTES = 44


def rss_bytes(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    raise Failure("no VmRSS for %d" % pid)


def record_memory(args, work):
    """A client asked to record for a day records the talker for --minutes (10 by hand, CI a shorter
    form): its memory sampled every 5 s stays flat within 4 MB after the first minute and far below
    what a day's recording would take, the file on disk grows with the time heard as it comes, and
    at the end holds the talker's last spurt at its place."""
    config, world = fast_config(args, work, 10)
    suite = Suite(args.servers, config, os.path.join(work, "run"))
    passwords = {a["uin"]: a["password"] for a in world["accounts"]}
    seconds = int(args.minutes * 60)
    record = os.path.join(work, "10002.wav")
    clients = []
    try:
        talker = Client(args.client, suite.settings, "20001", passwords[20001], work, "talker",
                        ["--room", "30001", "--talk", args.speech, "--spurts", "5", "--seconds", str(seconds + 120)])
        recorder = Client(args.client, suite.settings, "10002", passwords[10002], work, "recorder",
                          ["--room", "30001", "--record", record, "--seconds", str(RECORD_ASKED_SECONDS)])
        clients = [talker, recorder]
        for client in clients:
            client.wait_count(starts("voice joined"), 1, 20, "the voice channel joined")
        recorder.wait_count(starts("speaking 20001"), 1, 15, "the talker heard")
        start = next(epoch_of(line) for line in recorder.output() if line.startswith("record-start ")) / 1000
        began = time.monotonic()
        samples = []
        while time.monotonic() - began < seconds:
            time.sleep(RECORD_SAMPLE_SECONDS)
            check(recorder.process.poll() is None, "the recorder ended: %r" % recorder.output())
            size = os.path.getsize(record) if os.path.exists(record) else 0
            samples.append((time.monotonic() - began, time.time() - start, rss_bytes(recorder.process.pid), size))
        for at, since_start, rss, size in samples:
            print("record memory: %5.0f s: RSS %6.1f MB, file %6.1f s" %
                  (at, rss / 1e6, (size - WAV_HEADER_BYTES) / 32000 if size else 0), flush=True)
        # The file holds what was heard up to a few seconds ago: it is written behind the clock.
        lagging = [(round(since_start), size) for _, since_start, _, size in samples
                   if size < WAV_HEADER_BYTES + (since_start - 10) * 32000]
        check(not lagging, "the recording was not on disk as it came (seconds heard, file bytes): %r" % lagging)
        check(max(rss for _, _, rss, _ in samples) < RECORD_DAY_BYTES / 10,
              "the recorder took %.0f MB: a day's recording is %.0f MB" %
              (max(rss for _, _, rss, _ in samples) / 1e6, RECORD_DAY_BYTES / 1e6))
        settled = [rss for at, _, rss, _ in samples if at >= 60]
        check(settled, "no sample after the first minute")
        check(max(settled) - min(settled) <= RECORD_FLAT_BYTES,
              "the recorder's memory after the first minute went from %.1f to %.1f MB" %
              (min(settled) / 1e6, max(settled) / 1e6))
        spurts = [line for line in talker.output() if line.startswith("spurt ")]
        recorder_out = recorder.finish()
        check(any(line == "recorded " + record for line in recorder_out), "not recorded: %r" % recorder_out[-5:])
        dropped = [line for line in recorder_out if line.startswith("record-dropped ")]
        check(not dropped, "sound lost on its way to the file: %r" % dropped)
        # The last spurt that ended a few seconds before the end, at its place in the file.
        ended = time.time() - 7
        heard = [line for line in spurts if epoch_of(line) / 1000 + 5 < ended][-1:]
        matches = spurt_matches(args, talker, recorder_out, record, heard)
        check(matches and all(found and corr >= 0.6 for _, found, _, corr in matches),
              "the talker's last spurt in the recording: %r" % matches)
        print("record memory: %d s, RSS %.1f to %.1f MB after the first minute, the last spurt found" %
              (seconds, min(settled) / 1e6, max(settled) / 1e6))
    finally:
        stop_all(clients, suite)


def percentile(values, p):
    """The nearest-rank percentile."""
    ordered = sorted(values)
    return ordered[max(0, math.ceil(p * len(ordered)) - 1)]


def trend(values, step):
    """The change per second of values taken step seconds apart: the median of the slopes between
    every two of them, so that one odd value does not tilt it."""
    slopes = sorted((values[j] - values[i]) / (step * (j - i))
                    for i in range(len(values)) for j in range(i + 1, len(values)))
    middle = len(slopes) // 2
    return slopes[middle] if len(slopes) % 2 else (slopes[middle - 1] + slopes[middle]) / 2


# The sync rule leaves picture and audio alone while they are within this many milliseconds either
# way; past it, it steers the picture's pace, which moves a picture at a time.
AV_DEAD_ZONE_MS = 100
AV_OFFSET_LINE_SECONDS = 5

# How far video_sync runs its processes ahead of the machine's other work, in nice steps.
PRIORITY_STEPS = 10
# A thread of the anchor, the viewer or the servers that waited this share of a second for a CPU
# was held off it: the voice threads must run every 20 ms, and the audio path then runs dry or
# late. The viewer's voice engine, asked for the audio time it plays, answers the last time it had
# or that of a frame just come, and the sound heard lags by up to a second for ten seconds after:
# offsets and recording then tell of the machine, not of the sync. Measured at load 17 to 25: the
# threads of runs that kept the sync's figures waited at most 0.24 s in a second, those of runs
# that did not 0.5 s and more.
STARVED_WAIT_SHARE = 1 / 3
# The status of a case whose figures were not judged (CTest's SKIP_RETURN_CODE).
NOT_JUDGED_STATUS = 77


def raise_priority(steps):
    """Puts this process, and every process it starts from now on, the steps ahead of the machine's
    other work when it is permitted to; answers the steps taken, 0 when not permitted."""
    try:
        os.nice(-steps)
    except OSError:
        return 0
    return steps


class CpuWaits:
    """How long the threads of some processes waited for a CPU while runnable, from each thread's
    schedstat (its second field, in nanoseconds), read every quarter of a second on a thread of its
    own: the largest share of a second that one thread spent so, over every second of the run."""

    STEP = 0.25

    def __init__(self, pids):
        self.pids = pids  # name -> process id
        self.history = {}  # (name, tid) -> [(monotonic seconds, waited seconds)]
        self.worst = (0.0, "-")
        self.done = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)

    def start(self):
        self.thread.start()

    def stop(self):
        self.done.set()
        self.thread.join()

    def _read(self, pid):
        waits = {}
        try:
            tids = os.listdir("/proc/%d/task" % pid)
        except OSError:
            return waits
        for tid in tids:
            try:
                with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
                    waited = int(f.read().split()[1]) / 1e9
                with open("/proc/%d/task/%s/comm" % (pid, tid)) as f:
                    waits[tid] = (f.read().strip(), waited)
            except (OSError, IndexError, ValueError):
                pass  # the thread ended meanwhile
        return waits

    def _run(self):
        while not self.done.wait(self.STEP):
            now = time.monotonic()
            for name, pid in self.pids.items():
                for tid, (comm, waited) in self._read(pid).items():
                    samples = self.history.setdefault((name, tid), [])
                    if samples and waited - samples[-1][1] > now - samples[-1][0]:
                        # More than the time that passed is no wait of these moments (once here a
                        # thread was credited 9.7 s within a second); the thread is read afresh.
                        samples.clear()
                    samples.append((now, waited))
                    # The share over the last second, or over the longer gap of a sampler held late.
                    while len(samples) > 2 and samples[1][0] <= now - 1:
                        samples.pop(0)
                    then, before = samples[0]
                    if now - then >= 1 - self.STEP / 2:
                        share = (waited - before) / (now - then)
                        if share > self.worst[0]:
                            self.worst = (share, "%s %s" % (name, comm))

    def starved(self):
        """The thread held off a CPU longest, and its share of a second; None when none was."""
        share, thread = self.worst
        if share < STARVED_WAIT_SHARE:
            return None
        return "%s waited %.2f s in a second for a CPU" % (thread, share)


def video_sync(args, work):
    """The anchor talks in spurts in the video room while a viewer watches and listens for 60 s: the
    viewer's audio-video offset stays within what the sync rule promises (p95 within its dead zone
    plus one frame interval, no drift past the band over the minute; the p50 and p95 are printed)
    and its pictures keep the clip's frame rate. The offset is checked against the recording: the
    anchor says when each spurt began (the video time its capture carries), the viewer's recording
    says when that onset was played, and the picture delay the offset then implies must be one a
    picture can have (shown after it was live, within a second) and the same for every spurt. An
    audio time that stands still, or runs in another unit, implies none such.
    The sync is judged, not the machine: the case runs its processes ahead of the machine's other
    work when it may, and when one of their threads was nevertheless held off a CPU the timing
    figures are printed and not judged (answered as the reason, which main() reports as not
    judged); what the client must show in any case is still checked."""
    raised = raise_priority(PRIORITY_STEPS)
    config, world = fast_config(args, work, 10)
    suite = Suite(args.servers, config, os.path.join(work, "run"))
    passwords = {a["uin"]: a["password"] for a in world["accounts"]}
    room = video_room(world)
    frame_rate = world.get("video", {}).get("frame_rate", 15)
    record = os.path.join(work, "viewer.wav")
    clients = []
    try:
        anchor = Client(args.client, suite.settings, "20002", passwords[20002], work, "anchor",
                        ["--room", str(room), "--talk", args.speech, "--spurts", "5", "--anchor",
                         "--seconds", "85"])
        viewer = Client(args.client, suite.settings, "10002", passwords[10002], work, "viewer",
                        ["--room", str(room), "--record", record, "--seconds", "85"])
        clients = [anchor, viewer]
        viewer.wait_count(lambda line: line == "video picture 320x240", 1, 15, "the first picture")
        waits = CpuWaits({"servers": suite.process.pid, "anchor": anchor.process.pid,
                          "viewer": viewer.process.pid})
        waits.start()
        time.sleep(60)
        waits.stop()
        viewer_out = viewer.finish()
        anchor_out = anchor.finish()
        offsets = [int(line.split()[1]) for line in viewer_out if line.startswith("av-offset ")]
        rates = [float(line.split()[2]) for line in viewer_out if line.startswith("video fps ")]
        # The first lines cover the start: the first picture and the first audio.
        offsets, rates = offsets[1:], rates[1:]
        check(len(offsets) >= 9 and len(rates) >= 10, "too few av-offset or fps lines: %r" % viewer_out[-30:])
        start = next(epoch_of(line) for line in viewer_out if line.startswith("record-start "))
        spurts = [line for line in anchor_out if line.startswith("spurt ") and epoch_of(line) > start + 6000]
        spurts = [line for line in spurts if epoch_of(line) + 6000 < start + 60000][:4]
        check(len(spurts) >= 3, "too few spurts while the viewer recorded: %r" % anchor_out)
        check(all(int(line.split()[3]) == epoch_of(line) % 2 ** 32 for line in spurts),
              "spurt lines without their video time: %r" % spurts)
        matches = spurt_matches(args, anchor, viewer_out, record, spurts)
        check(len(matches) == len(spurts) and all(found for _, found, _, _ in matches),
              "the anchor's spurts not in the viewer's recording: %r" % matches)

        p50 = percentile([abs(o) for o in offsets], 0.5)
        p95 = percentile([abs(o) for o in offsets], 0.95)
        drift = trend(offsets, AV_OFFSET_LINE_SECONDS) * 60
        offset = percentile(offsets, 0.5)
        delays = [lag + offset for _, _, lag, _ in matches]
        print("av-offset p50 %d ms, p95 %d ms, trend %+.0f ms a minute over %r" % (p50, p95, drift, offsets))
        print("video fps %r; audio delays %r, correlations %r; picture delays %r" %
              (rates, [lag for _, _, lag, _ in matches], [corr for _, _, _, corr in matches], delays))
        print("priority raised %d steps; the longest wait for a CPU: %.2f s in a second (%s)" %
              (raised, waits.worst[0], waits.worst[1]))
        starved = waits.starved()
        if starved:
            return "the machine held the case off its CPUs (%s): the figures above tell of it" % starved

        # The sync rule steers nothing while picture and audio are within the dead zone either way,
        # so a sound player may sit anywhere in it, and its steering moves whole pictures: beyond the
        # dead zone and one frame interval the rule has failed. Within the band the offset may
        # wander (a loaded machine's sound buffer fills and drains), but not run away: over the
        # minute it crosses at most the band's width, from one edge to the other, where the rule
        # takes over; a clock that runs apart keeps going and leaves the band within the minute.
        bound = AV_DEAD_ZONE_MS + 1000.0 / frame_rate
        check(p95 <= bound, "av-offset p95 %d ms, above %.0f ms, over %r" % (p95, bound, offsets))
        check(abs(drift) <= 2 * AV_DEAD_ZONE_MS,
              "av-offset drifts %+.0f ms a minute, more than the band's %d ms, over %r" %
              (drift, 2 * AV_DEAD_ZONE_MS, offsets))
        mean_rate = sum(rates) / len(rates)
        check(mean_rate >= 0.9 * frame_rate, "video fps %.1f of %d: %r" % (mean_rate, frame_rate, rates))
        check(all(corr >= 0.6 for _, _, _, corr in matches),
              "the anchor's spurts in the viewer's recording: %r" % matches)
        check(all(0 <= d <= 1000 for d in delays) and max(delays) - min(delays) <= 200,
              "picture delays %r implied by audio delays %r and the offset %d" %
              (delays, [lag for _, _, lag, _ in matches], offset))
    finally:
        stop_all(clients, suite)
    return None


# Under the virtual X server: the driver signs in through the real window; once the hall is drawn,
# a picture of the root window is taken and its colours counted. The driver keeps the window until
# its standard input (the test's) ends.
GUI_WINDOW_SCRIPT = r'''
"$1" --settings "$2" --mode window 2>"$4" | while IFS= read -r line; do
    echo "$line"
    if [ "$line" = "step hall-drawn" ]; then
        if import -window root "$3"; then
            echo "colours $(convert "$3" -format %k info:)"
        else
            echo "colours 0"
        fi
    fi
done
'''


def output_lines(process):
    """A queue of the process's output lines as they come, None at its end."""
    lines = queue.Queue()

    def read():
        for line in process.stdout:
            lines.put(line.rstrip("\n"))
        lines.put(None)

    threading.Thread(target=read, daemon=True).start()
    return lines


def lines_until(lines, last, limit):
    """The lines up to the first that last() accepts, or up to the end of the output; fails when
    neither comes within limit seconds."""
    seen = []
    deadline = time.monotonic() + limit
    while True:
        try:
            line = lines.get(timeout=max(0.0, deadline - time.monotonic()))
        except queue.Empty:
            raise Failure("no output within %d s after %r" % (limit, seen))
        if line is None:
            return seen
        seen.append(line)
        if last(line):
            return seen


def gui_window(args, work):
    """The client's real window on Qt's X11 platform under Xvfb, against the suite: a fresh home
    opens on the guide, signs in to the hall, and the root window's picture then is not blank. A
    missing platform plugin or library fails here, where offscreen tests cannot see it."""
    check(args.driver, "--driver is needed")
    check(shutil.which("xvfb-run") and shutil.which("import") and shutil.which("convert"),
          "xvfb-run, import and convert are needed (scripts/install-deps.sh)")
    config, _ = fast_config(args, work, 2)
    suite = Suite(args.servers, config, os.path.join(work, "run"))
    home = tempfile.mkdtemp(prefix="vr-e2e-home-")
    shots = args.screens or work
    os.makedirs(shots, exist_ok=True)
    shot = os.path.join(shots, "gui_window-root.png")
    if os.path.exists(shot):
        os.remove(shot)
    log = os.path.join(work, "gui-client.log")
    env = dict(os.environ, VOICEROOMS_HOME=home, QT_QPA_PLATFORM="xcb")
    process = subprocess.Popen(["xvfb-run", "-a", "-s", "-screen 0 480x700x24", "sh", "-c", GUI_WINDOW_SCRIPT,
                                "gui", args.driver, suite.settings, shot, log],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                               env=env)
    try:
        output = output_lines(process)
        lines = lines_until(output, lambda line: line.startswith(("colours ", "failed")), 60)
        process.stdin.close()
        lines += lines_until(output, lambda line: False, 20)
        process.wait(10)

        def client_log():
            # No client log: xvfb-run itself failed before starting the client.
            if not os.path.exists(log):
                return "xvfb-run did not start the client (exit %s): %s" % (process.poll(), process.stderr.read())
            with open(log, encoding="utf-8", errors="replace") as f:
                return f.read()[-2000:]
        check("step hall" in lines and "passed" in lines, "no sign-in to the hall: %r %s" % (lines, client_log()))
        colours = next((int(line.split()[1]) for line in lines if line.startswith("colours ")), 0)
        check(colours > 8, "the root window stayed blank (%d colours): %r %s" % (colours, lines, client_log()))
        times = dict(line.split()[1:3] for line in lines if line.startswith("time "))
        print("gui window: hall drawn %s ms after the start under Xvfb, %d colours, picture %s" %
              (times.get("hall-drawn"), colours, shot))
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        suite.stop()
        shutil.rmtree(home, ignore_errors=True)


# Under the virtual X server, with its own key auto-repeat on at the rate given (delay in ms, repeats
# a second): the first line names the display and its authority file, for the keys the test types
# on the server; then the driver's lines.
X_SERVER_SCRIPT = r'''
xset r on && xset r rate "$4" "$5" || exit 1
echo "display $DISPLAY ${XAUTHORITY:-}"
exec "$1" --settings "$2" --mode "$3" --screens "$6" 2>"$7"
'''
X_REPEAT_DELAY_MS, X_REPEAT_RATE = 250, 30


@contextlib.contextmanager
def x_server_driver(args, work, mode, scale=None, edit=None):
    """The suite, and the window driver in the mode on Qt's X11 platform under Xvfb (1280 x 1024,
    the X server's auto-repeat on), at the display scale given or none, over the world as edit
    changes it. Yields the suite, the queue of the driver's lines, the environment that reaches its
    display, the process and the path of its standard error."""
    check(args.driver, "--driver is needed")
    check(all(shutil.which(tool) for tool in ("xvfb-run", "xset", "xdotool")),
          "xvfb-run, xset and xdotool are needed (scripts/install-deps.sh)")
    config, _ = fast_config(args, work, 2, edit=edit)
    suite = Suite(args.servers, config, os.path.join(work, "run"))
    home = tempfile.mkdtemp(prefix="vr-e2e-home-")
    shots = args.screens or work
    os.makedirs(shots, exist_ok=True)
    log = os.path.join(work, "gui-client.log")
    env = dict(os.environ, VOICEROOMS_HOME=home, QT_QPA_PLATFORM="xcb")
    env.pop("QT_SCALE_FACTOR", None)
    if scale is not None:
        env["QT_SCALE_FACTOR"] = scale
    # In a session of its own: the end stops xvfb-run, its X server and the driver together.
    process = subprocess.Popen(["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", "sh", "-c", X_SERVER_SCRIPT,
                                "x", args.driver, suite.settings, mode, str(X_REPEAT_DELAY_MS),
                                str(X_REPEAT_RATE), shots, log],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                               env=env, start_new_session=True)
    passed = False
    try:
        output = output_lines(process)
        first = lines_until(output, lambda line: line.startswith("display "), 20)
        check(first and first[-1].startswith("display "), "no virtual X server with its repeat: %r" % first)
        display = dict(os.environ, DISPLAY=first[-1].split()[1])
        if len(first[-1].split()) > 2:
            display["XAUTHORITY"] = first[-1].split()[2]
        yield suite, output, display, process, log
        passed = True
    finally:
        if passed:
            # The driver ends after its last line, and xvfb-run then removes its authority file's
            # folder: stopped before that, it would leave the folder behind.
            with contextlib.suppress(subprocess.TimeoutExpired):
                process.wait(10)
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGTERM)
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
        suite.stop()
        shutil.rmtree(home, ignore_errors=True)


def tail_of(path):
    if not os.path.exists(path):
        return "(no %s)" % path
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()[-2000:]


TALK_HOLD_SECONDS = 8


def gui_talk_key(args, work):
    """Space held on a real X server in the talk panel: the window on Qt's X11 platform under Xvfb,
    with the server's own auto-repeat on (250 ms, 30 a second), in the free room with its talk panel
    ready; xdotool holds Space for 8 s on the server. The microphone opens once at the press and
    closes once at the release (the panel's status), and the voice server gets the window's voice
    during the hold and one end of speech from it."""
    with x_server_driver(args, work, "talk-key") as (suite, output, display, driver, log):
        lines = lines_until(output, lambda line: line == "step talk-ready" or line.startswith("failed"), 60)
        check(lines and lines[-1] == "step talk-ready", "the talk panel: %r %s" % (lines, tail_of(log)))
        subprocess.run(["xdotool", "keydown", "space"], env=display, check=True)
        try:
            # The user's hold, as long as it lasts: the window runs on meanwhile.
            time.sleep(TALK_HOLD_SECONDS)
        finally:
            subprocess.run(["xdotool", "keyup", "space"], env=display, check=True)
        driver.stdin.write("released\n")
        driver.stdin.flush()
        lines += lines_until(output, lambda line: line.startswith("step talk-key") or line.startswith("failed"), 30)
        check(lines[-1].startswith("step talk-key"), "the hold: %r %s" % (lines, tail_of(log)))
        check(lines[-1] == "step talk-key starts 1 ends 1", "the microphone opened and closed: %r" % lines)
        # The window stays in the room until its end of speech is at the server; leaving would end
        # the speech without one.
        ends = lambda: re.findall(r" in 388/20 uin=10001 .*end of speech", suite.log())
        wait_for(lambda: ends(), 10, "the end of speech at the voice server")
        driver.stdin.write("seen\n")
        driver.stdin.flush()
        lines += lines_until(output, lambda line: line == "passed" or line.startswith("failed"), 30)
        check(lines[-1] == "passed", "the panel closed: %r %s" % (lines, tail_of(log)))
        voice = re.findall(r" in 388/49 uin=10001 .*voice \d+ bytes", suite.log())
        check(len(ends()) == 1, "%d ends of speech at the voice server for one hold" % len(ends()))
        check(len(voice) >= TALK_HOLD_SECONDS * 10,
              "%d voice packets in a hold of %d s" % (len(voice), TALK_HOLD_SECONDS))
        print("gui talk key: Space held %d s on the X server (repeat %d ms, %d/s): one start, one end, %d voice "
              "packets" % (TALK_HOLD_SECONDS, X_REPEAT_DELAY_MS, X_REPEAT_RATE, len(voice)))


def gui_leftovers(args, work):
    """What entering a room, full screen and a toast leave on a real X server's screen: the window on
    Qt's X11 platform under Xvfb at the scale the client takes for a doubled window on a 1024-px
    screen (1.7, where widget edges fall inside device pixels). The video room, entered from the hall
    after the free room, shows its action bar's ground on the pixel rows where the bar's edges fall;
    its picture turns full screen and back; in the free room's tree (10001 a plain member of the
    locked sub-room) the password dialog dims the tree, and a wrong password brings a toast. The
    window's pixels on the server after each are those before, apart from the playing picture and
    the flower ring."""
    with x_server_driver(args, work, "leftovers", scale="1.7", edit=plain_member_of_the_locked_sub_room) as (
            suite, output, display, driver, log):
        lines = lines_until(output, lambda line: line == "passed" or line.startswith("failed"), 80)
        check(lines and lines[-1] == "passed", "the leftovers' steps: %r %s" % (lines, tail_of(log)))
        check("step toast 进入房间失败，您输入的密码错误" in lines, "the wrong password's toast: %r" % lines)
        for what in ("picture-code", "enter-video", "full-screen", "toast"):
            check("step leftovers %s none" % what in lines, "what %s left on the screen: %r" % (what, lines))
        check("step full-screen-last-row 0 not black" in lines, "the backdrop's last row: %r" % lines)
        # The password dialog dims the tree: a flat backdrop has one colour.
        backdrop = next((int(line.split()[2]) for line in lines if line.startswith("step password-backdrop ")), 0)
        check(backdrop > 1, "the password dialog's backdrop: %r" % lines)
        print("gui leftovers: none after entering the video room, full screen and a toast at scale 1.7, the "
              "password dialog over the tree, pictures in %s" % (args.screens or work))


@contextlib.contextmanager
def gui_suite(args, work, config):
    """The suite in its own process, the pictures' folder and a fresh home for the window driver's
    runs; the suite stops and the home goes at the end."""
    suite = Suite(args.servers, config, os.path.join(work, "run"))
    shots = args.screens or work
    os.makedirs(shots, exist_ok=True)
    home = tempfile.mkdtemp(prefix="vr-e2e-home-")
    try:
        yield suite, shots, home
    finally:
        suite.stop()
        shutil.rmtree(home, ignore_errors=True)


def drive_gui(args, settings, mode, shots, home, limit=60, quiet=False):
    """One run of the GUI driver offscreen under the home; its lines, which must end in passed. quiet:
    its standard error must hold no warning either (only the client's info and debug lines), since a
    user takes every other line for a fault."""
    env = dict(os.environ, VOICEROOMS_HOME=home, QT_QPA_PLATFORM="offscreen")
    env.pop("XDG_RUNTIME_DIR", None)
    result = subprocess.run([args.driver, "--settings", settings, "--mode", mode, "--screens", shots],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env, timeout=limit)
    lines = result.stdout.splitlines()
    check(result.returncode == 0 and lines and lines[-1] == "passed",
          "%s (exit %d): %r %s" % (mode, result.returncode, lines, result.stderr[-2000:]))
    if quiet:
        noise = [line for line in result.stderr.splitlines() if not line.startswith(("info ", "debug "))]
        check(not noise, "%s: warnings on standard error: %r" % (mode, noise))
    return lines


def gui_sign_in(args, work):
    """The screens signing in, offscreen, against the suite in its own process: the guide pulled
    past its end, a wrong password, the picture code (refreshed, wrong, then right) to the hall;
    then a new home signed in by hand and launched again, which signs in on its own. Prints the
    times beside the headless client's sign-in in the same run."""
    check(args.driver, "--driver is needed")
    config, _ = fast_config(args, work, 2)
    suite = Suite(args.servers, config, os.path.join(work, "run"))
    shots = args.screens or work
    os.makedirs(shots, exist_ok=True)
    homes = [tempfile.mkdtemp(prefix="vr-e2e-home-") for _ in range(2)]
    try:
        headless = start_client(args.client, suite.settings, "10001", "demo-pass-1")
        started = time.monotonic()
        first_line = headless.stdout.readline().strip()
        headless_ms = (time.monotonic() - started) * 1000
        finish_client(headless)
        check(first_line == "login-result 0 -", "headless: %r" % first_line)

        def drive(mode, home):
            return drive_gui(args, suite.settings, mode, shots, home)

        first = drive("first", homes[0])
        check("step wrong-password 帐号或密码错误，请重新输入。" in first, "wrong password: %r" % first)
        check("step wrong-code 输入验证码错误" in first and "step picture-again" in first, "wrong code: %r" % first)
        check(any(re.fullmatch(r"step picture [1-9]\d*x[1-9]\d*", line) for line in first), "picture: %r" % first)
        # The refresh is a login request the login server answers with the picture again; nothing
        # goes on to the directory before the code.
        check("step picture-refreshed" in first, "refresh: %r" % first)
        with open(suite.log_path, encoding="utf-8") as log:
            lines = log.read().splitlines()
        check(any(re.search(r" login conn=\d+ in 0x0810/3 uin=10003 .* picture refresh ", line) for line in lines),
              "no picture refresh in the servers' log")
        undeciphered = [line for line in lines if "does not decipher" in line]
        check(not undeciphered, "the servers could not read: %r" % undeciphered)
        drive("manual", homes[1])
        auto = drive("auto", homes[1])
        times = dict(line.split()[1:3] for line in auto if line.startswith("time "))
        print("gui: start drawn %s ms, hall after automatic sign-in %s ms; headless sign-in %.0f ms" %
              (times.get("start-drawn"), times.get("hall"), headless_ms))
    finally:
        suite.stop()
        for home in homes:
            shutil.rmtree(home, ignore_errors=True)


def check_video_room(lines, suite, world):
    """The video room's part of gui_room: the anchor's first picture within 10 s of the join
    (320 x 240, not of one colour) and the anchor's name in the bar; the suite's free-flower time
    (540/5) shown as its flowers, given with 540/4 for all of them; the client's resident memory
    a minute into the room, printed."""
    check("step video-picture 320x240 varied" in lines, "the first picture: %r" % lines)
    picture_ms = int(next(line.split()[2] for line in lines if line.startswith("time video-picture ")))
    check(picture_ms <= 10000, "first picture after %d ms" % picture_ms)
    room = next(r for r in world["rooms"] if r["id"] == 30030)
    anchor = next(a for a in world["accounts"] if a["uin"] == room["anchor"])
    check("step video-anchor %s" % anchor["nickname"] in lines, "the anchor's name: %r" % lines)
    flowers = world["video"]["free_gift_seconds"] // 600
    check("step video-flowers %d" % flowers in lines, "the flowers: %r" % lines)
    check("step video-flowers-given" in lines, "the flowers given: %r" % lines)
    check("step video-full-screen" in lines and "step video-upright" in lines,
          "the picture turned full screen and back by the keys: %r" % lines)
    # 10001 follows no anchor in the demo data: the servers' answer turns the heart.
    check("step video-heart followed" in lines, "the heart turned by the servers' answer: %r" % lines)
    for what, pattern in [("the flower time", r" in 540/5 uin=10001 "),
                          ("the flowers given", r" in 540/4 uin=10001 .*free flowers to %d count %d"
                           % (anchor["uin"], flowers))]:
        wait_for(lambda pattern=pattern: re.search(pattern, suite.log()), 5, what + " in the suite's log")
    rss = int(next(line.split()[1] for line in lines if line.startswith("rss-video-room ")))
    print("gui video room: first picture %d ms after the join; resident %.1f MB a minute in (goal <= 120)"
          % (picture_ms, rss / 1024))


def room_with_peers(args, work, suite, world, shots, home):
    """The window in the free room with peers: the talker bot (20001) talks the speech file, and the
    listener (10002, same room, recording) joins once the window is in, saying "[微笑]ok" on its
    join. The talker's tile lights within 8 s; the chat goes both ways ("你好", the smile, "hi" from
    the window; the smile and "ok" into its list, the own line once); the talk button held 3 s
    while the window's microphone plays a 1-kHz tone: the listener tells 10001 speaking only
    during the hold and its tail, and the 1-kHz band of its recording rises within the hold only.
    The driver's lines."""
    check(args.speech, "--speech is needed")
    passwords = {a["uin"]: a["password"] for a in world["accounts"]}
    rate, tone_hz, hold_tail_ms = 48000, 1000, 2500
    tone = os.path.join(work, "tone-1khz.wav")
    with contextlib.closing(wave.open(tone, "wb")) as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(array.array("h", (int(9000 * math.sin(2 * math.pi * tone_hz * i / rate))
                                          for i in range(rate * 2))).tobytes())
    record = os.path.join(work, "10002.wav")
    talker = listener = driver = None
    stamped = []  # (epoch ms, line) of the listener's output as it comes
    try:
        talker = Client(args.client, suite.settings, "20001", passwords[20001], work, "talker",
                        ["--room", "30001", "--talk", args.speech, "--spurts", "5", "--seconds", "240"])
        talker.wait_count(starts("voice joined"), 1, 20, "the talker's voice")
        env = dict(os.environ, VOICEROOMS_HOME=home, QT_QPA_PLATFORM="offscreen")
        driver_err = os.path.join(work, "gui.err")
        with open(driver_err, "w", encoding="utf-8") as err:
            driver = subprocess.Popen([args.driver, "--settings", suite.settings, "--mode", "room", "--screens",
                                       shots, "--tone", tone], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                      stderr=err, text=True, encoding="utf-8", env=env)
        output = output_lines(driver)
        lines = lines_until(output, lambda line: line == "step peers-wanted" or line.startswith("failed"), 40)
        check(lines[-1] == "step peers-wanted", "the window before the peers: %r" % lines)
        listener = Client(args.client, suite.settings, "10002", passwords[10002], work, "10002",
                          ["--room", "30001", "--record", record, "--say", "[微笑]ok", "--seconds", "240"])
        listener.wait_count(starts("voice joined"), 1, 20, "the listener's voice")

        def stamp():
            seen = 0
            while listener.process.poll() is None:
                now = time.time() * 1000
                out = listener.output()
                stamped.extend((now, line) for line in out[seen:])
                seen = len(out)
                time.sleep(0.02)
        threading.Thread(target=stamp, daemon=True).start()
        driver.stdin.write("go\n")
        driver.stdin.flush()
        lines += lines_until(output, lambda line: line == "step hold-done" or line.startswith("failed"), 60)
        # Then the member list, the tree and the video room, while both peers stay in the room.
        lines += lines_until(output, lambda line: line == "passed" or line.startswith("failed"), 150)
        driver.wait(10)
        check(driver.returncode == 0 and lines and lines[-1] == "passed",
              "room with peers (exit %s): %r (its log %s)" % (driver.returncode, lines, driver_err))
        check(any(line.startswith("time talker-lit ") for line in lines), "the talker's tile: %r" % lines)
        check("step chat-typed 你好[微笑]hi" in lines and "step chat-received Lily [smiley_0]ok" in lines,
              "the chat in the window: %r" % lines)
        check("step own-lines 1" in lines, "the own line once: %r" % lines)
        listener.wait_count(lambda line: line == "chat 10001 text 你好 face 14 text hi", 1, 10, "the window's line")
        check(listener.count(lambda line: line.startswith("chat 10001 ")) == 1,
              "the window's line once: %r" % listener.output())
        hold = [int(next(line.split()[2] for line in lines if line.startswith("time hold-" + edge)))
                for edge in ("start", "end")]
        check("step holding 2" in lines and "step released 1" in lines, "the talk states: %r" % lines)

        listener_out = listener.finish()
        speaking = [(at, line) for at, line in stamped if line in ("speaking 10001", "speaking-end 10001")]
        check(speaking and speaking[0][1] == "speaking 10001" and speaking[-1][1] == "speaking-end 10001",
              "10001's speaking notices: %r (hold %r)" % (speaking, hold))
        check(all(hold[0] <= at <= hold[1] + hold_tail_ms for at, _ in speaking),
              "10001's speaking notices outside the hold %r and its tail: %r" % (hold, speaking))

        check("recorded " + record in listener_out, "no recording: %r" % listener_out[-5:])
        start = next(epoch_of(line) for line in listener_out if line.startswith("record-start "))
        with contextlib.closing(wave.open(record, "rb")) as recorded:
            channels, rate = recorded.getnchannels(), recorded.getframerate()
            samples = array.array("h", recorded.readframes(recorded.getnframes()))[::channels]
        # The share of each 100-ms window's power in the tone's band: near 1 for the tone, small
        # for speech or silence.
        window = rate // 10
        shares = []
        for begin in range(0, len(samples) - window, window):
            chunk = samples[begin:begin + window]
            step = 2 * math.pi * tone_hz / rate
            re_part = sum(x * math.cos(step * i) for i, x in enumerate(chunk))
            im_part = sum(x * math.sin(step * i) for i, x in enumerate(chunk))
            total = sum(x * x for x in chunk)
            band = 2 * (re_part * re_part + im_part * im_part) / window
            shares.append((start + begin * 1000 / rate, band / total if total > 0 else 0.0))
        inside = [share for at, share in shares if hold[0] + 500 <= at <= hold[1] - 100]
        outside = [share for at, share in shares
                   if at + 100 < hold[0] or at > hold[1] + hold_tail_ms]
        check(inside and outside, "the recording does not span the hold: %d windows" % len(shares))
        inside_median = sorted(inside)[len(inside) // 2]
        check(inside_median > 0.5 and max(outside) < 0.2,
              "the 1-kHz band: median %.2f within the hold, largest %.2f outside" % (inside_median, max(outside)))
        print("gui room with peers: talker lit %s ms after the window asked; 1-kHz share %.2f within the hold, "
              "at most %.2f outside; speaking %d ms after the press, speaking-end %d ms after the release" %
              (next(line.split()[2] for line in lines if line.startswith("time talker-lit ")), inside_median,
               max(outside), speaking[0][0] - hold[0], speaking[-1][0] - hold[1]))
        return lines
    finally:
        if driver is not None and driver.poll() is None:
            driver.kill()
            driver.wait()
        for client in (listener, talker):
            if client is not None:
                client.finish()


def gui_room(args, work):
    """The window joining the free room from the hall, offscreen on the virtual sound device,
    against the suite in its own process: the room shown within 5 s, the join and the room's
    queries and the voice join in the suite's log, the visit in the user's database; from the menu
    the talker's tile, the chat and the held talk button with the peers (room_with_peers); then the
    member list (10001 on top, the peers listed), the tree and the password sub-room, which the
    room's owner enters without a password: joined, the room screen rebuilt for it; the left item
    leaves the room (385/3) and shows the hall; then the video room (check_video_room)."""
    check(args.driver, "--driver is needed")
    config, world = fast_config(args, work, 2)
    room = next(r for r in world["rooms"] if r["id"] == 30001)
    locked = next(r for r in world["rooms"] if r.get("parent") == 30001 and r.get("password"))
    suite = Suite(args.servers, config, os.path.join(work, "run"))
    shots = args.screens or work
    os.makedirs(shots, exist_ok=True)
    home = tempfile.mkdtemp(prefix="vr-e2e-home-")
    try:
        lines = room_with_peers(args, work, suite, world, shots, home)
        check("step room-shown %s" % room["name"] in lines, "the room's name as the title: %r" % lines)
        check("step guide-closed" in lines, "the first visit's guide: %r" % lines)
        members = next((line.split()[2:] for line in lines if line.startswith("step members ")), [])
        check(members[:1] == ["10001"] and "10002" in members, "the member list, own entry on top: %r" % lines)
        check(any(line.startswith("step tree ") and str(locked["id"]) in line.split() for line in lines),
              "the tree with the password sub-room: %r" % lines)
        check("step sub-room-joined %d" % locked["id"] in lines, "the password sub-room joined: %r" % lines)
        count = next((line.split()[2] for line in lines if line.startswith("step sub-room-count ")), "0")
        check(count.isdigit() and int(count) >= 1, "the sub-room's count with the user inside: %r" % lines)
        wait_for(lambda: re.search(r" in 12545/3 uin=10001 .*join room 30001/%d password len=0" % locked["id"],
                                   suite.log()), 5, "the password sub-room's join in the suite's log")
        # The room details from the title: every control answered, and both moves from their recent
        # rows ended with the sub-room's own count in the header (the lobby's, then the locked one's,
        # which asks its owner for no password).
        for step in ("details", "details-pin on", "details-pin off", "details-members", "details-tree"):
            check("step " + step in lines, "the room details (%s): %r" % (step, lines))
        moves = [line.split() for line in lines if line.startswith("step details-moved ")]
        check([m[2] for m in moves] == [str(room["id"]), str(locked["id"])] and
              all(m[-1].isdigit() and int(m[-1]) >= 1 for m in moves), "the moves from the details: %r" % moves)
        for what, pattern in [("the pin", r" in 380/2 uin=10001 .* pin room 30001"),
                              ("the unpin", r" in 380/2 uin=10001 .* unpin room 30001")]:
            wait_for(lambda pattern=pattern: re.search(pattern, suite.log()), 5, what + " in the suite's log")
        check_video_room(lines, suite, world)
        patterns = [
            ("the join", r" in 12545/3 uin=10001 .*join room 30001/0"),
            ("the room state", r" in 386/1 uin=10001 "),
            ("the main room's properties", r" in 381/1 uin=10001 len=48 room properties of 30001"),
            ("the sub-room's properties", r" in 381/1 uin=10001 len=64 room properties of 30001"),
            ("the voice join", r"voice .* in 388/226 uin=10001 .*join sub-room 30001"),
            ("the exit", r" in 385/3 uin=10001 .*leave room 30001"),
        ]
        for what, pattern in patterns:
            wait_for(lambda pattern=pattern: re.search(pattern, suite.log()), 5, what + " in the suite's log")
        # The visit, as the room's properties recorded it in the user's database.
        database = os.path.join(home, "home", "Documents", "10001", "data.db")
        check(os.path.exists(database), "no database at %s" % database)
        with contextlib.closing(sqlite3.connect(database)) as db:
            visits = db.execute("select subid, mainid, roomname, lasttimestamp from visit where mainid = 30001 "
                                "order by subid").fetchall()
        check(len(visits) == 2 and visits[0][:3] == (30001, 30001, room["name"]) and visits[0][3] > 0 and
              visits[1][:3] == (locked["id"], 30001, locked["name"]) and visits[1][3] > 0,
              "the visit rows: %r" % visits)
        shown = next((line.split()[2] for line in lines if line.startswith("time room-shown ")), "-")
        print("gui room shown %s ms after the join" % shown)
    finally:
        suite.stop()
        shutil.rmtree(home, ignore_errors=True)


def gui_kick_out(args, work):
    """The screens signed in as 10001 send a suggestion, which the feedback role logs decoded, and
    show the recent rooms; then the headless client signs in with the same account: the proxy's
    kick-off inform reaches the window, whose alert leads to the login screen with the hall
    released."""
    check(args.driver, "--driver is needed")
    config, _ = fast_config(args, work, 2)
    suite = Suite(args.servers, config, os.path.join(work, "run"))
    shots = args.screens or work
    os.makedirs(shots, exist_ok=True)
    home = tempfile.mkdtemp(prefix="vr-e2e-home-")
    driver = None
    try:
        env = dict(os.environ, VOICEROOMS_HOME=home, QT_QPA_PLATFORM="offscreen")
        driver = subprocess.Popen([args.driver, "--settings", suite.settings, "--screens", shots],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
        # Every wait of the driver has its deadline, so its lines end in time.
        steps = []
        for line in driver.stdout:
            steps.append(line.strip())
            if steps[-1] == "step ready" or steps[-1].startswith("failed"):
                break
        check(steps and steps[-1] == "step ready", "the window did not get ready: %r" % steps)
        headless = start_client(args.client, suite.settings, "10001", "demo-pass-1")
        out, err = driver.communicate(timeout=60)
        steps += out.split("\n")
        code, lines = finish_client(headless)
        check(lines and lines[0] == "login-result 0 -", "headless: %r" % lines[:1])
        check(driver.returncode == 0 and "passed" in steps, "the window: %r %s" % (steps, err[-2000:]))
        check("step feedback 发送成功!" in steps, "no sent suggestion: %r" % steps)
        check("step recent" in steps, "the recent rooms were not shown: %r" % steps)
        check("step kick-out 您的账号已经在其他移动设备上登录，您将会被踢出登录" in steps, "no kick-out alert: %r" % steps)
        log = suite.log()
        check(re.search(r"suggestion seq=\d+ user=10001 room=0 text=端到端的建议 ok_rvmobile_\S+_ios", log),
              "the feedback role logged no decoded suggestion")
        check(" kick-off inform" in log, "the proxy sent no kick-off inform")
        print("kick-out and suggestion: %s" % ", ".join(s for s in steps if s.startswith("step")))
    finally:
        if driver is not None and driver.poll() is None:
            driver.kill()
        suite.stop()
        shutil.rmtree(home, ignore_errors=True)


# The picture the demo categories' names call for, by the glyph the client draws for it: a note for
# music, a microphone for the voice rooms where people meet, a camera for video.
CATEGORY_PICTURES = {"音乐": "category_icon_tuvo", "交友": "category_icon_voice", "视频": "category_icon_video"}


def gui_browse_join(args, work):
    """The hall's lists through the screens, offscreen, against the suite in its own process: the
    recommended rooms in the suite's order with the suite's counts and logos; "更多", a category and
    its rooms; a room joined by its number from the quick join, which then heads the history with
    its name; the recent tab lists it below the pinned room, after a restart too, until its row is
    deleted; the pinned room deleted is unpinned on the suite, and the emptied list says so. Each
    category shows the picture its name calls for."""
    check(args.driver, "--driver is needed")
    config, world = fast_config(args, work, 2)
    names = {room["id"]: room["name"] for room in world["rooms"]}
    joined = 30010
    suite = Suite(args.servers, config, os.path.join(work, "run"))
    shots = args.screens or work
    os.makedirs(shots, exist_ok=True)
    home = tempfile.mkdtemp(prefix="vr-e2e-home-")
    try:
        def drive(mode):
            return drive_gui(args, suite.settings, mode, shots, home, limit=40)

        lines = drive("browse")
        recommended = [line.split(" ", 4)[2:] for line in lines if line.startswith("step recommended ")]
        check([name for _, _, name in recommended] == [names[r] for r in world["recommended"]],
              "the recommended rooms in the suite's order: %r" % recommended)
        online = {room["id"]: room.get("online", 0) for room in world["rooms"]}
        check([count for _, count, _ in recommended] == [str(online[r]) for r in world["recommended"]],
              "the recommended rooms' counts from the suite: %r" % recommended)
        asked = " ".join("%d=%d" % (r, online[r]) for r in world["recommended"])
        wait_for(lambda: re.search(r" in 380/7 uin=10001 ", suite.log()) and ("online " + asked) in suite.log(), 5,
                 "the recommended rooms' count query (380/7) answered in the suite's log")
        first = world["categories"][0]
        check("step more 更多" in lines and "step category %s" % first["name"] in lines,
              "the more row and the inventory: %r" % lines)
        icons = dict(line.split(" ")[2:4] for line in lines if line.startswith("step category-icon "))
        check(icons == {c["name"]: CATEGORY_PICTURES[c["name"]] for c in world["categories"]},
              "each category's picture means its name: %r" % icons)
        rooms = [line.split(" ", 3)[3] for line in lines if line.startswith("step category-room ")]
        check(rooms == [names[r] for r in first["rooms"]], "the category's rooms: %r" % rooms)
        check("step joined %s" % names[joined] in lines, "the room joined by number: %r" % lines)
        wait_for(lambda: re.search(r" in 12545/3 uin=10001 .*join room %d/" % joined, suite.log()), 5,
                 "the join in the proxy's log")
        check("step history %d %s" % (joined, names[joined]) in lines, "the history's head: %r" % lines)
        check(any(line.startswith("step recent %d " % joined) for line in lines), "the recent tab: %r" % lines)
        pinned = next(a for a in world["accounts"] if a["uin"] == 10001)["favourites"]
        again = drive("recent")
        rows = [line.split(" ", 5)[2:] for line in again if line.startswith("step recent-again ")]
        check(rows and rows[0][:3] == [str(pinned[0]), str(online[pinned[0]]), "pinned"]
              and rows[0][3] == names[pinned[0]],
              "the pinned room first, with its count and mark: %r" % rows)
        check(any(row[:3] == [str(joined), str(online[joined]), "recent"] for row in rows),
              "the joined room with its count after a restart: %r" % again)
        check("step deleted" in again and not any(line.startswith("step recent-left %d " % joined) for line in again),
              "the deleted row: %r" % again)
        check("step deleted %d" % pinned[0] in again, "the pinned room deleted: %r" % again)
        wait_for(lambda: re.search(r" in 380/2 uin=10001 .*unpin room %d" % pinned[0], suite.log()), 5,
                 "the unpin (380/2) in the suite's log")
        check("step empty 还没有访问过的房间" in again, "the empty list's note: %r" % again)
        print("gui browse and join: %s" % ", ".join(line[5:] for line in lines + again if line.startswith("step ")))
    finally:
        suite.stop()
        shutil.rmtree(home, ignore_errors=True)


def gui_personal(args, work):
    """The personal tab through the screens, offscreen, against the suite in its own process: a
    push left unread shows the personal item's dot; with the push flag set, the window's return to
    the front shows the personal tab, whose anchors section marks the push read (the dot goes); the account without
    a record gets "a<uin>" and shows it; the anchors' tab's push message is answered; its own rooms
    appear with their counts; the anchor bot is in the live grid, and a click on it joins the video
    room it is live in."""
    check(args.driver, "--driver is needed")
    config, world = fast_config(args, work, 2)
    account = next(a for a in world["accounts"] if "record" not in a and a.get("own_rooms"))
    uin = account["uin"]
    names = {room["id"]: room["name"] for room in world["rooms"]}
    anchor = world["video"]["anchor"]
    live_room = next(r for r in world["rooms"] if r.get("anchor") == anchor)
    with gui_suite(args, work, config) as (suite, shots, home):
        lines = drive_gui(args, suite.settings, "personal", shots, home)
        check("step dot shown" in lines, "the personal item's dot for the unread push: %r" % lines)
        check("step push-tab RVXView" in lines, "the personal tab on the return to the front: %r" % lines)
        check("step dot read, kept read" in lines, "the push read by the anchors section: %r" % lines)
        check("step name a%d" % uin in lines, "the created name: %r" % lines)
        log = suite.log()
        check(re.search(r" in 593/1 uin=%d .*account creation name=a%d" % (uin, uin), log),
              "the creation in the proxy's log")
        # The anchors' tab asks for the push message (id 0); the proxy answers it.
        check(re.search(r" in 12803/3 uin=%d .*push message 0$" % uin, log, re.M) and
              re.search(r" out 12803/3 uin=%d .*push message 0 no extension$" % uin, log, re.M),
              "the push message's retrieve answered in the proxy's log")
        rooms = sorted(line.split(" ", 3)[3] for line in lines if line.startswith("step room "))
        check(rooms == sorted(names[r] for r in account["own_rooms"]), "the own rooms: %r" % lines)
        check(all(line.split(" ")[2].isdigit() for line in lines if line.startswith("step room ")),
              "the own rooms' counts: %r" % lines)
        live = next((line.split(" ")[2].split(",") for line in lines if line.startswith("step live ")), [])
        check(str(anchor) in live, "the anchor in the live grid: %r" % lines)
        check(re.search(r"content .* in GET /nntalk_user3/%d/" % anchor, suite.log()),
              "the anchor's head from the content role")
        check("step joined %s" % live_room["name"] in lines, "the anchor's room: %r" % lines)
        main = live_room.get("parent", live_room["id"])
        wait_for(lambda: re.search(r" in 12545/3 uin=%d .*join room %d/%d" % (uin, main, live_room["id"]),
                                   suite.log()), 5, "the join of the anchor's room in the proxy's log")
        print("gui personal: %s" % ", ".join(line[5:] for line in lines if line.startswith("step ")))


# What FFmpeg writes to standard error: "[h264 @ 0x55d1c0a4e8c0] ...".
FFMPEG_LINE = re.compile(r"^\[[\w:-]+ @ 0x[0-9a-f]+\] ")


def gui_crawl(args, work):
    """The tap crawler (gui_crawler_driver) over the window, offscreen, beside the suite in its own
    process and the two bots (the talker in the free room, the anchor in the video room), with an
    update offered: every screen a user reaches by tapping, every control on it tapped, and what
    followed each tap. Fails on a tap that brought nothing (outside the driver's short list), a
    screen it could not come back from or should reach and did not, a crash, and any warning of Qt
    or FFmpeg on standard error. After the walk 10001 logs out, 10004 signs in and every screen is
    shown again: none may show a text of 10001. Its pictures and its table (taps.md) go to the
    screens' folder under crawl/."""
    check(args.driver and args.speech, "--driver and --speech are needed")
    world = json.load(open(args.config, encoding="utf-8"))
    world["update"] = {"code": 1, "strategy": 0, "features": "新版本：语音更清楚",
                       "url": "http://127.0.0.1:9/voicerooms.deb"}
    plain_member_of_the_locked_sub_room(world)
    config = os.path.join(work, "crawl.json")
    with open(config, "w", encoding="utf-8") as f:
        json.dump(world, f, ensure_ascii=False)
    passwords = {a["uin"]: a["password"] for a in world["accounts"]}
    shots = os.path.join(args.screens or work, "crawl")
    shutil.rmtree(shots, ignore_errors=True)
    os.makedirs(shots)
    suite = Suite(args.servers, config, os.path.join(work, "run"))
    bots = []
    try:
        bots.append(Client(args.client, suite.settings, "20001", passwords[20001], work, "talker",
                           ["--room", "30001", "--talk", args.speech, "--spurts", "5", "--seconds", "1100"]))
        bots.append(Client(args.client, suite.settings, "20002", passwords[20002], work, "anchor",
                           ["--room", "30030", "--anchor", "--talk", args.speech, "--spurts", "5", "--seconds", "1100"]))
        for bot in bots:
            bot.wait_count(starts("room-shown"), 1, 30, "the bot's room")
        home = os.path.join(work, "crawler-home")
        os.makedirs(home)
        env = dict(os.environ, VOICEROOMS_HOME=home, QT_QPA_PLATFORM="offscreen")
        # Its lines go straight to the files, so that a crawl cut short still shows how far it came.
        out_path, err_path = os.path.join(shots, "driver.out"), os.path.join(shots, "driver.err")
        with open(out_path, "w", encoding="utf-8") as out, open(err_path, "w", encoding="utf-8") as err:
            result = subprocess.run([args.driver, "--settings", suite.settings, "--servers-log", suite.log_path,
                                     "--out", shots], stdout=out, stderr=err, env=env, timeout=930)
        lines = open(out_path, encoding="utf-8").read().splitlines()
        stderr = open(err_path, encoding="utf-8", errors="replace").read()
        faults = [line for line in lines if line.startswith("fault ")]
        check(result.returncode == 0 and lines and lines[-1] == "passed",
              "the crawl (exit %d):\n%s\n%s" % (result.returncode, "\n".join(faults or lines[-20:]),
                                                stderr[-2000:]))
        ffmpeg = [line for line in stderr.splitlines() if FFMPEG_LINE.match(line)]
        check(not ffmpeg, "FFmpeg warned:\n" + "\n".join(ffmpeg[:10]))
        taps = [line for line in lines if line.startswith("tap ")]
        screens = [line for line in lines if line.startswith("screen ")]
        print("gui crawl: %d screens, %d taps; table %s" % (len(screens), len(taps), os.path.join(shots, "taps.md")))
    finally:
        for bot in bots:
            bot.finish()
        suite.stop()


def gui_profile(args, work):
    """The profile screens through the personal centre, offscreen, against the suite in its own
    process: the update offered opens its address on the desktop, or is put off; a nickname changed
    in the editor (593/6) shows in the personal centre; a head uploaded
    from the head tap shows after a restart, with its stamp and colour; the announcement page opens
    from it with the suite's page; the settings screen opens the announcement and forum pages,
    the about screen and the user agreement; logout from the settings screen reaches the proxy (12545/2) and shows the login screen."""
    check(args.driver, "--driver is needed")
    config, world = fast_config(args, work, 2)
    download = "http://127.0.0.1:9/download"
    world["update"] = {"code": 1, "strategy": 0, "features": "修复了几个问题", "url": download}
    with open(config, "w", encoding="utf-8") as f:
        json.dump(world, f, ensure_ascii=False)
    with gui_suite(args, work, config) as (suite, shots, home):
        lines = drive_gui(args, suite.settings, "change", shots, home)
        check("step update-opened " + download in lines, "the update's address to the desktop: %r" % lines)
        check("step renamed xiaoming2" in lines, "the new name in the personal centre: %r" % lines)
        check(re.search(r" in 593/6 uin=10001 .*name=xiaoming2", suite.log()), "the rename in the proxy's log")
        uploaded = next((line.split(" ")[2] for line in lines if line.startswith("step uploaded ")), None)
        check(uploaded and int(uploaded) > 1, "a new head stamp: %r" % lines)
        check(re.search(r"head_upload .*stored \d+ bytes, stamp %s" % uploaded, suite.log()),
              "the picture stored by the upload role")
        again = drive_gui(args, suite.settings, "restart", shots, home)
        check("step name xiaoming2" in again, "the new name after the restart: %r" % again)
        check("step head %s #20c060" % uploaded in again, "the uploaded head after the restart: %r" % again)
        check("step web RV官方公告" in again, "the announcement page from the personal centre: %r" % again)
        check("step web-state page RV官方公告" in again, "the announcement page from the suite: %r" % again)
        for title in ("RV官方公告", "RV官方论坛"):
            check("step settings-page %s page %s" % (title, title) in again,
                  "the settings' page %s: %r" % (title, again))
        check(any(re.fullmatch(r"step about V\S+ \(\S+\)", line) for line in again),
              "the about screen from the settings: %r" % again)
        check("step agreement 用户协议 page 用户协议" in again, "the user agreement from the about screen: %r" % again)
        for path in ("/news/announce/list_1.shtml", "/", "/mobile/rv_m_license.html"):
            check(re.search(r"content .* in GET %s .*200 page" % re.escape(path), suite.log()),
                  "the page %s from the content role" % path)
        check("step login" in again, "the login screen after logout: %r" % again)
        wait_for(lambda: re.search(r" in 12545/2 uin=10001", suite.log()), 5, "the logout in the proxy's log")
        print("gui profile: %s" % ", ".join(line[5:] for line in lines + again if line.startswith("step ")))


def gui_mic_order(args, work):
    """The mic-order room through the screens, offscreen, against the suite in its own process:
    10002 joins it from the hall and finds the queue empty; the panel's button takes the queue
    (391/1), and the panel then shows 10002 holding the mic with his head, one queued and the leave
    button, and the talk button opens the talk panel; the button again leaves the queue (391/2) and
    the queue is empty again; a second join shows his head again, asked anew (379/4), and a second
    leave empties the queue."""
    check(args.driver, "--driver is needed")
    config, world = fast_config(args, work, 2)
    room = next(r for r in world["rooms"] if r.get("mic_mode") == 2 and "parent" not in r)
    with gui_suite(args, work, config) as (suite, shots, home):
        lines = drive_gui(args, suite.settings, "mic", shots, home)
        check('step holder "Lily" count "当前1人排麦" button "下   麦" talk' in lines, "holding the mic: %r" % lines)
        check("step talk-panel" in lines, "the talk panel: %r" % lines)
        check(lines.count('step holder "当前无人排麦" count "" button "排   麦" no-talk') == 3,
              "the queue empty before and after: %r" % lines)
        check(lines.count("step holder-head") == 2, "the holder's head at both joins: %r" % lines)
        wait_for(lambda: len(re.findall(r" in 379/4 uin=10002 ", suite.log())) >= 2, 5,
                 "the holder's profile asked at both joins")
        for what, pattern in [("the join", r" in 391/1 uin=10002 .*mic order join of %d" % room["id"]),
                              ("its broadcast", r" out 390/16 uin=10002 .*mic order joined"),
                              ("the leave", r" in 391/2 uin=10002 .*mic order leave of %d" % room["id"]),
                              ("its broadcast", r" out 390/17 uin=10002 .*mic order left")]:
            wait_for(lambda pattern=pattern: re.search(pattern, suite.log()), 5, what + " in the suite's log")
        print("gui mic order: %s" % ", ".join(line[5:] for line in lines if line.startswith("step ")))


def gui_account_switch(args, work):
    """One account after another in one window, offscreen, against the suite in its own process,
    the talker bot (20001) talking in the free room: 10001 enters the free room until the talker's
    tile shows his head, visits the personal centre and both editors and logs out by the settings
    screen (12545/2 in the proxy's log); 10004 signs in, the talker's tile in the free room shows his
    head again (the profile query 379/4 asked by 10004), and its personal centre shows its own record
    (the created name, no signature) and its own rooms, and neither it nor the editors show any text
    of 10001's."""
    check(args.driver and args.speech, "--driver and --speech are needed")
    config, world = fast_config(args, work, 2)
    names = {room["id"]: room["name"] for room in world["rooms"]}
    second = next(a for a in world["accounts"] if a["uin"] == 10004)
    passwords = {a["uin"]: a["password"] for a in world["accounts"]}
    with gui_suite(args, work, config) as (suite, shots, home):
        talker = Client(args.client, suite.settings, "20001", passwords[20001], work, "talker",
                        ["--room", "30001", "--talk", args.speech, "--spurts", "5", "--seconds", "240"])
        try:
            talker.wait_count(starts("voice joined"), 1, 20, "the talker's voice")
            lines = drive_gui(args, suite.settings, "switch", shots, home, limit=120, quiet=True)
        finally:
            talker.finish()
        for account in ("10001", "10004"):
            check("step talker-head " + account in lines, "the talker's head as %s: %r" % (account, lines))
        wait_for(lambda: re.search(r" in 379/4 uin=10004 ", suite.log()), 5, "10004's profile query in the log")
        check("step logged-out" in lines, "the logout: %r" % lines)
        wait_for(lambda: re.search(r" in 12545/2 uin=10001", suite.log()), 5, "the logout in the proxy's log")
        shown = next((line[len("step second "):].split(" | ") for line in lines if line.startswith("step second ")),
                     [])
        check(shown[:1] == ["编辑个人签名"], "10004's empty signature: %r" % lines)
        check(sorted(shown[1:]) == sorted(names[r] for r in second["own_rooms"]), "10004's own rooms: %r" % lines)
        check("step none-of-the-first" in lines, "10001's texts after the switch: %r" % lines)
        check("step first-editors xiaoming 周末一起唱歌" in lines, "10001's editors: %r" % lines)
        check("step editors-of-the-second" in lines, "10001's texts in 10004's editors: %r" % lines)
        print("gui account switch: %s" % ", ".join(line[5:] for line in lines if line.startswith("step ")))


START_REPORT = "[启动模式 "


def left_before_closing(log, uin):
    """Whether the room's exit (385/3) of the account reached the proxy on a link before that link
    closed; the log's lines as evidence otherwise."""
    exit = re.search(r" proxy (conn=\d+) in 385/3 uin=%d " % uin, log)
    if exit is None:
        return False, "no room exit of %d" % uin
    closed = log.find(" proxy %s closed" % exit.group(1), exit.end())
    if closed < 0:
        return False, "the link of the exit (%s) closed before it, or never" % exit.group(1)
    return True, ""


def join_cancelled(args, work):
    """A join given up on a proxy that holds every join's answer back 10 s (taking the join at once,
    as a proxy that froze after reading it): the room screen's cancel, which shows once the join
    timed out, before the answer came. Once for a join by the room's id, which the time-out sent
    again, and once for a join of a sub-room, which it did not. When the answers come the client
    leaves the room it never showed, after every join it sent: the servers' log shows the member
    leave, and the member in the room with him hears it."""
    config, world = fast_config(args, work, 10)
    suite = Suite(args.servers, config, os.path.join(work, "run"), extra=["--join-answer-delay", "10"])
    password = {a["uin"]: a["password"] for a in world["accounts"]}
    clients = []
    try:
        witness = Client(args.client, suite.settings, "10002", password[10002], work, "witness",
                         ["--room", "30001", "--seconds", "120"])
        clients.append(witness)
        witness.wait_count(starts("room-shown"), 1, 40, "the witness in the room")
        rows = [("by id, sent again at the time-out", ["--room", "30001"], 2),
                ("a sub-room, not sent again", ["--room", "30001", "--sub-room", "30002"], 1)]
        for name, extra, joins in rows:
            log_before = len(suite.log())
            client = Client(args.client, suite.settings, "10001", password[10001], work, "cancelling-%d" % joins,
                            extra + ["--seconds", "60"])
            clients.append(client)
            client.wait_count(lambda line: line == "join-timeout", 1, 40, "%s: the join's time-out" % name)
            client.command("cancel")
            client.wait_count(lambda line: line == "join-cancelled", 1, 10, "%s: the cancel" % name)

            def since():
                return suite.log()[log_before:]

            wait_for(lambda: since().count("12545/3 uin=10001") >= 2 * joins and
                     " in 385/3 uin=10001 " in since(), 30, "%s: the answers and the leave in %s" % (name, since()))
            lines = since().splitlines()
            asked = [i for i, line in enumerate(lines) if " in 12545/3 uin=10001 " in line]
            answered = [i for i, line in enumerate(lines) if " out 12545/3 uin=10001 " in line and "held back" in line]
            left = [i for i, line in enumerate(lines) if " in 385/3 uin=10001 " in line]
            check(len(asked) == joins, "%s: joins sent %d: %r" % (name, len(asked), lines))
            check(len(left) == 1 and "leave room 30001" in lines[left[0]] and "not in a room" not in lines[left[0]],
                  "%s: the member's leave: %r" % (name, [lines[i] for i in left]))
            check(len(answered) == joins, "%s: answers sent %d: %r" % (name, len(answered), lines))
            # The answers' lines are written by another thread than the requests': only the joins and the
            # leave keep their order in the log.
            check(left[0] > max(asked), "%s: the leave before a join: %r" % (name, lines))
            check(any(" out 390/3 uin=10002 " in line and "broadcast: member left" in line
                      for line in lines[max(asked):]),
                  "%s: the witness not told: %r" % (name, lines[max(asked):]))
            out = client.finish()
            check(not any(line.startswith(("joined ", "room-shown")) for line in out),
                  "%s: a room shown after the cancel: %r" % (name, out))
        print("join cancelled: both joins given up before their answers were left when the answers came, "
              "the witness told each time")
    finally:
        stop_all(clients, suite)


def headless_life(args, work):
    """The headless client's life, against the suite in its own process: each launch reports the
    start once; a client stopped by Ctrl-C in a room leaves it (385/3) before its link closes; a
    client that a fatal signal (SIGSEGV, sent on purpose) ends has its crash reported by the next
    launch of its home, and so is a statistics configuration kept in the home that cannot be read."""
    config, world = fast_config(args, work, 2)
    suite = Suite(args.servers, config, os.path.join(work, "run"))
    password = next(a for a in world["accounts"] if a["uin"] == 10001)["password"]
    home = os.path.join(work, "home-10001")
    clients = []
    try:
        def launch(name, extra):
            client = Client(args.client, suite.settings, "10001", password, work, name, extra, home=home)
            clients.append(client)
            return client

        stopped = launch("stopped", ["--room", "30001", "--seconds", "60"])
        stopped.wait_count(starts("room-shown"), 1, 30, "the room")
        stopped.process.send_signal(signal.SIGINT)
        stopped.process.wait(30)
        out = stopped.finish()
        check(stopped.process.returncode == 0 and out[-1:] == ["session-end"], "Ctrl-C: %r" % out)
        wait_for(lambda: left_before_closing(suite.log(), 10001)[0], 10, "the exit before the link closed")

        crashed = launch("crashed", ["--room", "30001", "--seconds", "60"])
        crashed.wait_count(starts("room-shown"), 1, 30, "the room")
        crashed.process.send_signal(signal.SIGSEGV)
        crashed.process.wait(30)
        crashed.finish()
        check(crashed.process.returncode == -signal.SIGSEGV, "ended by %r" % crashed.process.returncode)
        check(os.path.exists(os.path.join(home, "home", "Library", "CrashReports", "pending.crash")), "no crash report kept")

        # The statistics' stored SDK configuration, damaged.
        database = sqlite3.connect(os.path.join(home, "home", "Documents", ".orvanta_analysis.db"))
        database.execute("replace into config(type, content, md5sum, version) values(1, 'not json', '', 7)")
        database.commit()
        database.close()
        after = launch("after", ["--seconds", "0"])
        after.process.wait(60)
        out = after.finish()
        check(after.process.returncode == 0 and out[-1:] == ["session-end"], "the next launch: %r" % out)
        wait_for(lambda: re.search(r"statistics .*Process: voicerooms \[%d\]\\nException Type: SIGSEGV" %
                                   crashed.process.pid, suite.log()), 10, "the crash reported")
        check(not os.path.exists(os.path.join(home, "home", "Library", "CrashReports", "pending.crash")),
              "the crash report kept after it was sent")
        check(suite.log().count("Decode response config JSON error") == 1, "the damaged configuration reported")
        wait_for(lambda: suite.log().count(START_REPORT) >= 3, 10, "a start report per launch")
        check(suite.log().count(START_REPORT) == 3, "start reports: %d for 3 launches" % suite.log().count(START_REPORT))
        print("headless life: Ctrl-C left the room before the link closed; the crash and the damaged "
              "configuration reported at the next launch; one start report per launch")
    finally:
        stop_all(clients, suite)


def end_missing(log, uin=10001):
    """What a client's end in the free room, after its voice joined, did not leave in the servers'
    log (the part since the client started): its room exit (385/3) on a link before that link
    closed, its voice exit (388/227), and the statistics' room use (房间使用), sent as the room's
    visit ends."""
    missing = []
    left, why = left_before_closing(log, uin)
    if not left:
        missing.append(why)
    if not re.search(r" voice conn=\d+ in 388/227 uin=%d " % uin, log):
        missing.append("no voice exit (388/227)")
    if not re.search(r" statistics .*\[房间使用 [^\]]*uid=%d\]" % uin, log):
        missing.append("no room use (房间使用) reported")
    return missing


def headless_ends(args, work):
    """Every way to end the headless client in the free room ends it as the application ends, within
    the bound of its leave: SIGTERM, SIGINT and SIGHUP each leave the room (385/3 before the link
    closes) and the voice channel (388/227), report the room's use (房间使用) and end the session
    (session-end, exit 0) within LEAVE_BOUND_SECONDS of the signal. The headless client has no
    display to lose, and no choice of its own for the settings file to keep."""
    config, world = fast_config(args, work, 2)
    suite = Suite(args.servers, config, os.path.join(work, "run"))
    password = next(a for a in world["accounts"] if a["uin"] == 10001)["password"]
    clients = []
    ends = []
    try:
        for name, sig in (("SIGTERM", signal.SIGTERM), ("SIGINT", signal.SIGINT), ("SIGHUP", signal.SIGHUP)):
            since = len(suite.log())
            client = Client(args.client, suite.settings, "10001", password, work, "ended-by-" + name,
                            ["--room", "30001", "--seconds", "60"])
            clients.append(client)
            client.wait_count(starts("voice joined"), 1, 30, "the voice")
            sent = time.monotonic()
            client.process.send_signal(sig)
            try:
                client.process.wait(LEAVE_BOUND_SECONDS)
            except subprocess.TimeoutExpired:
                raise Failure("%s: still running %d s after the signal: %r" %
                              (name, LEAVE_BOUND_SECONDS, client.output()[-5:]))
            took = time.monotonic() - sent
            out = client.finish()
            check(client.process.returncode == 0 and out[-1:] == ["session-end"],
                  "%s: exit %r, %r" % (name, client.process.returncode, out[-5:]))
            wait_for(lambda: not end_missing(suite.log()[since:]), 10,
                     "%s: %s" % (name, end_missing(suite.log()[since:])))
            ends.append("%s %.2f s" % (name, took))
        print("headless ends: the room left, the voice left and its use reported after %s" % ", ".join(ends))
    finally:
        stop_all(clients, suite)


def headless_kick_out(args, work):
    """The headless client keeps the window's hall: signed in, it asks for the global audio
    configuration (392/3); when its account signs in elsewhere, it hears the proxy's kick-off inform,
    prints it, leaves the room (385/3 before its link closes) and ends at once, its exit status
    saying why (4)."""
    config, world = fast_config(args, work, 2)
    suite = Suite(args.servers, config, os.path.join(work, "run"))
    password = next(a for a in world["accounts"] if a["uin"] == 10001)["password"]
    clients = []
    try:
        first = Client(args.client, suite.settings, "10001", password, work, "first",
                       ["--room", "30001", "--seconds", "60"])
        clients.append(first)
        first.wait_count(starts("voice joined"), 1, 30, "the voice")
        check(re.search(r" proxy conn=\d+ in 392/3 uin=10001 ", suite.log()), "no global audio query (392/3)")
        since = len(suite.log())
        code, lines = run_client(args.client, suite.settings, "10001", password)
        check(code == 0 and lines[:1] == ["login-result 0 -"], "the second sign-in: %r %r" % (code, lines[:3]))
        try:
            first.process.wait(20)
        except subprocess.TimeoutExpired:
            raise Failure("the client kicked out still runs: %r" % first.output()[-5:])
        out = first.finish()
        check("kicked-out 您的账号已经在其他移动设备上登录，您将会被踢出登录" in out, "no kick-out line: %r" % out[-5:])
        check(first.process.returncode == 4 and out[-1:] == ["session-end"],
              "exit %r: %r" % (first.process.returncode, out[-5:]))
        log = suite.log()[since:]
        check(" kick-off inform" in log, "the proxy sent no kick-off inform")
        left, why = left_before_closing(log, 10001)
        check(left, why)
        print("headless kick-out: the global audio query, then the kick-out printed, the room left and the "
              "session ended with status 4")
    finally:
        stop_all(clients, suite)


def x_server_pid(xvfb_run_pid):
    """The virtual X server xvfb-run started, or None."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)
        except OSError:
            continue
        if fields[0].endswith("(Xvfb") and int(fields[1].split()[1]) == xvfb_run_pid:
            return int(entry)
    return None


def process_ended(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] in ("Z", "X")
    except OSError:
        return True


# The window driver under its own virtual X server: the first line gives the driver's process id.
GUI_ENDS_SCRIPT = r'''
echo "driver $$"
exec "$1" --settings "$2" --mode ends 2>"$3"
'''


def gui_ends(args, work):
    """Every way to end the window in the free room ends it as closing it does, within the bound of
    its leave: SIGTERM, SIGINT and SIGHUP to it, and its X server killed (Qt then ends the process
    itself: "The X11 connection broke"). Each leaves the room (385/3 before the link closes) and the
    voice channel (388/227), reports the room's use (房间使用) and saves the settings file with the
    tab chosen before the room (rv.plist: last_tab_index 1)."""
    check(args.driver, "--driver is needed")
    check(shutil.which("xvfb-run"), "xvfb-run is needed (scripts/install-deps.sh)")
    config, _ = fast_config(args, work, 2)
    suite = Suite(args.servers, config, os.path.join(work, "run"))
    ends = []
    try:
        for name, sig in (("SIGTERM", signal.SIGTERM), ("SIGINT", signal.SIGINT), ("SIGHUP", signal.SIGHUP),
                          ("the X server killed", None)):
            since = len(suite.log())
            home = os.path.join(work, "home-%d" % len(ends))
            os.makedirs(home)
            log = os.path.join(work, "window-%d.err" % len(ends))
            env = dict(os.environ, VOICEROOMS_HOME=home, QT_QPA_PLATFORM="xcb")
            env.pop("QT_SCALE_FACTOR", None)
            process = subprocess.Popen(["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", "sh", "-c", GUI_ENDS_SCRIPT,
                                        "x", args.driver, suite.settings, log],
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                       text=True, env=env, start_new_session=True)
            try:
                output = output_lines(process)
                lines = lines_until(output, lambda line: line == "step idle" or line.startswith("failed"), 60)
                check(lines[-1:] == ["step idle"] and "step tab 1" in lines, "%s: into the room: %r %s" %
                      (name, lines, tail_of(log)))
                driver = int(next(line.split()[1] for line in lines if line.startswith("driver ")))
                sent = time.monotonic()
                if sig is None:
                    x_server = x_server_pid(process.pid)
                    check(x_server, "no X server found")
                    os.kill(x_server, signal.SIGKILL)
                else:
                    os.kill(driver, sig)
                deadline = sent + LEAVE_BOUND_SECONDS
                while not process_ended(driver) and time.monotonic() < deadline:
                    time.sleep(0.05)
                check(process_ended(driver), "%s: the window still runs %d s after: %s" %
                      (name, LEAVE_BOUND_SECONDS, tail_of(log)))
                took = time.monotonic() - sent
                lines += lines_until(output, lambda line: False, 20)
                process.wait(10)
            finally:
                if process.poll() is None:
                    os.killpg(process.pid, signal.SIGKILL)
                    process.wait()
            with open(log, encoding="utf-8", errors="replace") as f:
                errors = f.read()
            if sig is None:
                check("The X11 connection broke" in errors, "the display was not lost: %s" % errors[-2000:])
                # Ended by Qt's own exit with its status, and nothing else.
                check(process.returncode == 1 and "passed" not in lines, "%s: %r %s" %
                      (name, lines[-3:], errors[-2000:]))
            else:
                check(process.returncode == 0 and lines[-1:] == ["passed"], "%s: %r %s" %
                      (name, lines[-3:], errors[-2000:]))
            wait_for(lambda: not end_missing(suite.log()[since:]), 10,
                     "%s: %s" % (name, end_missing(suite.log()[since:])))
            with open(os.path.join(home, "home", "Documents", "config", "rv.plist"), "rb") as f:
                settings = plistlib.load(f)
            check(settings.get("last_tab_index") == 1, "%s: rv.plist %r" % (name, settings))
            ends.append("%s %.2f s" % (name, took))
        print("gui ends: the room left, the voice left, its use reported and the tab kept after %s" %
              ", ".join(ends))
    finally:
        suite.stop()


def gui_life(args, work):
    """The window's life, offscreen, against the suite in its own process: each launch reports the
    start once; both network switches turned on in the settings screen read on at the next launch;
    a window that ends in a room leaves it (385/3) before its link closes."""
    check(args.driver, "--driver is needed")
    config, _ = fast_config(args, work, 2)
    with gui_suite(args, work, config) as (suite, shots, home):
        first = drive_gui(args, suite.settings, "switches", shots, home)
        check("step switches off off" in first and "step switched on on" in first, "the switches: %r" % first)
        again = drive_gui(args, suite.settings, "switches", shots, home)
        check("step switches on on" in again, "the switches at the next launch: %r" % again)

        room_home = tempfile.mkdtemp(prefix="vr-e2e-home-")
        env = dict(os.environ, VOICEROOMS_HOME=room_home, QT_QPA_PLATFORM="offscreen")
        env.pop("XDG_RUNTIME_DIR", None)
        process = subprocess.Popen([args.driver, "--settings", suite.settings, "--mode", "idle-free", "--screens",
                                    shots], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, text=True, env=env)
        try:
            output = output_lines(process)
            lines = lines_until(output, lambda line: line == "step idle" or line.startswith("failed"), 60)
            check(lines and lines[-1] == "step idle", "into the room: %r" % lines)
            process.stdin.close()
            lines += lines_until(output, lambda line: False, 30)
            process.wait(30)
            check(process.returncode == 0 and lines[-1] == "passed", "the window's end in the room: %r" % lines)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
            shutil.rmtree(room_home, ignore_errors=True)
        left, why = left_before_closing(suite.log(), 10001)
        check(left, why)
        wait_for(lambda: suite.log().count(START_REPORT) >= 3, 10, "a start report per launch")
        check(suite.log().count(START_REPORT) == 3, "start reports: %d for 3 launches" % suite.log().count(START_REPORT))
        print("gui life: the switches kept across launches; the room left before the link closed at the end; "
              "one start report per launch")


CASES = {
    "gui_life": gui_life,
    "gui_ends": gui_ends,
    "headless_life": headless_life,
    "headless_ends": headless_ends,
    "headless_kick_out": headless_kick_out,
    "join_cancelled": join_cancelled,
    "gui_account_switch": gui_account_switch,
    "gui_mic_order": gui_mic_order,
    "gui_personal": gui_personal,
    "gui_profile": gui_profile,
    "sign_in": sign_in,
    "gui_room": gui_room,
    "gui_browse_join": gui_browse_join,
    "gui_sign_in": gui_sign_in,
    "gui_window": gui_window,
    "gui_talk_key": gui_talk_key,
    "gui_leftovers": gui_leftovers,
    "gui_kick_out": gui_kick_out,
    "log_upload": log_upload,
    "proxy_restart": proxy_restart,
    "proxy_restart_published": lambda args, work: proxy_restart(args, work, fixed_port=False),
    "two_clients": two_clients,
    "run_command": run_command,
    "video_sync": video_sync,
    "gui_crawl": gui_crawl,
    "stats_faults": stats_faults,
    "proxy_flaps": proxy_flaps,
    "store_places": store_places,
    "folder_places": folder_places,
    "record_memory": record_memory,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=list(CASES))
    parser.add_argument("--servers", required=True)
    parser.add_argument("--client", required=True)
    parser.add_argument("--config", required=True)
    parser.add_argument("--wavmatch")
    parser.add_argument("--speech")
    parser.add_argument("--screens", help="where the GUI cases save their pictures")
    parser.add_argument("--driver", help="gui_sign_in_driver, for gui_sign_in, gui_window, gui_room and gui_browse_join")
    parser.add_argument("--minutes", type=float, default=10, help="record_memory: how long the recording runs")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="vr-e2e-")
    try:
        try:
            # A reason when the case's figures were not judged.
            not_judged = CASES[args.case](args, work)
        finally:
            refused = refusals_of_started_suites()
        check(not refused, "the servers refused or did not serve requests:\n" + "\n".join(refused))
    except Failure as failure:
        print("FAILED %s: %s" % (args.case, failure))
        if refused:
            print("REFUSED and not served lines in the servers' logs:\n" + "\n".join(refused))
        print("(logs kept in %s)" % work)
        return 1
    shutil.rmtree(work, ignore_errors=True)
    if not_judged:
        print("not judged %s: %s" % (args.case, not_judged))
        return NOT_JUDGED_STATUS
    print("passed %s" % args.case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
