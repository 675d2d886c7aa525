#!/usr/bin/env python3
"""Known-answer rows of the transfer channel's plain structures (A1 block, transfer body),
written from the layout tables alone with struct; prints one hex line per row."""
import struct


def counted(b):
    # A u32 length that counts itself, then the bytes.
    return struct.pack(">I", len(b) + 4) + b


def a1_block(svr_time, uin, host_ver, appid, a2, role, guid, data):
    after_total_head = (
        struct.pack(">I", 0)
        + counted(str(uin).encode())
        + struct.pack(">III", host_ver, appid, 0)
        + struct.pack(">II", 0, 0)
        + counted(a2)
        + struct.pack(">II", 8, role)
        + struct.pack(">IIII", 16, 0, 0, 0)
        + b"\x01"
        + struct.pack(">I", 0)
        + counted(guid)
    )
    head_len = 4 + len(after_total_head)  # from the head-length field to the end of the GUID
    tail = counted(data)
    total_len = 4 + 4 + len(after_total_head) + len(tail)  # from the total-length field to the end
    return (struct.pack(">I", svr_time) + struct.pack(">I", total_len) + struct.pack(">I", head_len)
            + after_total_head + tail)


def body(tran_type, appid, role, st, ext_sig, payload):
    ext = b""
    if ext_sig is not None:
        ext = struct.pack(">HHH", 1, 0x172, len(ext_sig)) + ext_sig
    return (struct.pack(">BHII", tran_type, len(payload), appid, role) + struct.pack(">H", len(st)) + st
            + struct.pack(">B", len(ext)) + ext + payload)


guid = bytes([0x47] * 16)
print("a1_type3", a1_block(0x5E0F0A0B, 10001, 0x01000000, 0x10, b"", 85, guid, b"hi").hex())
print("a1_type2", a1_block(0x5E0F0A0B, 10001, 0x01000000, 0x10, b"a2", 85, guid, b"hi").hex())
print("body_st", body(1, 0x1000B01, 85, b"ST", None, b"PP").hex())
print("body_no_st", body(0, 7, 95, b"", None, b"\x00\x00\x00\x01xy").hex())
print("body_ecdh_back", body(0, 0, 114, b"", b"back", b"P").hex())
