#!/usr/bin/env python3
"""Exit 0 when a WAV recording holds a tone of the given frequency for at least 200 ms.

Usage: tone_in_wav.py FILE [HZ]. Prints the onset in milliseconds. Reads 16-bit PCM, any rate,
mono or stereo (the left channel is used)."""
import array
import math
import sys
import wave


def goertzel_power(samples, rate, hz):
    k = 2.0 * math.cos(2.0 * math.pi * hz / rate)
    s1 = s2 = 0.0
    for x in samples:
        s0 = x + k * s1 - s2
        s2, s1 = s1, s0
    return s1 * s1 + s2 * s2 - k * s1 * s2


def main():
    path = sys.argv[1]
    hz = float(sys.argv[2]) if len(sys.argv) > 2 else 1000.0
    with wave.open(path, "rb") as f:
        rate, channels, width = f.getframerate(), f.getnchannels(), f.getsampwidth()
        if width != 2:
            print("not 16-bit")
            return 2
        data = array.array("h", f.readframes(f.getnframes()))
    if sys.byteorder == "big":
        data.byteswap()
    left = data[::channels]
    window = rate // 50
    run = 0
    for start in range(0, len(left) - window, window):
        chunk = left[start:start + window]
        energy = sum(x * x for x in chunk)
        if energy / window < 100 * 100:
            run = 0
            continue
        # A pure tone puts about N/2 of the window's energy in its Goertzel bin (times N).
        ratio = goertzel_power(chunk, rate, hz) / (energy * window / 2.0)
        run = run + 1 if ratio > 0.5 else 0
        if run == 10:
            print("onset %d ms" % ((start - 9 * window) * 1000 // rate))
            return 0
    print("no tone")
    return 1


if __name__ == "__main__":
    sys.exit(main())
