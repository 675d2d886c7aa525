#!/usr/bin/python3
"""Writes the known-answer outputs of the engine's rate converters.

Each converter is modelled here from its published coefficients in float32 arithmetic (the
allpass and biquad types through scipy.signal.lfilter on float32 arrays, the 44.1-kHz family with
float32 states and double coefficients as documented in Family441Converter.h), run over a fixed
integer test signal in several consecutive calls, and written as raw little-endian int16 outputs,
one file per converter. The C++ tests rebuild the same input and compare within 1 LSB.

Run once with Debian's numpy and scipy:  /usr/bin/python3 make_golden.py
"""

import os

import numpy as np
from scipy import signal

F32 = np.float32
HERE = os.path.dirname(os.path.abspath(__file__))


def test_signal(count):
    """A triangle of +-20000 every 100 samples, LCG noise of +-6000, full-scale square bursts."""
    state = 20240601
    out = np.empty(count, dtype=np.int16)
    for n in range(count):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        noise = ((state >> 16) % 12001) - 6000
        phase = n % 100
        tri = phase * 800 - 20000 if phase < 50 else (100 - phase) * 800 - 20000
        value = tri + noise
        if (n // 50) % 10 == 9:
            value = 32767 if n % 4 < 2 else -32768
        out[n] = max(-32768, min(32767, value))
    return out


def saturate(values):
    return np.clip(np.asarray(values, dtype=F32), F32(-32768), F32(32767)).astype(np.int16)


def f32(value):
    return float(F32(value))


# ---- ratio 2: half-band allpass pair --------------------------------------------------------------

def allpass(k, x):
    return signal.lfilter(np.array([k, 1], dtype=F32), np.array([1, k], dtype=F32), x)


def branch_a(x):
    return allpass(F32(0.6653), allpass(F32(0.1248), x))


def branch_b(x):
    return allpass(F32(0.8924), allpass(F32(0.3942), x))


def up2(x):
    x = x.astype(F32)
    out = np.empty(2 * len(x), dtype=F32)
    out[0::2] = branch_a(x)
    out[1::2] = branch_b(x)
    return saturate(out)


def down2(x):
    x = x.astype(F32)
    odd_delayed = np.concatenate(([F32(0)], x[1::2][:-1])).astype(F32)
    mixed = F32(0.5) * (branch_a(x[0::2]) + branch_b(odd_delayed))
    return saturate(mixed)


# ---- ratio 3: biquad ------------------------------------------------------------------------------

DENOMINATOR = np.array([1, -0.7194, 0.3859], dtype=F32)


def down3(x):
    y = signal.lfilter(np.array([0.1538, 0.2865, 0.1538], dtype=F32), DENOMINATOR, x.astype(F32))
    return saturate(y[0::3])


def up3(x):
    stuffed = np.zeros(3 * len(x), dtype=F32)
    stuffed[0::3] = x
    return saturate(signal.lfilter(np.array([0.4613, 0.8594, 0.4613], dtype=F32), DENOMINATOR, stuffed))


# ---- 44.1-kHz family ------------------------------------------------------------------------------

SET_A = [(-0.985948882232349, -1.788478896346632, 0.804425926427147),
         (-1.810370495392624, -1.838241359819506, 0.875821877662251),
         (-1.893088863773444, -1.883980136736367, 0.941271093957679),
         (-1.913413849283077, -1.909159250961991, 0.976767910826348),
         (-1.919257503219984, -1.922402607890576, 0.994024307612668)]
SET_B = [(-1.068915153597405, -1.796267627630315, 0.810866906620043),
         (-1.830441640334926, -1.846017145371561, 0.879413467523868),
         (-1.905181758240285, -1.891659616954614, 0.942278978145113),
         (-1.923787594866918, -1.916197496106963, 0.976008008983729),
         (-1.931671026329562, -1.932534272238306, 0.997711586093531)]

FIR48_HALF = [[0.0754, -0.1776, 0.667, 0.5855, -0.1891], [0.053, -0.1542, 0.7396, 0.4976, -0.1894],
              [0.0257, -0.1184, 0.8007, 0.406, -0.1797], [-0.0054, -0.0705, 0.8485, 0.3138, -0.1614],
              [-0.0388, -0.011, 0.8812, 0.2235, -0.1362], [-0.073, 0.059, 0.8979, 0.1378, -0.1061]]
FIR48 = [[F32(h) for h in row] for row in FIR48_HALF] + \
        [[F32(h) for h in reversed(row)] for row in reversed(FIR48_HALF)]
FIR11K = [[F32(h) for h in row] for row in
          [[-0.2011, 0.7807, 0.4647], [-0.1039, 0.974, 0.1358], [0.1358, 0.974, -0.1039], [0.4647, 0.7807, -0.2011]]]
FIR22K = [[F32(h) for h in row] for row in
          [[0.0269, -0.026, -0.0443, 0.7847, 0.3701, -0.1445, 0.0548],
           [0.0548, -0.1445, 0.3701, 0.7847, -0.0443, -0.026, 0.0269]]]


class IirSet:
    """Five sections (1 + b1 z^-1 + z^-2) / (1 + a1 z^-1 + a2 z^-2), transposed direct form II,
    double coefficients and arithmetic, float32 states and section outputs."""

    def __init__(self, sections):
        self.sections = sections
        self.state = [[0.0, 0.0] for _ in sections]

    def run(self, x):
        v = x
        for (b1, a1, a2), z in zip(self.sections, self.state):
            y = v + z[0]
            z[0] = f32(b1 * v - a1 * y + z[1])
            z[1] = f32(v - a2 * y)
            v = f32(y)
        return v


def sos_matrix(sections):
    return np.array([[1.0, b1, 1.0, 1.0, a1, a2] for b1, a1, a2 in sections])


class BlockUp:
    """x11 in blocks of 40 inputs; each block stream is the carried sample and 440 raised samples."""

    def __init__(self, sections, keep, gain):
        self.iir = IirSet(sections)
        self.keep = keep
        self.gain = F32(gain)
        self.carry = 0.0

    def convert(self, x, out_count):
        stream = []
        for b in range(len(x) // 40):
            block = [self.carry]
            for n in range(40):
                for z in range(11):
                    block.append(self.iir.run(float(x[b * 40 + n]) if z == 0 else 0.0))
            self.carry = block[-1]
            stream.extend(block)
        picked = [F32(stream[i]) * self.gain for i in range(0, len(stream), self.keep)][:out_count]
        return saturate(picked + [0.0] * (out_count - len(picked)))


class RunDown:
    """x2 or x4, runs of 441 raised samples keeping 440, every 11th sample."""

    def __init__(self, factor, gain):
        self.iir = IirSet(SET_A)
        self.factor = factor
        self.gain = F32(gain)

    def convert(self, x, out_count):
        raised = [self.iir.run(float(x[g // self.factor]) if g % self.factor == 0 else 0.0)
                  for g in range(len(x) * self.factor)]
        runs = len(raised) // 441
        kept = [raised[r * 441 + p] for r in range(runs) for p in range(440)]
        picked = [F32(kept[i]) * self.gain for i in range(0, len(kept), 11)][:out_count]
        return saturate(picked + [0.0] * (out_count - len(picked)))


class Fir:
    """Polyphase FIR: output P n + k = sum_j h_k[j] x[n - j]; float32 products summed in double."""

    def __init__(self, table):
        self.table = table
        self.history = [F32(0)] * (len(table[0]) - 1)  # x[-1], x[-2], ...

    def raise_all(self, x):
        xs = list(reversed(self.history)) + [F32(v) for v in x]
        offset = len(self.history)
        out = []
        for n in range(len(x)):
            for phase in self.table:
                total = 0.0
                for j, h in enumerate(phase):
                    total += float(h * xs[offset + n - j])
                out.append(f32(total))
        self.history = list(reversed(xs[-len(self.history):])) if self.history else []
        return out


class Up48:
    """44100 -> 48000: x12 FIR, runs of 441 keeping 440, every 11th sample."""

    def __init__(self):
        self.fir = Fir(FIR48)

    def convert(self, x, out_count):
        raised = self.fir.raise_all(x)
        runs = len(raised) // 441
        kept = [raised[r * 441 + p] for r in range(runs) for p in range(440)]
        picked = kept[0::11][:out_count]
        return saturate(picked + [0.0] * (out_count - len(picked)))


class FirThen48:
    def __init__(self, table):
        self.fir = Fir(table)
        self.up48 = Up48()

    def convert(self, x, out_count):
        return self.up48.convert(saturate(self.fir.raise_all(x)), out_count)


class Up8kTo44k:
    def __init__(self):
        self.up2_state = Stateful(up2)
        self.to44k = BlockUp(SET_A, 4, 0.0121)

    def convert(self, x, out_count):
        return self.to44k.convert(self.up2_state.convert(x, 2 * len(x)), out_count)


class Stateful:
    """Runs a whole-signal lfilter model call by call (its state carries over exactly)."""

    def __init__(self, model):
        self.model = model
        self.seen = np.zeros(0, dtype=np.int16)
        self.done = 0

    def convert(self, x, out_count):
        self.seen = np.concatenate((self.seen, x))
        full = self.model(self.seen)
        out = full[self.done:self.done + out_count]
        self.done += out_count
        return out


# name, converter type, input rate, output rate, block (input samples per call), model
CASES = [
    ("up2", 0, 8000, 16000, 160, lambda: Stateful(up2)),
    ("down2", 1, 16000, 8000, 320, lambda: Stateful(down2)),
    ("16k_to_44k", 2, 16000, 44100, 320, lambda: BlockUp(SET_A, 4, 0.0121)),
    ("8k_to_44k", 3, 8000, 44100, 160, Up8kTo44k),
    ("44k_to_8k", 4, 44100, 8000, 441, lambda: RunDown(2, 0.0022)),
    ("44k_to_16k", 5, 44100, 16000, 441, lambda: RunDown(4, 0.0044)),
    ("down3", 6, 48000, 16000, 960, lambda: Stateful(down3)),
    ("up3", 7, 16000, 48000, 320, lambda: Stateful(up3)),
    ("44k_to_48k", 8, 44100, 48000, 441, Up48),
    ("48k_to_44k", 9, 48000, 44100, 960, lambda: BlockUp(SET_B, 12, 0.0121)),
    ("11k_to_48k", 12, 11025, 48000, 441, lambda: FirThen48(FIR11K)),
    ("22k_to_48k", 13, 22050, 48000, 441, lambda: FirThen48(FIR22K)),
]
CALLS = 3


def check_iir_states_against_double():
    """The float32-state model must stay within 1 LSB of the same sections in double precision."""
    x = test_signal(CALLS * 320)
    stuffed = np.zeros(11 * len(x))
    stuffed[0::11] = x
    reference = signal.sosfilt(sos_matrix(SET_A), stuffed)
    iir = IirSet(SET_A)
    model = np.array([iir.run(v) for v in stuffed])
    assert np.max(np.abs(model - reference) * 0.0121) <= 1.0, "float32 states drift from the double filter"


def main():
    check_iir_states_against_double()
    for name, _type, in_rate, out_rate, block, make in CASES:
        x = test_signal(CALLS * block)
        converter = make()
        out_count = out_rate * block // in_rate
        outputs = [converter.convert(x[c * block:(c + 1) * block], out_count) for c in range(CALLS)]
        data = np.concatenate(outputs).astype("<i2")
        path = os.path.join(HERE, "%s.s16" % name)
        data.tofile(path)
        print("%-12s type %2d  %5d -> %5d  %d x %d -> %d x %d" % (name, _type, in_rate, out_rate, CALLS, block,
                                                                 CALLS, out_count))


if __name__ == "__main__":
    main()
