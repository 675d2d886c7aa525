#!/usr/bin/env python3
# Writes the PNG pictures of PngTest.cpp by hand (struct and zlib only, no image library) and
# prints each as hex text.
import struct, zlib
def chunk(t, d):
    return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
def png(w, h, depth, ctype, raw, extra=b'', interlace=0):
    ihdr = struct.pack('>IIBBBBB', w, h, depth, ctype, 0, 0, interlace)
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) + extra + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')
def hx(b): return ' '.join('%02X' % x for x in b)
out = {}
# RGB 2x2, filter 0 then filter 1 (sub) on row 2
out['rgb'] = png(2, 2, 8, 2, b'\x00' + bytes([255,0,0, 0,255,0]) + b'\x01' + bytes([0,0,255, 1,1,1]))
# row 2 after sub: pixel0 (0,0,255), pixel1 = (0+1,0+1,255+1)=(1,1,0)
out['rgba'] = png(2, 1, 8, 6, b'\x00' + bytes([10,20,30,40, 50,60,70,255]))
# palette, 2-bit, 3x1, 3 entries, tRNS for first two
plte = chunk(b'PLTE', bytes([255,0,0, 0,255,0, 0,0,255]))
trns = chunk(b'tRNS', bytes([0, 128]))
out['palette'] = png(3, 1, 2, 3, b'\x00' + bytes([0b00011000]), plte + trns)
# 16-bit RGB 1x2
out['rgb16'] = png(1, 2, 16, 2, b'\x00' + struct.pack('>HHH', 0x1234, 0xABCD, 0xFF00) + b'\x00' + struct.pack('>HHH', 0x00FF, 0x8001, 0x7F7F))
# 1-bit grey 3x1: bits 101
out['grey1'] = png(3, 1, 1, 0, b'\x00' + bytes([0b10100000]))
# 16-bit grey+alpha 1x1
out['greyalpha16'] = png(1, 1, 16, 4, b'\x00' + struct.pack('>HH', 0x8899, 0x4411))
# Adam7 interlaced grey 8-bit 3x3, pixel value = 10*y + x
w = h = 3
passes = [(0,0,8,8),(4,0,8,8),(0,4,4,8),(2,0,4,4),(0,2,2,4),(1,0,2,2),(0,1,1,2)]
raw = b''
for (x0,y0,dx,dy) in passes:
    xs = list(range(x0, w, dx)); ys = list(range(y0, h, dy))
    if not xs or not ys: continue
    for y in ys:
        raw += b'\x00' + bytes(10*y + x for x in xs)
out['interlaced'] = png(3, 3, 8, 0, raw, interlace=1)
# oversized header: 100000 x 100000 RGB, IDAT of one row only
out['huge'] = png(100000, 100000, 8, 2, b'\x00' + bytes(3))
# width 0
out['zerowidth'] = png(0, 1, 8, 2, b'\x00')
for k, v in out.items():
    print(k, len(v)); print(hx(v))
