#!/usr/bin/env python3
"""Known answers for the TEA tests, from a separate implementation of the cipher written from its
description (16 rounds, big-endian words; the padded feedback mode with the first byte
(r & 0xF8) | pad, pad random bytes, 2 salt bytes, the data and 7 zero bytes). The random bytes are
taken in that order from a counter that starts at 0xA0, as the test's fixed source gives them."""

MASK = 0xFFFFFFFF
DELTA = 0x9E3779B9


def block(data, key, rounds=16):
    y, z = int.from_bytes(data[:4], 'big'), int.from_bytes(data[4:], 'big')
    k = [int.from_bytes(key[i:i + 4], 'big') for i in range(0, 16, 4)]
    s = 0
    for _ in range(rounds):
        s = (s + DELTA) & MASK
        y = (y + ((((z << 4) & MASK) + k[0]) ^ (z + s) ^ ((z >> 5) + k[1]))) & MASK
        z = (z + ((((y << 4) & MASK) + k[2]) ^ (y + s) ^ ((y >> 5) + k[3]))) & MASK
    return y.to_bytes(4, 'big') + z.to_bytes(4, 'big')


def feedback(plain, key, first_random=0xA0):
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


key = bytes.fromhex('00112233445566778899AABBCCDDEEFF')
print('block16 key0 plain0', block(bytes(8), bytes(16)).hex().upper())
print('block16 key plain0123', block(bytes.fromhex('0123456789ABCDEF'), key).hex().upper())
for n in (0, 6, 7, 96):
    print(f'feedback n={n}', feedback(bytes(range(n)), key).hex().upper())
