#!/usr/bin/env python3
"""Prints the 392 replies of AudioConfigTest: one document packed with zlib and with gzip."""
import gzip
import struct
import zlib

DOC = (
    b'<?xml version="1.0" encoding="UTF-8"?>\n'
    b'<AudioConfig>'
    b'<config type="AudioQuality" id="1"><param type="SampleRate" value="16000"/>'
    b'<param type="Channels" value="1"/><param type="CodecType" value="4102"/>'
    b'<param type="AutoCodec" value="1"/><param type="BitRate" value="24000"/></config>'
    b'<config type="JBQuality" id="3"><param type="JitterDelayDefault" value="400"/></config>'
    b'<config type="AudioSwitch" RoomType="2"><param type="EnableNS" value="1"/></config>'
    b'<relate AudioQualityVal="1" JBQualityVal="3" type="FullQuality"/>'
    b'</AudioConfig>'
)


def hexed(data):
    return " ".join("%02X" % b for b in data)


def global_reply(packed):
    return struct.pack(">III", 0, 1001, len(DOC)) + struct.pack(">I", len(packed)) + packed


def room_reply(packed):
    head = struct.pack(">II", 0, 1001) + bytes(12) + struct.pack(">II", 2000, 1000)
    return head + struct.pack(">II", len(DOC), len(packed)) + packed


print("zlib global:", hexed(global_reply(zlib.compress(DOC))))
print("gzip room:  ", hexed(room_reply(gzip.compress(DOC, mtime=0))))
