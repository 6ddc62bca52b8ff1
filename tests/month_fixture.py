#!/usr/bin/env python3
"""Writes a system directory for the month's commands (inactive, expiring,
digest) as another program might: USERBASE.DAT with last calls around the
edges of 365 days before today, users who never called, warnings in
TORVEX/WARNED.CSV (one waiting, one due, one whose user called after it),
users on line, flagged no_kill, deleted and exempt, expiration dates in the
coming days and likely duplicate accounts.

  month_fixture.py DIR
"""
import datetime
import os
import struct
import sys

SIZE = 1331
TODAY = datetime.date.today()


def day(offset):
    return TODAY + datetime.timedelta(days=offset)


def date_bytes(d):
    return bytes([d.day, d.month, d.year - 1900]) if d else b"\0\0\0"


# name, last call (days from today or None), first call, and the rest
USERS = [
    ("Martin Ashcroft", 0, -4000, {"level": 65535}),
    ("Called OnTheDay", -365, -900, {}),
    ("Called DayAfter", -364, -900, {}),
    ("Never Called", None, -400, {}),
    ("Never Recent", None, -10, {}),
    ("Warned Waiting", -500, -900, {"warned": -10}),
    ("Warned Due", -500, -900, {"warned": -30}),
    ("Warned CalledAfter", -50, -900, {"warned": -60, "called_after": True}),
    ("Kept NoKill", -1000, -2000, {"no_kill": True}),
    ("Gone Deleted", -1000, -2000, {"deleted": True}),
    ("Richard Hollis", -1000, -2000, {"warned": -40}),  # on line
    ("High Level", -1000, -2000, {"level": 200}),
    ("Flagged Zed", -1000, -2000, {"flags": "Z"}),
    ("Expires Soon", 0, -900, {"exp": 5, "exp_level": 10, "on": "B", "off": "C"}),
    ("Expires Later", 0, -900, {"exp": 20, "exp_level": 5}),
    ("Expired Before", 0, -900, {"exp": -1}),
    ("Jurgen Muller", 0, -900, {"phone": "(555) 010-0100"}),
    ("J\u00fcrgen M\u00fcller", 0, -900, {"phone": "555-010-0100"}),
    ("Anna Petrova", 0, -900, {"birth": datetime.date(1970, 5, 5)}),
    ("Ann Petrov", 0, -900, {"birth": datetime.date(1970, 5, 5)}),
    ("Bob Other", 0, -900, {"birth": datetime.date(1970, 5, 5), "no_password": True}),
] + [("Filler %d" % n, -1, -900, {}) for n in range(1, 10)]


def flag_bit(letter):
    n = ord(letter) - ord("A") + 1 if letter.isalpha() else 27 + ord(letter) - ord("1")
    return 1 << (32 - n)


def flags(letters):
    return sum(flag_bit(c) for c in letters)


def text(rec, offset, size, value):
    raw = value.encode("cp437")[:size - 1]
    rec[offset:offset + size] = raw + b"\0" * (size - len(raw))


def main(d):
    out = bytearray()
    warned = ["record,name,warned,last_date,last_time"]
    for n, (name, last, first, x) in enumerate(USERS):
        r = bytearray(SIZE)
        struct.pack_into("<i", r, 0, n)
        text(r, 0x04, 36, name)
        if not x.get("no_password"):
            text(r, 0x4C, 16, "pw%d" % n)
        struct.pack_into("<H", r, 0x60, x.get("level", 20))
        if "birth" in x:
            r[0x1F1:0x1F4] = date_bytes(x["birth"])
        text(r, 0x1F4, 16, x.get("phone", "(555) 020-%04d" % n))
        last_date = date_bytes(day(last)) if last is not None else b"\0\0\0"
        last_time = bytes([10, 30, n])
        r[0x250:0x253] = last_date
        r[0x253:0x256] = last_time
        struct.pack_into("<I", r, 0x25C, flags(x.get("flags", "")))
        struct.pack_into("<I", r, 0x260, (1 if x.get("deleted") else 0) | 2 | (1 << 7 if x.get("no_kill") else 0))
        if "exp" in x:
            r[0x364:0x367] = date_bytes(day(x["exp"]))
            struct.pack_into("<H", r, 0x367, x.get("exp_level", 0))
            struct.pack_into("<I", r, 0x369, flags(x.get("on", "")))
            struct.pack_into("<I", r, 0x36D, flags(x.get("off", "")))
        r[0x371:0x374] = date_bytes(day(first))
        out += r
        if "warned" in x:
            # The last call the warning found; another one since means he called.
            then = day(x["warned"] - 5) if x.get("called_after") else day(last)
            warned.append("%d,%s,%s,%s,10:30:%02d" % (n + 1, name, day(x["warned"]).isoformat(),
                                                     then.isoformat(), n))
    with open(os.path.join(d, "USERBASE.DAT"), "wb") as f:
        f.write(out)
    online = bytearray(64 * 4)
    online[0:15] = b"Martin Ashcroft"
    online[64:64 + 14] = b"RICHARD HOLLIS"
    with open(os.path.join(d, "ONLINE.PRO"), "wb") as f:
        f.write(online)
    os.makedirs(os.path.join(d, "TORVEX"), exist_ok=True)
    with open(os.path.join(d, "TORVEX", "WARNED.CSV"), "w", newline="") as f:
        f.write("\r\n".join(warned) + "\r\n")


if __name__ == "__main__":
    main(sys.argv[1])
