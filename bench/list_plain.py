#!/usr/bin/env python3
"""The plain way to list every user as CSV: read the user base with struct,
write number, name, alias, level, city and last call with the csv module (a
header row first). The yardstick of `torvex list --format csv`. Usage:
list_plain.py USERBASE.DAT [OUT]. Prints the number of records and the
loop's seconds to stderr."""
import csv
import struct
import sys
import time

from userbase_layout import RECORD_SIZE, date, text

# name at 0x004, alias at 0x028, level at 0x060, city at 0x096, last call at 0x250
RECORD = struct.Struct("<4x36s36s20xH52x26s416x3s")


def main():
    start = time.perf_counter()
    count = 0
    out = open(sys.argv[2], "w", encoding="utf-8", newline="") if len(sys.argv) > 2 else sys.stdout
    writer = csv.writer(out)
    writer.writerow(["record", "name", "alias", "level", "city", "last_date"])
    with open(sys.argv[1], "rb") as f:
        while True:
            chunk = f.read(RECORD_SIZE * 64)
            for at in range(0, len(chunk) - RECORD_SIZE + 1, RECORD_SIZE):
                name, alias, level, city, last = RECORD.unpack_from(chunk, at)
                count += 1
                writer.writerow([count, text(name), text(alias), level, text(city), date(last) or ""])
            if len(chunk) < RECORD_SIZE * 64:
                break
    out.flush()
    print(count, f"{time.perf_counter() - start:.6f}", file=sys.stderr)


main()
