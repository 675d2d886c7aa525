#!/usr/bin/env python3
"""What the window costs in CPU beside the headless client, in the same room and the same minute.

    window_cpu.py --servers vr-servers --client voicerooms --driver gui_sign_in_driver
                  --config demo.json [--windows 5] [--seconds 12] [--rooms video,free]

For each room (the video room 30030, whose anchor's clip the video server plays, and the free
room 30001 with nobody talking) the suite runs in its own process and two clients join the room
at once: the window (gui_sign_in_driver --mode idle-video|idle-free, offscreen, account 10001),
which once in the room runs nothing but its own events, and the headless client (voicerooms
--headless, account 10002, recording on its virtual device as the window plays on one). Once both
are in (the window's "step idle", the headless client's voice joined and, in the video room, its
first picture) and 3 s have settled, the CPU time each process used is read at the start and the
end of each of --windows windows of --seconds seconds: the run time of each of its threads, in
nanoseconds (/proc/<pid>/task/<tid>/schedstat), since the process-wide counters move in clock
ticks (10 ms), coarser than all an idle client uses in a minute. A thread that ends within a window
takes its share with it: such a window is marked. Prints per window and the medians, each as a
share of one core, and the window's median over the headless client's. A measure, not a check:
the exit status says only whether both clients got into the room.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import e2e

SETTLE_SECONDS = 3
ROOMS = {"video": ("idle-video", 30030), "free": ("idle-free", 30001)}


def thread_seconds(pid):
    """The CPU seconds each of the process's threads has run so far, by thread id."""
    seconds = {}
    tasks = "/proc/%d/task" % pid
    for tid in os.listdir(tasks):
        try:
            with open(os.path.join(tasks, tid, "schedstat")) as f:
                seconds[tid] = int(f.read().split()[0]) / 1e9
        except (OSError, IndexError, ValueError):
            pass  # the thread ended while the list was read
    return seconds


def used(before, after):
    """CPU seconds the process's threads used between two readings, and whether one ended."""
    return sum(after[tid] - before.get(tid, 0) for tid in after), any(tid not in after for tid in before)


def measure(args, work, room_name):
    mode, room = ROOMS[room_name]
    config, world = e2e.fast_config(args, work, 10)
    passwords = {a["uin"]: a["password"] for a in world["accounts"]}
    suite = e2e.Suite(args.servers, config, os.path.join(work, "run"))
    home = tempfile.mkdtemp(prefix="vr-cpu-home-")
    driver = headless = None
    try:
        env = dict(os.environ, VOICEROOMS_HOME=home, QT_QPA_PLATFORM="offscreen")
        env.pop("XDG_RUNTIME_DIR", None)
        driver_err = open(os.path.join(work, "window.err"), "w", encoding="utf-8")
        driver = subprocess.Popen([args.driver, "--settings", suite.settings, "--mode", mode],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=driver_err, text=True,
                                  encoding="utf-8", env=env)
        headless = e2e.Client(args.client, suite.settings, "10002", passwords[10002], work, "headless",
                              ["--room", str(room), "--record", os.path.join(work, "headless.wav"),
                               "--seconds", str(int(args.windows * args.seconds) + 120)])
        output = e2e.output_lines(driver)
        lines = e2e.lines_until(output, lambda line: line == "step idle" or line.startswith("failed"), 90)
        e2e.check(lines[-1] == "step idle", "the window did not get into room %d: %r" % (room, lines))
        headless.wait_count(e2e.starts("voice joined"), 1, 30, "the headless client's voice")
        if room_name == "video":
            headless.wait_count(e2e.starts("video picture "), 1, 30, "the headless client's first picture")
        time.sleep(SETTLE_SECONDS)
        shares = []
        for _ in range(args.windows):
            before = (thread_seconds(driver.pid), thread_seconds(headless.process.pid), time.monotonic())
            time.sleep(args.seconds)
            after = (thread_seconds(driver.pid), thread_seconds(headless.process.pid), time.monotonic())
            wall = after[2] - before[2]
            (window_used, window_lost), (alone_used, alone_lost) = (used(before[0], after[0]),
                                                                    used(before[1], after[1]))
            shares.append((window_used / wall * 100, alone_used / wall * 100))
            lost = " (a thread ended within it: its share is missing)" if window_lost or alone_lost else ""
            print("%s room window: window %.3f %%, headless %.3f %%%s" %
                  (room_name, shares[-1][0], shares[-1][1], lost), flush=True)
        window = statistics.median(share[0] for share in shares)
        alone = statistics.median(share[1] for share in shares)
        print("%s room: window %.3f %% of a core, headless client %.3f %% (medians of %d x %d s), ratio %.2f" %
              (room_name, window, alone, args.windows, args.seconds, window / alone if alone > 0 else float("inf")),
              flush=True)
        return window, alone
    finally:
        if driver is not None:
            if driver.poll() is None:
                driver.stdin.close()
                try:
                    driver.wait(20)
                except subprocess.TimeoutExpired:
                    driver.kill()
                    driver.wait()
        if headless is not None:
            headless.finish()
        suite.stop()
        shutil.rmtree(home, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--servers", required=True)
    parser.add_argument("--client", required=True)
    parser.add_argument("--driver", required=True)
    parser.add_argument("--config", required=True)
    parser.add_argument("--windows", type=int, default=5)
    parser.add_argument("--seconds", type=float, default=12)
    parser.add_argument("--rooms", default="video,free")
    args = parser.parse_args()
    # fast_config reads these of the e2e runs' arguments.
    args.screens = None
    args.speech = None
    args.wavmatch = None
    try:
        for room_name in args.rooms.split(","):
            work = tempfile.mkdtemp(prefix="vr-cpu-")
            try:
                measure(args, work, room_name)
            finally:
                shutil.rmtree(work, ignore_errors=True)
    except e2e.Failure as failure:
        print("failed: %s" % failure)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
