#!/usr/bin/env python3
"""Makes a mailbox of mixed messages for bench/compare.sh, with Python's
email package, from slices of a source file:

    make-mail.py SOURCE MIB DIR

writes DIR/box.mbox (messages after "From " lines, MIB MiB or a message
more), the same messages as DIR/eml/mNNNNNN.eml, and DIR/attachments.sha256
(every attachment's SHA-256 and name, as sha256sum -c reads it). The
messages take five shapes in turn:

  - multipart/mixed: a text and two base64 attachments;
  - multipart/mixed: a text and a quoted-printable attachment;
  - multipart/alternative: a text, then a multipart/mixed of an HTML text
    and a base64 attachment;
  - multipart/mixed: a text and a forwarded message (message/rfc822) that
    holds a base64 attachment;
  - multipart/mixed: a text and an x-uuencode part.

Sizes and slices come from a fixed seed: the same SOURCE gives the same
attachments. Prints the count of messages and of attachments of each kind.
"""

import binascii
import hashlib
import io
import os
import random
import sys
from email.generator import BytesGenerator
from email.mime.base import MIMEBase
from email.mime.message import MIMEMessage
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
from email.utils import formatdate

KIB = 1024
MIB = 1024 * KIB


class Source:
    """Slices of a file, again from its start past its end."""

    def __init__(self, path):
        self.file = open(path, "rb")
        self.size = os.fstat(self.file.fileno()).st_size
        if self.size == 0:
            sys.exit("make-mail.py: the source is empty")

    def slice(self, offset, length):
        out = bytearray()
        offset %= self.size
        while len(out) < length:
            self.file.seek(offset)
            out += self.file.read(min(length - len(out), self.size - offset))
            offset = 0
        return bytes(out)


def headers(msg, number, subject):
    msg["From"] = "Anna <anna@example.org>"
    msg["To"] = "bob@example.org"
    msg["Subject"] = "%s %d" % (subject, number)
    msg["Date"] = formatdate(1797328800 + number * 60, usegmt=True)
    msg["Message-ID"] = "<m%06d@example.org>" % number
    return msg


def text(body):
    return MIMEText(body + "\n", "plain", "us-ascii")


# The attachments' bodies are encoded here, with binascii, and put in place
# of a token once the email package has written the rest: its generator
# takes a line at a time, several times as long.
bodies = {}


def encoded_part(body, encoding, name):
    token = "@body-%d@" % len(bodies)
    bodies[token.encode("ascii")] = body
    part = MIMEBase("application", "octet-stream", name=name)
    part.set_payload(token)  # the line break before the boundary is the boundary's
    part["Content-Transfer-Encoding"] = encoding
    part.add_header("Content-Disposition", "attachment", filename=name)
    return part


def base64_part(data, name):
    flat = binascii.b2a_base64(data, newline=False)
    body = b"\n".join([flat[at:at + 76] for at in range(0, len(flat), 76)])
    return encoded_part(body, "base64", name)


def quoted_printable_part(data, name):
    # Binary data: CR and LF are encoded too (=0D, =0A), spaces and tabs
    # everywhere, so no body line starts with "From ".
    return encoded_part(binascii.b2a_qp(data, quotetabs=True, istext=False),
                        "quoted-printable", name)


def uuencode_part(data, name):
    lines = [b"begin 644 " + name.encode("ascii")]
    lines += [binascii.b2a_uu(data[at:at + 45], backtick=True)[:-1]
              for at in range(0, len(data), 45)]
    lines += [b"`", b"end"]
    return encoded_part(b"\n".join(lines), "x-uuencode", name)


def message(shape, number, attach):
    """The message of a shape; attach(size range, name) gives an attachment's bytes."""
    name = lambda tag: "a%06d-%s.bin" % (number, tag)
    if shape == 0:
        msg = MIMEMultipart("mixed")
        msg.attach(text("Two files."))
        msg.attach(base64_part(attach((64 * KIB, 2 * MIB), name("b64")), name("b64")))
        msg.attach(base64_part(attach((4 * KIB, 256 * KIB), name("b64s")), name("b64s")))
        return headers(msg, number, "files")
    if shape == 1:
        msg = MIMEMultipart("mixed")
        msg.attach(text("A file, quoted-printable."))
        msg.attach(quoted_printable_part(attach((16 * KIB, 512 * KIB), name("qp")), name("qp")))
        return headers(msg, number, "quoted")
    if shape == 2:
        inner = MIMEMultipart("mixed")
        inner.attach(MIMEText("<p>The file.</p>\n", "html", "utf-8"))
        inner.attach(base64_part(attach((64 * KIB, 2 * MIB), name("alt")), name("alt")))
        msg = MIMEMultipart("alternative")
        msg.attach(text("The file, in the HTML version."))
        msg.attach(inner)
        return headers(msg, number, "alternative")
    if shape == 3:
        forwarded = MIMEMultipart("mixed")
        forwarded.attach(text("The file I was sent."))
        forwarded.attach(base64_part(attach((64 * KIB, 2 * MIB), name("fwd")), name("fwd")))
        headers(forwarded, number, "original")
        msg = MIMEMultipart("mixed")
        msg.attach(text("Forwarded below."))
        msg.attach(MIMEMessage(forwarded))
        return headers(msg, number, "Fwd: original")
    msg = MIMEMultipart("mixed")
    msg.attach(text("A file, uuencoded."))
    msg.attach(uuencode_part(attach((64 * KIB, 1 * MIB), name("uu")), name("uu")))
    return headers(msg, number, "uuencoded")


def to_bytes(msg):
    out = io.BytesIO()
    BytesGenerator(out, mangle_from_=False, maxheaderlen=78).flatten(msg)
    data = out.getvalue()
    pieces, at = [], 0
    for token, body in bodies.items():  # in the order the parts are written
        found = data.index(token, at)
        pieces += [data[at:found], body]
        at = found + len(token)
    data = b"".join(pieces) + data[at:]
    bodies.clear()
    return data if data.endswith(b"\n") else data + b"\n"


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: make-mail.py SOURCE MIB DIR")
    source = Source(sys.argv[1])
    target = int(sys.argv[2]) * MIB
    folder = sys.argv[3]
    os.makedirs(os.path.join(folder, "eml"), exist_ok=True)
    rng = random.Random(20261215)
    kinds = {}
    sums = []

    def attach(sizes, name):
        data = source.slice(rng.randrange(source.size), rng.randint(*sizes))
        sums.append("%s  %s\n" % (hashlib.sha256(data).hexdigest(), name))
        kind = name.rsplit("-", 1)[1][:-4]
        kinds[kind] = kinds.get(kind, 0) + 1
        return data

    written = 0
    number = 0
    with open(os.path.join(folder, "box.mbox"), "wb") as box:
        while written < target:
            number += 1
            data = to_bytes(message((number - 1) % 5, number, attach))
            if b"\nFrom " in data:
                sys.exit("make-mail.py: a body line starts with From")
            with open(os.path.join(folder, "eml", "m%06d.eml" % number), "wb") as eml:
                eml.write(data)
            box.write(b"From anna@example.org Tue Dec 15 10:00:00 2026\n")
            box.write(data)
            box.write(b"\n")
            written = box.tell()
    with open(os.path.join(folder, "attachments.sha256"), "w") as out:
        out.writelines(sums)
    print("%d messages, %d attachments (%s)" % (
        number, len(sums), ", ".join("%s %d" % kv for kv in sorted(kinds.items()))))


if __name__ == "__main__":
    main()
