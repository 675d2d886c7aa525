#!/usr/bin/env python3
"""Makes the seed inputs of avc_decode_fuzz from ffmpeg's test sources (needs ffmpeg with libx264).

Each seed: the picture bound, a byte per side for (b % 128 + 1) x 16 pixels, then every access unit of a short clip
behind its big-endian 16-bit length. Run from this folder; the outputs are committed.
"""
import struct
import subprocess

RATE = 15


def encode(source, frames, extra):
    cmd = ['ffmpeg', '-loglevel', 'error', '-f', 'lavfi', '-i', source, '-frames:v', str(frames),
           '-c:v', 'libx264', '-x264-params', 'aud=1:repeat-headers=1', *extra, '-f', 'h264', '-']
    return subprocess.run(cmd, check=True, capture_output=True).stdout


def access_units(data):
    """Cuts before every access-unit delimiter (NAL type 9)."""
    cuts = []
    i = 0
    while (j := data.find(b'\x00\x00\x01', i)) >= 0 and j + 3 < len(data):
        if data[j + 3] & 0x1F == 9:
            cuts.append(j - 1 if j > 0 and data[j - 1] == 0 else j)
        i = j + 3
    return [data[s:e] for s, e in zip(cuts, cuts[1:] + [len(data)])]


def seed(name, bound, source, frames, extra):
    units = access_units(encode(source, frames, extra))
    out = bytes([bound[0] // 16 - 1, bound[1] // 16 - 1])
    for unit in units:
        out += struct.pack('>H', len(unit)) + unit
    with open(f'corpus/avc_decode_fuzz/{name}', 'wb') as f:
        f.write(out)


BASELINE = ['-profile:v', 'baseline', '-bf', '0', '-pix_fmt', 'yuv420p']
seed('testsrc2_64x48', (1920, 1088), f'testsrc2=size=64x48:rate={RATE}', 6, BASELINE)
seed('testsrc2_64x48_bound_32', (32, 32), f'testsrc2=size=64x48:rate={RATE}', 3, BASELINE)
seed('black_2048x32', (1920, 1088), f'color=c=black:size=2048x32:rate={RATE}', 2, BASELINE)
seed('bframes_48x32', (1920, 1088), f'testsrc2=size=48x32:rate={RATE}', 8,
     ['-profile:v', 'main', '-bf', '2', '-pix_fmt', 'yuv420p'])
seed('yuv444_32x32', (1920, 1088), f'testsrc2=size=32x32:rate={RATE}', 2, ['-pix_fmt', 'yuv444p'])
