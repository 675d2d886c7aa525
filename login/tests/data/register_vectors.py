#!/usr/bin/env python3
"""Known answers for the registration packet tests, built here from the packet tables alone: the
head (0x02, u16 whole length, u16 version, u16 command, extension 4 and four zero bytes), the
bodies, and for the ciphered bodies MD5 (hashlib) and the padded TEA feedback mode written out
again below. The cipher's random bytes come from a counter that starts at 0xA0, as the test's
fixed source gives them."""

import hashlib
import struct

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


def tea(plain, key, first_random=0xA0):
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


def b8(b):
    return bytes([len(b)]) + b


def b16(b):
    return struct.pack('>H', len(b)) + b


def packet(ver, cmd, body):
    return b'\x02' + struct.pack('>HHHB', len(body) + 13, ver, cmd, 4) + bytes(4) + body + b'\x03'


def phone_fields(phone, os_ver, app, app_ver, country, lang, sig, appid):
    return (b8(phone) + b'\x04' + b8(os_ver) + b8(app) + b8(app_ver) + bytes([country, lang, sig]) +
            struct.pack('>II', appid, 0) + b8(b'') + b8(b''))


def token_under(token, text):
    key = hashlib.md5(text).digest()
    c = tea(b8(token), key)
    return b8(token) + b8(c)


def get_account(token, code, pwd, force, tlvs, key=None):
    if key is None:
        key = hashlib.md5(code).digest() if token else b'9c4e1a7f3b6d2e8c'
    plain = b8(token) + b8(pwd) + bytes([force, len(tlvs)])
    for tag, value in tlvs:
        plain += bytes([tag]) + b8(value)
    return b8(token) + b8(tea(plain, key))


rows = {}
fields = phone_fields(b'13800138000', b'6.1', b'app', b'2.1', 86, 2, 1, 0x1234)
rows['0x1'] = packet(0, 1, fields)
rows['0xa empty'] = packet(1, 10, fields + b'\x00')
rows['0xa tag 260'] = packet(1, 10, fields + b'\x01' + b'\x04' + b8(b'\xAA\xBB'))
rows['0x2'] = packet(0, 2, b'\x01' + b8(b'') + b8(b'abcd') + b16(bytes(range(20))))
rows['0x4 empty token'] = packet(1, 4, b8(b''))
rows['0x7'] = packet(1, 7, b'\x03' + b8(b'someone@mail.com') + struct.pack('>I', 0x1234))
token10 = bytes(range(0x10, 0x1A))
rows['0x5'] = packet(1, 5, token_under(token10, b'123456'))
rows['0x3 second form'] = packet(1, 3, token_under(b'', b'654321'))
rows['0x3 first form'] = packet(0, 3, b8(b'') + b8(b'13800138000'))
u32 = lambda v: struct.pack('>I', v)
tok = b'\x51\x52\x53'
rows['0x6 account'] = packet(1, 6, get_account(tok, b'123456', b'pw', 3, [
    (1, b'a@b.cn'), (3, b'\x02'), (5, b'app://x'), (15, u32(1)), (8, b'\x01')]))
rows['0x6 account nick'] = packet(1, 6, get_account(tok, b'123456', b'pw', 3, [
    (1, b'a@b.cn'), (3, b'\x02'), (5, b'app://x'), (15, u32(1)), (6, b'nick'), (8, b'\x01')]))
rows['0x6 bare'] = packet(1, 6, get_account(tok, b'', b'pw', 0, [(3, b'\x02'), (8, b'\x01')]))
rows['0x6 no token'] = packet(1, 6, get_account(b'', b'123456', b'pw', 0, [(3, b'\x02'), (8, b'\x01')]))
rows['0x6 sms verify'] = packet(1, 6, get_account(tok, b'123456', b'', 1, [
    (1, b'13800138000'), (3, b'\x02'), (5, b''), (15, u32(0)), (9, b'\x01'), (10, bytes(range(16))),
    (11, b'ABCDEFGHIJKLMNOP'), (13, u32(7)), (14, b'com.example.app'), (8, b'\x01')]))

for name, data in rows.items():
    print(f'{name:18} {data.hex().upper()}')
