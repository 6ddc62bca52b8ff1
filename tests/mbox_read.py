#!/usr/bin/env python3
# Reads an mbox file with Python's own mailbox module and prints each message
# as lines "NAME HEX": the separator line, the decoded headers and the UTF-8
# body, every value as the hex of its UTF-8 bytes. "message" starts a message.
import email.header
import mailbox
import sys


def text(value):
    if value is None:
        return ""
    return str(email.header.make_header(email.header.decode_header(value)))


for msg in mailbox.mbox(sys.argv[1], create=False):
    fields = {
        "separator": msg.get_from(),
        "from": text(msg["From"]),
        "to": text(msg["To"]),
        "subject": text(msg["Subject"]),
        "date": text(msg["Date"]),
        "id": text(msg["Message-ID"]),
        "mime": text(msg["MIME-Version"]),
        "type": msg.get_content_type(),
        "charset": msg.get_content_charset() or "",
        "encoding": text(msg["Content-Transfer-Encoding"]),
        "headers": ",".join(msg.keys()),
        "body": msg.get_payload(decode=True).decode("utf-8"),
    }
    print("message")
    for name, value in fields.items():
        print(name, value.encode("utf-8").hex())
