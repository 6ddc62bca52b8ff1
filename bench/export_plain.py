#!/usr/bin/env python3
"""The plain way to export every user as JSON lines: read the user base with
struct, one dict a record (every named field but the password; texts from
CP437, dates ISO 8601 or null, flags as letters), json.dumps per line. The
yardstick of `torvex export --format jsonl`. Usage: export_plain.py
USERBASE.DAT [OUT]. Prints the number of records and the loop's seconds to
stderr."""
import json
import struct
import sys
import time

from userbase_layout import FIELDS, RECORD_SIZE, clock, date, flags, text

CODES = {("unsigned", 1): "B", ("unsigned", 2): "H", ("unsigned", 4): "I", ("signed", 2): "h", ("signed", 4): "i"}


def layout():
    fmt, convert = "<", []
    for name, _, size, kind in FIELDS:
        if kind == "bytes" or name == "password":
            fmt += f"{size}x"
        elif kind in ("text", "date", "time"):
            fmt += f"{size}s"
            convert.append((name, {"text": text, "date": date, "time": clock}[kind]))
        elif kind == "flags":
            fmt += "I"
            convert.append((name, flags))
        else:
            fmt += CODES[(kind, size)]
            convert.append((name, None))
    return struct.Struct(fmt), convert


def main():
    record, convert = layout()
    start = time.perf_counter()
    count = 0
    out = open(sys.argv[2], "w", encoding="utf-8") if len(sys.argv) > 2 else sys.stdout
    with open(sys.argv[1], "rb") as f:
        while True:
            chunk = f.read(RECORD_SIZE * 64)
            for at in range(0, len(chunk) - RECORD_SIZE + 1, RECORD_SIZE):
                values = record.unpack_from(chunk, at)
                obj = {"record": count + 1}
                for (name, conv), value in zip(convert, values):
                    obj[name] = conv(value) if conv else value
                out.write(json.dumps(obj, ensure_ascii=False, separators=(",", ":")))
                out.write("\n")
                count += 1
            if len(chunk) < RECORD_SIZE * 64:
                break
    out.flush()
    print(count, f"{time.perf_counter() - start:.6f}", file=sys.stderr)


main()
