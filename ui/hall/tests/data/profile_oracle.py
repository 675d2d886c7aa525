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


def print_known_answers():
    for name, text in ROWS.items():
        print(name, nickname_ok(text))
    sig = bytes(range(1, 9))
    png = b"\x89PNG-test-bytes"
    print(command_block(10001, sig, png, 320, 320).hex().upper())


def check_upload(body_path, content_type):
    """Parses an upload body with email and checks its Comm block against the picture."""
    import email
    import email.policy
    import sys

    with open(body_path, "rb") as f:
        body = f.read()
    message = email.message_from_bytes(
        b"Content-Type: " + content_type.encode() + b"\r\n\r\n" + body, policy=email.policy.HTTP)
    fields = []
    picture = None
    for part in message.iter_parts():
        name = part.get_param("name", header="content-disposition")
        if part.get_filename():
            picture = (part.get_filename(), part.get_payload(decode=True))
        else:
            fields.append((name, part.get_content().strip()))
    comm = bytes.fromhex(dict(fields)["Comm"])
    command, uin, reserved, sig_len = struct.unpack(">BIIB", comm[:10])
    at = 10 + sig_len
    first, second = comm[at:at + 16], comm[at + 16:at + 32]
    width, height, tag, name_len = struct.unpack(">HHBH", comm[at + 32:at + 39])
    name = comm[at + 39:at + 39 + name_len].decode()
    tail = struct.unpack(">HH", comm[at + 39 + name_len:])
    digest = hashlib.md5(picture[1]).digest()
    assert (command, reserved, tag, tail) == (5, 0, 3, (50, 0)), "block"
    assert first == digest and second == digest, "digests"
    assert name == picture[0], "file name"
    sys.stdout.write(" ".join(n for n, _ in fields) + " | uin=%d %dx%d %s\n" % (uin, width, height, name))


if __name__ == "__main__":
    import sys

    if len(sys.argv) == 4 and sys.argv[1] == "check-upload":
        check_upload(sys.argv[2], sys.argv[3])
    else:
        print_known_answers()
