#!/usr/bin/env python3
"""Writes the sample page's test image: 64x64, four flat quadrants (red, green / blue, yellow).

Run from the repository root; the result is committed as repos/main/files/img/quadrants.png.
"""
import struct
import sys
import zlib
from pathlib import Path

SIZE = 64
TOP = ((255, 0, 0), (0, 255, 0))
BOTTOM = ((0, 0, 255), (255, 255, 0))


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def image():
    rows = bytearray()
    half = SIZE // 2
    for y in range(SIZE):
        left, right = TOP if y < half else BOTTOM
        rows.append(0)  # no filter
        for x in range(SIZE):
            rows.extend(left if x < half else right)
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 2, 0, 0, 0)  # 8-bit RGB
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) +
            chunk(b"IEND", b""))


if __name__ == "__main__":
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).parent / "repos/main/files/img/quadrants.png"
    out.write_bytes(image())
