#!/usr/bin/env python3
"""Makes the anchor's clip for the local video server: ffmpeg's testsrc2 at 320x240, eight seconds,
framed as the video server sends it (the test streams' maker does the framing). Run by the build:
make_clip.py OUTPUT."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'fixtures', 'video'))
import make_streams  # noqa: E402

if __name__ == '__main__':
    out = sys.argv[1]
    partial = out + '.part'
    make_streams.make(partial, f'testsrc2=size=320x240:rate={make_streams.RATE}', 8, 320, 240)
    os.replace(partial, out)
