#!/usr/bin/env python3
"""Reference for the SecGUID digest and the DA1 block, written from their description: SecG is the
MD5 of GUID, device password and salt; the 62-byte block (u16 1, u64 uin, GUID, device password,
u32 appid, u32 sub-appid, u32 time, 8-byte seed; big-endian) is enciphered with TEA (16 rounds) in
the padded feedback mode under SecG, the random bytes counting up from the given first byte.

Arguments: guid devpwd salt seed (hex) uin appid subappid time first_random.
Prints the SecG and the DA1 in upper-case hex, one a line."""

import hashlib
import struct
import sys

MASK = 0xFFFFFFFF
DELTA = 0x9E3779B9


def block(data, key):
    y, z = struct.unpack('>II', data)
    k = struct.unpack('>IIII', key)
    s = 0
    for _ in range(16):
        s = (s + DELTA) & MASK
        y = (y + ((((z << 4) & MASK) + k[0]) ^ (z + s) ^ ((z >> 5) + k[1]))) & MASK
        z = (z + ((((y << 4) & MASK) + k[2]) ^ (y + s) ^ ((y >> 5) + k[3]))) & MASK
    return struct.pack('>II', y, z)


def feedback(plain, key, first_random):
    pad = (len(plain) + 10) % 8
    pad = 0 if pad == 0 else 8 - pad
    rnd = bytes((first_random + i) & 0xFF for i in range(1 + pad + 2))
    stream = bytes([(rnd[0] & 0xF8) | pad]) + rnd[1:] + plain + bytes(7)
    out, prev_c, prev_x = b'', bytes(8), bytes(8)
    for i in range(0, len(stream), 8):
        x = bytes(a ^ b for a, b in zip(stream[i:i + 8], prev_c))
        c = bytes(a ^ b for a, b in zip(block(x, key), prev_x))
        out += c
        prev_c, prev_x = c, x
    return out


guid, devpwd, salt, seed = (bytes.fromhex(a) for a in sys.argv[1:5])
uin, appid, subappid, time, first = (int(a, 0) for a in sys.argv[5:10])
secg = hashlib.md5(guid + devpwd + salt).digest()
plain = struct.pack('>HQ', 1, uin) + guid + devpwd + struct.pack('>III', appid, subappid, time) + seed
assert len(plain) == 62
print(secg.hex().upper())
print(feedback(plain, secg, first).hex().upper())
