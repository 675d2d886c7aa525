#!/usr/bin/env python3
"""Checks the system face table against its own rules and the pictures beside this script: every
row is one face with a unique name, the classic indexes of the first 135 rows are 0-134 once each,
and every picture name the table can produce is a PNG file of its own here.

    python3 check_face_table.py <SystemFaces.cpp> <picture folder>
"""

import re
import sys

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
TABLE_ROWS = 139
CLASSIC_ROWS = 135
OWN_PICTURE_INDEXES = (167, 187, 196, 213, 223)


def read_rows(source):
    text = open(source, encoding="utf-8").read()
    table = text[text.index("kSystemFaceRows"):]
    table = table[:table.index("}};")]
    return [(name, int(classic), int(extended))
            for name, classic, extended in re.findall(r'\{"([^"]*)",\s*(-?\d+),\s*(-?\d+)\}', table)]


def problems(rows, folder):
    found = []
    if len(rows) != TABLE_ROWS:
        found.append(f"{len(rows)} rows, not {TABLE_ROWS}")
    names = [name for name, _, _ in rows]
    repeated = sorted({name for name in names if names.count(name) > 1})
    if repeated:
        found.append("repeated names: " + ", ".join(repeated))
    classic = sorted(c for _, c, _ in rows[:CLASSIC_ROWS])
    if classic != list(range(CLASSIC_ROWS)):
        found.append("classic indexes of the first rows are not 0-134 once each")
    pictures = [f"smiley_{p}" for p in range(CLASSIC_ROWS)] + [f"smiley_{i}" for i in OWN_PICTURE_INDEXES]
    seen = {}
    for picture in pictures:
        try:
            with open(f"{folder}/{picture}.png", "rb") as f:
                data = f.read()
        except OSError:
            found.append(f"{picture}.png is missing")
            continue
        if not data.startswith(PNG_SIGNATURE):
            found.append(f"{picture}.png is not a PNG")
        elif data in seen:
            found.append(f"{picture}.png looks like {seen[data]}.png")
        seen.setdefault(data, picture)
    return found


def main():
    found = problems(read_rows(sys.argv[1]), sys.argv[2])
    for problem in found:
        print(problem)
    sys.exit(1 if found else 0)


if __name__ == "__main__":
    main()
