#!/usr/bin/env python3
"""voicelab --realtime with two engines: the latency it prints agrees, within 5 ms, with a
cross-correlation of its input and output files computed here on its own (plain Python, no
voicelab code), which shows that the output file starts where the input does."""
import argparse
import array
import re
import subprocess
import sys
import wave
from pathlib import Path

TOLERANCE_MS = 5.0
RATE = 2000  # both files are brought to this rate before the search
MAX_LAG_MS = 1000
WINDOW_START_S = 2.0
WINDOW_S = 1.5


def read_wav(path):
    with wave.open(str(path), "rb") as f:
        if f.getsampwidth() != 2:
            raise SystemExit(f"{path}: not 16-bit PCM")
        samples = array.array("h", f.readframes(f.getnframes()))
        if sys.byteorder == "big":
            samples.byteswap()
        return f.getframerate(), f.getnchannels(), samples


def to_match_rate(path):
    """Mono at RATE: the channels averaged, then each block of rate / RATE samples averaged."""
    rate, channels, samples = read_wav(path)
    if rate % RATE != 0:
        raise SystemExit(f"{path}: rate {rate} is not a multiple of {RATE}")
    block = rate // RATE
    frames = len(samples) // channels
    mono = [sum(samples[i * channels:(i + 1) * channels]) / channels for i in range(frames)]
    return [sum(mono[i:i + block]) / block for i in range(0, frames - block + 1, block)]


def best_lag(looped_input, output):
    """The lag (in samples at RATE) at which a window of the output follows the looped input best,
    and the normalised correlation there."""
    start = int(WINDOW_START_S * RATE)
    window = output[start:start + int(WINDOW_S * RATE)]
    if len(window) < int(WINDOW_S * RATE):
        raise SystemExit("the output is too short for the window")
    n = len(looped_input)
    window_energy = sum(v * v for v in window)
    best = (0, -2.0)
    for lag in range(0, MAX_LAG_MS * RATE // 1000 + 1):
        ref = [looped_input[(start - lag + k) % n] for k in range(len(window))]
        ref_energy = sum(v * v for v in ref)
        if ref_energy == 0 or window_energy == 0:
            continue
        corr = sum(a * b for a, b in zip(ref, window)) / (ref_energy * window_energy) ** 0.5
        if corr > best[1]:
            best = (lag, corr)
    return best


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--voicelab", required=True)
    parser.add_argument("--input", required=True)
    parser.add_argument("--workdir", required=True)
    args = parser.parse_args()
    output = Path(args.workdir) / "voicelab-realtime-latency.wav"
    run = subprocess.run(
        [args.voicelab, "--realtime", "--input", args.input, "--output", str(output), "--seconds", "5",
         "--delay", "60", "--jitter", "0", "--loss", "0"],
        capture_output=True, text=True, timeout=60)
    print(run.stdout)
    if run.returncode != 0:
        print(run.stderr, file=sys.stderr)
        return 1
    printed = re.search(r"^latency: ([0-9.]+) ms", run.stdout, re.MULTILINE)
    if printed is None:
        print("FAIL: voicelab printed no latency", file=sys.stderr)
        return 1
    reported = float(printed.group(1))
    lag, corr = best_lag(to_match_rate(args.input), to_match_rate(output))
    measured = 1000.0 * lag / RATE
    print(f"voicelab: {reported:.1f} ms; cross-correlation of the files: {measured:.1f} ms "
          f"(correlation {corr:.2f})")
    if corr < 0.5:
        print("FAIL: the output does not follow the input", file=sys.stderr)
        return 1
    if abs(reported - measured) > TOLERANCE_MS:
        print(f"FAIL: they differ by more than {TOLERANCE_MS} ms", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
