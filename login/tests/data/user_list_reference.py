#!/usr/bin/env python3
"""Reference for the shared account list, written from its description: u16 count, then per entry
u16-counted face URL (UTF-8 bytes), nickname (UTF-8) and quick data (the uin as 4 bytes, least
significant first, ciphered under the list key), all big-endian, the whole ciphered under the
device GUID; TEA with 16 rounds in the padded feedback mode, random bytes counting up from 0xA0.

  make GUID KEY [uin,url,nick | foreign,KEY2,uin,url,nick] ...  prints the list in hex
  read GUID KEY HEX   prints one line per entry: uin (or "foreign") url nick"""

import struct
import sys

MASK = 0xFFFFFFFF
DELTA = 0x9E3779B9


def enc_block(data, key):
    y, z = struct.unpack('>II', data)
    k = struct.unpack('>IIII', key)
    s = 0
    for _ in range(16):
        s = (s + DELTA) & MASK
        y = (y + ((((z << 4) & MASK) + k[0]) ^ (z + s) ^ ((z >> 5) + k[1]))) & MASK
        z = (z + ((((y << 4) & MASK) + k[2]) ^ (y + s) ^ ((y >> 5) + k[3]))) & MASK
    return struct.pack('>II', y, z)


def dec_block(data, key):
    y, z = struct.unpack('>II', data)
    k = struct.unpack('>IIII', key)
    s = (DELTA * 16) & MASK
    for _ in range(16):
        z = (z - ((((y << 4) & MASK) + k[2]) ^ (y + s) ^ ((y >> 5) + k[3]))) & MASK
        y = (y - ((((z << 4) & MASK) + k[0]) ^ (z + s) ^ ((z >> 5) + k[1]))) & MASK
        s = (s - DELTA) & MASK
    return struct.pack('>II', y, z)


def xor(a, b):
    return bytes(x ^ y for x, y in zip(a, b))


def encrypt(plain, key, first=0xA0):
    pad = (len(plain) + 10) % 8
    pad = 0 if pad == 0 else 8 - pad
    rnd = bytes((first + i) & 0xFF for i in range(1 + pad + 2))
    stream = bytes([(rnd[0] & 0xF8) | pad]) + rnd[1:] + plain + bytes(7)
    out, prev_c, prev_x = b'', bytes(8), bytes(8)
    for i in range(0, len(stream), 8):
        x = xor(stream[i:i + 8], prev_c)
        c = xor(enc_block(x, key), prev_x)
        out += c
        prev_c, prev_x = c, x
    return out


def decrypt(cipher, key):
    if len(cipher) % 8 or len(cipher) < 16:
        return None
    stream, prev_c, prev_x = b'', bytes(8), bytes(8)
    for i in range(0, len(cipher), 8):
        c = cipher[i:i + 8]
        x = dec_block(xor(c, prev_x), key)
        stream += xor(x, prev_c)
        prev_c, prev_x = c, x
    pad = stream[0] & 7
    if stream[-7:] != bytes(7):
        return None
    return stream[1 + pad + 2:-7]


def field(b):
    return struct.pack('>H', len(b)) + b


mode, guid, key = sys.argv[1], bytes.fromhex(sys.argv[2]), bytes.fromhex(sys.argv[3])
if mode == 'make':
    entries = sys.argv[4:]
    plain = struct.pack('>H', len(entries))
    for e in entries:
        parts = e.split(',')
        k = key
        if parts[0] == 'foreign':
            k = bytes.fromhex(parts[1])
            parts = parts[2:]
        uin, url, nick = int(parts[0]), parts[1], parts[2]
        plain += field(url.encode()) + field(nick.encode()) + field(encrypt(struct.pack('<I', uin), k))
    print(encrypt(plain, guid).hex().upper())
else:
    plain = decrypt(bytes.fromhex(sys.argv[4]), guid)
    (count,), pos = struct.unpack_from('>H', plain), 2
    for _ in range(count):
        values = []
        for _ in range(3):
            (n,) = struct.unpack_from('>H', plain, pos)
            values.append(plain[pos + 2:pos + 2 + n])
            pos += 2 + n
        uin = decrypt(values[2], key)
        who = str(struct.unpack('<I', uin[:4])[0]) if uin else 'foreign'
        print(who, values[0].decode(), values[1].decode())
    assert pos == len(plain)
