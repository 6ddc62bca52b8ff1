#!/usr/bin/env python3
"""Writes a user base the way another BBS program might: USERBASE.DAT with
odd values (texts that fill their fields without a terminator, bytes after a
terminator, a stale record number, a date that is no date, reserved bytes
in use) and ONLINE.PRO with users on line.

  cli_fixture.py DIR
"""
import struct
import sys

SIZE = 1331
NAMES = ["Martin Ashcroft", "Karen Whitfield", "J\u00fcrgen M\u00fcller", "Dwayne Porter",
         "Richard Hollis", "Anna Petrova", "Old Account", "Bob Tanner", "X" * 36,
         "Susan O'Brien", "Comma, Quote \"Q\"", "Carl Jensen"]


def text(rec, offset, size, value, tail=b""):
    raw = value.encode("cp437")[:size]
    rec[offset:offset + size] = (raw + b"\0" + tail + b"\0" * size)[:size]


def main(d):
    out = bytearray()
    for n, name in enumerate(NAMES):
        r = bytearray(SIZE)
        struct.pack_into("<i", r, 0, n if n != 5 else 99)  # record 6 holds a stale number
        text(r, 0x04, 36, name)
        text(r, 0x28, 36, "alias%d" % n, b"junk")           # bytes after the terminator
        text(r, 0x4C, 17, "SECRET%d" % n)
        r[0x5D:0x60] = b"\x01\x02\x03"
        struct.pack_into("<H", r, 0x60, [65535, 100, 20, 20, 100, 5, 10, 20, 50, 20, 30, 20][n])
        text(r, 0x62, 26, ["USA", "Canada"][n % 2])
        text(r, 0x7C, 26, "Ontario" if n % 3 == 0 else "Texas")
        text(r, 0x96, 26, "Z\u00fcrich" if n == 2 else "C" * 26 if n == 3 else "Town %d" % n)
        text(r, 0x17C, 81, "line one\r\nline two" if n == 4 else "a \"quoted\", comma" if n == 7 else "")
        text(r, 0x1F4, 16, "(555) 010-%04d" % n)
        r[0x224] = 7 if n == 8 else n % 3                    # sex; 7 is no sex the screens name
        r[0x226] = ord("Z")
        text(r, 0x227, 9, "ENGLISH" if n % 2 else "GERMAN")
        struct.pack_into("<H", r, 0x232, 25)
        # last call: day, month, year - 1900
        r[0x250:0x253] = bytes([(n % 28) + 1, (n % 12) + 1, 95 + n * 3] if n != 11 else [0, 0, 0])  # 12 never called
        r[0x253:0x256] = bytes([n % 24, 30, 59])
        if n == 8:
            r[0x256:0x259] = bytes([40, 13, 99])            # no date
        struct.pack_into("<I", r, 0x25C, 0x80000001 * (n % 2) | (n << 8))
        struct.pack_into("<I", r, 0x260, (1 if n in (6, 9) else 0) | 2 | (1 << 25 if n == 10 else 0))
        struct.pack_into("<H", r, 0x264, n % 4)
        r[0x266 + 7] = 0xAA                                  # reserved bytes in use
        if n % 4 == 1:
            r[0x364:0x367] = bytes([22, 12, 126])           # expires 2026-12-22
        r[0x371:0x374] = bytes([1, 1, 90 + n])
        struct.pack_into("<h", r, 0x384, -123 if n == 3 else n)
        r[0x3A9 + 100] = 0x55
        out += r
    with open(d + "/USERBASE.DAT", "wb") as f:
        f.write(out)
    online = bytearray(64 * 4)
    online[0:len(b"Martin Ashcroft")] = b"Martin Ashcroft"
    online[64:64 + len(b"RICHARD HOLLIS")] = b"RICHARD HOLLIS"
    with open(d + "/ONLINE.PRO", "wb") as f:
        f.write(online)


if __name__ == "__main__":
    main(sys.argv[1])
