#!/usr/bin/env python3
"""Reads an export of TORVEX with Python's csv and json modules and checks
every field it holds against the user base read with struct.

  cli_export_check.py USERBASE.DAT EXPORT.csv EXPORT.jsonl
Prints "ok", or one line for each value that differs (exit status 1).
"""
import csv
import json
import struct
import sys

SIZE = 1331
LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ123456"
USER_FLAGS = ["deleted", "ansi", "screen_pause", "clear_screen", "hotkeys", "no_ibm_chars", "full_screen_editor",
              "no_kill", "ignore_download_hours", "attention_music", "no_top_statistics", "hidden", "quiet", "avatar",
              "avatar_plus", "guest", "page_priority", "local_only", "multi_logon", "freeze_chat_timer", "no_rip"]


def text(r, o, n):
    return r[o:o + n].split(b"\0")[0].decode("cp437")


def date(r, o):
    d, m, y = r[o], r[o + 1], r[o + 2]
    return None if (d, m, y) == (0, 0, 0) else "%04d-%02d-%02d" % (1900 + y, m, d)


def flags(v):
    return "".join(LETTERS[i] if v & (1 << (31 - i)) else "-" for i in range(32))


def user_flags(v):
    return [USER_FLAGS[i] if i < 21 else "bit%d" % i for i in range(32) if v & (1 << i)]


def named(v, names):
    """The screens' name of a value; another program's value beyond them as its number."""
    return names[v] if v < len(names) else v


def expected(r, n):
    return {
        "record": n + 1, "record_no": struct.unpack_from("<i", r, 0)[0], "name": text(r, 0x04, 36),
        "alias": text(r, 0x28, 36), "level": struct.unpack_from("<H", r, 0x60)[0], "country": text(r, 0x62, 26),
        "state": text(r, 0x7C, 26), "city": text(r, 0x96, 26), "comment": text(r, 0x17C, 81),
        "voice_phone": text(r, 0x1F4, 16), "sex": named(r[0x224], ["Unknown", "Male", "Female"]), "default_protocol": text(r, 0x226, 1),
        "language": text(r, 0x227, 9), "screen_length": struct.unpack_from("<H", r, 0x232)[0],
        "last_date": date(r, 0x250), "last_time": "%02d:%02d:%02d" % tuple(r[0x253:0x256]),
        "last_pwd_change": "%04d-%02d-%02d" % (1900 + r[0x258], r[0x257], r[0x256]) if any(r[0x256:0x259]) else None,
        "access_flags": flags(struct.unpack_from("<I", r, 0x25C)[0]),
        "user_flags": user_flags(struct.unpack_from("<I", r, 0x260)[0]),
        "log_level": named(struct.unpack_from("<H", r, 0x264)[0], ["Friend", "Normal", "Suspicious", "Extensive"]), "exp_date": date(r, 0x364), "first_date": date(r, 0x371),
        "tb_time_balance": struct.unpack_from("<h", r, 0x384)[0],
    }


def main(base, csv_path, jsonl_path):
    data = open(base, "rb").read()
    records = [data[i:i + SIZE] for i in range(0, len(data), SIZE)]
    with open(csv_path, newline="", encoding="utf-8") as f:
        rows = list(csv.DictReader(f))
    with open(jsonl_path, encoding="utf-8") as f:
        objects = [json.loads(line) for line in f]
    bad = []
    if len(rows) != len(records) or len(objects) != len(records):
        bad.append("%d records, %d CSV rows, %d JSON lines" % (len(records), len(rows), len(objects)))
    for n, r in enumerate(records[:min(len(rows), len(objects))]):
        for key, want in expected(r, n).items():
            as_csv = "" if want is None else ",".join(want) if isinstance(want, list) else str(want)
            if rows[n].get(key) != as_csv:
                bad.append("record %d %s: CSV %r, expected %r" % (n + 1, key, rows[n].get(key), as_csv))
            if objects[n].get(key, "missing") != want:
                bad.append("record %d %s: JSON %r, expected %r" % (n + 1, key, objects[n].get(key), want))
        for forbidden in ("password", "reserved_05d", "reserved_266", "reserved_3a9"):
            if forbidden in rows[n] or forbidden in objects[n]:
                bad.append("record %d: %s is output" % (n + 1, forbidden))
    print("\n".join(bad) if bad else "ok")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
