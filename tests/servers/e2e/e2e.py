#!/usr/bin/env python3
"""End-to-end checks of the headless client against the local servers, each in its own process.

    e2e.py sign_in|proxy_restart --servers vr-servers --client voicerooms --config demo.json

Every client runs under a fresh VOICEROOMS_HOME; the suite runs in a fresh run folder. Only
127.0.0.1 is used.
"""
import argparse
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


class Suite:
    """One vr-servers process."""

    def __init__(self, binary, config, run_dir, roles=None, name="suite"):
        self.log_path = os.path.join(run_dir, name + ".log")
        args = [binary, "--config", config, "--run-dir", run_dir, "--log", self.log_path]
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

    def stop(self, sig=signal.SIGTERM):
        if self.process.poll() is None:
            self.process.send_signal(sig)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def start_client(binary, settings, account, password, picture=None, seconds=0):
    home = tempfile.mkdtemp(prefix="vr-e2e-home-")
    args = [binary, "--headless", "--settings", settings, "--account", account, "--password", password,
            "--seconds", str(seconds)]
    if picture is not None:
        args += ["--picture-code", picture]
    env = dict(os.environ, VOICEROOMS_HOME=home)
    process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=env)
    process.home = home
    return process


def finish_client(process, limit=50):
    try:
        out, _ = process.communicate(timeout=limit)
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


def fast_config(args, work, hellotime, fixed_proxy_port=False):
    """demo.json with a short heartbeat interval, so that a test sees several."""
    with open(args.config, encoding="utf-8") as f:
        world = json.load(f)
    world["hellotime"] = hellotime
    if fixed_proxy_port:
        world["ports"]["proxy"] = port_below_ephemeral_range()
    path = os.path.join(work, "world.json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(world, f, ensure_ascii=False)
    return path, world


def sign_in(args, work):
    config, world = fast_config(args, work, 2)
    suite = Suite(args.servers, config, os.path.join(work, "run"))
    try:
        check(suite.ready_seconds < 2.0, "suite ready after %.2f s" % suite.ready_seconds)
        accounts = {a["uin"]: a for a in world["accounts"]}

        # Two accounts, each in its own process and home; the first stays for three heartbeats.
        first = start_client(args.client, suite.settings, "10001", accounts[10001]["password"], seconds=5)
        rc, out = finish_client(first)
        check(rc == 0 and out[0] == "login-result 0 -", "10001: %r" % out)
        check("lists-done" in out, "10001 lists incomplete: %r" % out)
        check(list_lines(out) == expected_lists(world, 10001), "10001 lists: %r" % out)
        rc, out = run_client(args.client, suite.settings, "10002", accounts[10002]["password"])
        check(rc == 0 and out[0] == "login-result 0 -", "10002: %r" % out)
        check(list_lines(out) == expected_lists(world, 10002), "10002 lists: %r" % out)

        # A wrong password: the library's own failure text, and no proxy login.
        rc, out = run_client(args.client, suite.settings, "10002", "not-the-password")
        check(rc == 1 and re.fullmatch(r"login-result [1-9]\d* 帐号或密码错误，请重新输入。", out[0]) is not None,
              "wrong password: %r" % out)

        # The picture-code account: asked once, then signed in after the code; without one it stops.
        rc, out = run_client(args.client, suite.settings, "10003", accounts[10003]["password"],
                             picture=accounts[10003]["picture_code"])
        check(rc == 0 and out[:3] == ["picture-needed 4", "picture-sent 0", "login-result 0 -"],
              "picture code: %r" % out)
        rc, out = run_client(args.client, suite.settings, "10003", accounts[10003]["password"])
        check(rc == 3 and out[0] == "picture-needed 4", "picture without a code: %r" % out)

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


def proxy_restart(args, work):
    config, world = fast_config(args, work, 1, fixed_proxy_port=True)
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=["sign_in", "proxy_restart"])
    parser.add_argument("--servers", required=True)
    parser.add_argument("--client", required=True)
    parser.add_argument("--config", required=True)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="vr-e2e-")
    try:
        {"sign_in": sign_in, "proxy_restart": proxy_restart}[args.case](args, work)
    except Failure as failure:
        print("FAILED %s: %s" % (args.case, failure))
        print("(logs kept in %s)" % work)
        return 1
    shutil.rmtree(work, ignore_errors=True)
    print("passed %s" % args.case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
