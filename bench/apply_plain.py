#!/usr/bin/env python3
"""The plain way to set one field in every user record: read each 1331-byte
record, change the 16-bit Level with struct, write it back. Nobody's on-line
state is checked. Usage: apply_plain.py USERBASE.DAT LEVEL. Prints the number
of records and the loop's seconds."""
import struct
import sys
import time

RECORD_SIZE = 1331
LEVEL_OFFSET = 0x60


def main():
    path = sys.argv[1]
    level = int(sys.argv[2])
    start = time.perf_counter()
    count = 0
    with open(path, "r+b") as f:
        while True:
            f.seek(count * RECORD_SIZE)
            record = bytearray(f.read(RECORD_SIZE))
            if len(record) < RECORD_SIZE:
                break
            struct.pack_into("<H", record, LEVEL_OFFSET, level)
            f.seek(count * RECORD_SIZE)
            f.write(record)
            count += 1
    print(count, f"{time.perf_counter() - start:.6f}")


main()
