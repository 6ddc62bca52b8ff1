#!/usr/bin/env python3
"""Reads a CSV file with Python's csv module and a JSON-lines file with its
json module, and prints each row's fields as hex of their UTF-8 bytes, one
row a line (fields split by spaces, "-" for an empty one). Usage:
text_read.py FILE.csv FILE.jsonl"""
import csv
import json
import sys


def show(fields):
    print(" ".join(f.encode("utf-8").hex() or "-" for f in fields))


with open(sys.argv[1], newline="", encoding="utf-8") as f:
    for row in csv.reader(f):
        show(row)
print("json")
with open(sys.argv[2], encoding="utf-8") as f:
    for line in f:
        obj = json.loads(line)
        show([obj[k] for k in sorted(obj, key=int)])
