#!/usr/bin/env python3
"""Known answers for ProfileScreensTest, made apart from the client's code.

Nickname rows: the pattern with python's re on characters, the weight on UTF-16 units.
Command block: the upload's block for uin 10001, a 320 x 320 picture and the test's signature
and PNG bytes, with struct and hashlib.
"""
import hashlib
import re
import struct

PATTERN = re.compile(r"([\u4e00-\u9fa5]|[a-zA-Z0-9]|[_]){3,32}")


def weight(text):
    units = text.encode("utf-16-be")
    total = 0
    for i in range(0, len(units), 2):
        unit = int.from_bytes(units[i:i + 2], "big")
        total += 2 if 0x4E00 <= unit <= 0x9FA5 else 1
    return total


def nickname_ok(text):
    return PATTERN.fullmatch(text) is not None and weight(text) <= 32


ROWS = {
    "two_letters": "ab",
    "three_letters": "abc",
    "two_ideographs": "中文",
    "sixteen_ideographs": "中" * 16,
    "seventeen_ideographs": "一" * 17,
    "ten_ideographs_twelve_letters": "中" * 10 + "a" * 12,
    "ten_ideographs_thirteen_letters": "中" * 10 + "a" * 13,
    "space": "ab c",
    "hyphen": "ab-c",
    "emoji": "abc\U0001F600",
    "underscore_digits": "_12",
    "thirty_two_letters": "a" * 32,
    "thirty_three_letters": "a" * 33,
}


def command_block(uin, sig, png, width, height):
    name = ("{%u}.png" % uin).encode()
    digest = hashlib.md5(png).digest()
    return (struct.pack(">BIIB", 5, uin, 0, len(sig)) + sig + digest + digest +
            struct.pack(">HHBH", width, height, 3, len(name)) + name + struct.pack(">HH", 50, 0))


if __name__ == "__main__":
    for name, text in ROWS.items():
        print(name, nickname_ok(text))
    sig = bytes(range(1, 9))
    png = b"\x89PNG-test-bytes"
    print(command_block(10001, sig, png, 320, 320).hex().upper())
