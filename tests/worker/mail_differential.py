#!/usr/bin/env python3
"""Holds Ombrel's mail decoding to Python's email package: messages shaped as
mail programs write them (Outlook, Thunderbird, Apple Mail, Gmail: their
boundaries, header layouts, name encodings and line lengths), forwarded
messages and random nestings, with CR LF or LF, each decoded by
`ombrel-cli decode --all -d DIR`; the set of attachment names and bytes must
be the one mail_oracle.py finds, beside the files of UU and Base64 blocks
with no end line that some text parts end in (each ends where its part
does). Some are also put together as a mailbox.

usage: mail_differential.py OMBREL_CLI [COUNT] [SEED]
"""

import base64
import binascii
import os
import quopri
import random
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing written beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mail_oracle  # noqa: E402

LEAF_TYPES = ['application/pdf', 'application/octet-stream', 'application/zip',
              'image/jpeg', 'image/png', 'text/csv']
NAMES = ['report.pdf', 'photo 1.jpg', 'data.bin', 'Q3 figures.csv', 'archive.zip',
         'Straße.pdf', 'café menu.pdf', 'résumé.doc', '日本語.txt', 'naïve – notes.txt',
         'a;b.pdf', 'x "quoted".txt']


class Gen:
    def __init__(self, rnd, extra):
        self.r = rnd
        self.names = set()
        # Framed blocks with no end line in text parts, drawn from a
        # generator of their own (the messages stay those of the seed):
        # name, bytes, and whether the decode says "No end line.".
        self.extra = extra
        self.in_text = {}
        self.no_end = False

    def block_in_text(self):
        """A UU or Base64 block with no end line, for the end of a text
        part: it ends where the part does, the bytes it has kept."""
        x = self.extra
        name = 'in-text-%d.bin' % len(self.in_text)
        data = bytes(x.getrandbits(8) for _ in range(x.choice([0, 5, 45, 100, 1000])))
        if x.random() < 0.5:
            lines = ['begin 644 ' + name]
            lines += [binascii.b2a_uu(data[i:i + 45], backtick=True).decode().rstrip('\n')
                      for i in range(0, len(data), 45)]
            self.no_end = True
        else:
            text = base64.b64encode(data).decode()
            lines = ['begin-base64 644 ' + name] + [text[i:i + 76] for i in range(0, len(text), 76)]
            # An "=" that ends the data ends the block too.
            self.no_end = self.no_end or '=' not in text
        self.in_text[name] = data
        return '\n' + '\n'.join(lines)

    def payload(self):
        r = self.r
        size = r.choice([0, 1, 2, 3, 57, 100, 1000, 4096, 20000])
        return bytes(r.getrandbits(8) for _ in range(size))

    def name(self):
        while True:
            base = self.r.choice(NAMES)
            stem, dot, ext = base.rpartition('.')
            name = '%s%d.%s' % (stem, self.r.randrange(1000), ext)
            if name not in self.names:
                self.names.add(name)
                return name

    def boundary(self, style):
        r = self.r
        if style == 'outlook':
            return '----=_NextPart_%03d_%04X_01D%05X.%08X' % (
                r.randrange(4), r.randrange(65536), r.randrange(1 << 20), r.getrandbits(32))
        if style == 'thunderbird':
            return '------------%024X' % r.getrandbits(96)
        if style == 'apple':
            return 'Apple-Mail=_%08X-%04X-%04X-%04X-%012X' % (
                r.getrandbits(32), r.getrandbits(16), r.getrandbits(16), r.getrandbits(16),
                r.getrandbits(48))
        if style == 'gmail':
            return '000000000000%012x' % r.getrandbits(48)
        return 'b%d_%x' % (r.randrange(100), r.getrandbits(40))

    def name_params(self, style, name, key):
        """The name parameter as the style writes it."""
        if all(ord(c) < 128 for c in name):
            if style == 'apple' and ' ' not in name and ';' not in name and '"' not in name:
                return '%s=%s' % (key, name)
            return '%s="%s"' % (key, name.replace('\\', '\\\\').replace('"', '\\"'))
        raw = name.encode('utf-8')
        if style in ('outlook', 'gmail'):
            word = base64.b64encode(raw).decode()
            return '%s="=?UTF-8?B?%s?="' % (key, word)
        pct = ''.join(chr(b) if b < 128 and (chr(b).isalnum() or chr(b) in '.-_') else '%%%02X' % b
                      for b in raw)
        if style == 'thunderbird' and len(pct) > 20:
            cut = pct[:20].rfind('%') if '%' in pct[17:20] else 20
            cut = cut if cut > 0 else 20
            return "%s*0*=UTF-8''%s;\n %s*1*=%s" % (key, pct[:cut], key, pct[cut:])
        return "%s*=UTF-8''%s" % (key, pct)

    def encode(self, data, encoding, style):
        r = self.r
        if encoding == 'base64':
            width = {'thunderbird': 72, 'outlook': 76, 'gmail': 76, 'apple': 76}.get(
                style, r.choice([60, 64, 76, 4000]))
            text = base64.b64encode(data).decode()
            return '\n'.join(text[i:i + width] for i in range(0, len(text), width))
        if encoding == 'quoted-printable':
            return quopri.encodestring(data).decode('ascii').rstrip('\n')
        if encoding == 'x-uuencode':
            lines = ['begin 644 uu.bin']
            for i in range(0, len(data), 45):
                lines.append(binascii.b2a_uu(data[i:i + 45]).decode().rstrip('\n'))
            lines += ['`', 'end']
            return '\n'.join(lines)
        raise ValueError(encoding)

    def leaf(self, style, depth):
        r = self.r
        kind = r.random()
        if kind < 0.25:
            # Body text, plain or HTML, not written.
            sub = r.choice(['plain', 'html'])
            body = 'Hello,\n\nplease find the files attached.\n-- \nSent from my phone'
            if sub == 'html':
                body = '<html><body><p>Hello</p></body></html>'
            elif self.extra.random() < 0.3:
                body += self.block_in_text()
            cte = r.choice(['7bit', 'quoted-printable', None])
            head = 'Content-Type: text/%s; charset="utf-8"\n' % sub
            if cte:
                head += 'Content-Transfer-Encoding: %s\n' % cte
            return head + '\n' + body
        ctype = r.choice(LEAF_TYPES)
        named = r.random() < 0.8
        name = self.name() if named else None
        encoding = r.choice(['base64'] * 5 + ['quoted-printable', 'x-uuencode', '7bit', '8bit'])
        if ctype.startswith('text/') and not named:
            named, name = True, self.name()
        data = self.payload()
        if encoding == '7bit':
            words = [''.join(r.choice('abcdefghij KLM.,') for _ in range(r.randrange(1, 60)))
                     for _ in range(r.randrange(1, 20))]
            body = '\n'.join(words)
        elif encoding == '8bit':
            # Any byte but the line ends, which the message's own become.
            pieces = [bytes(b for b in data[i:i + 50] if b not in (10, 13))
                      for i in range(0, len(data), 50)]
            body = b'\n'.join(pieces).decode('latin-1')
        else:
            body = self.encode(data, encoding, style)
        lines = []
        if name is not None and r.random() < 0.7:
            lines.append('Content-Type: %s;\n\t%s' % (ctype, self.name_params(style, name, 'name')))
        else:
            lines.append('Content-Type: %s' % ctype)
        lines.append('Content-Transfer-Encoding: %s' % encoding)
        if name is not None:
            lines.append('Content-Disposition: attachment;\n %s' %
                         self.name_params(style, name, 'filename'))
        elif r.random() < 0.5:
            lines.append('Content-Disposition: inline')
            lines.append('Content-ID: <part%d@example>' % r.randrange(10 ** 6))
        if style == 'gmail':
            lines.append('X-Attachment-Id: f_%x' % r.getrandbits(32))
        return '\n'.join(lines) + '\n\n' + body

    def multipart(self, style, depth):
        r = self.r
        boundary = self.boundary(style)
        subtype = r.choice(['mixed', 'mixed', 'alternative', 'related'])
        quoted = style != 'random' or r.random() < 0.5
        head = 'Content-Type: multipart/%s;\n\tboundary=%s' % (
            subtype, '"%s"' % boundary if quoted else boundary)
        parts = []
        for _ in range(r.randrange(1, 4)):
            choice = r.random()
            if depth < 3 and choice < 0.15:
                parts.append(self.multipart(style, depth + 1))
            elif depth < 3 and choice < 0.25:
                parts.append('Content-Type: message/rfc822\nContent-Disposition: inline\n\n' +
                             self.message(style, depth + 1))
            else:
                parts.append(self.leaf(style, depth))
        preamble = 'This is a multi-part message in MIME format.\n\n' if r.random() < 0.5 else ''
        body = preamble
        for part in parts:
            body += '--%s\n%s\n' % (boundary, part)
        body += '--%s--' % boundary
        if r.random() < 0.3:
            body += '\n\nepilogue text\n'
        return head + '\n\n' + body

    def message(self, style, depth=0):
        r = self.r
        head = ('From: Someone <someone@example.org>\nTo: you@example.org\n'
                'Subject: files %d\nDate: Tue, 15 Dec 2026 10:00:00 +0000\n'
                'Message-ID: <%x@example.org>\nMIME-Version: 1.0\n') % (
                    r.randrange(100), r.getrandbits(64))
        if style == 'outlook':
            head += 'X-Mailer: Microsoft Outlook 16.0\nThread-Index: AQHZ\n'
        if r.random() < 0.2 and depth == 0:
            # A message that is one attachment.
            return head + self.leaf(style, depth)
        return head + self.multipart(style, depth)


def run(cli, text, folder):
    path = os.path.join(folder, 'message.eml')
    out = os.path.join(folder, 'out')
    os.mkdir(out)
    with open(path, 'wb') as f:
        f.write(text)
    done = subprocess.run([cli, 'decode', '--all', '-d', out, path], capture_output=True)
    written = {}
    for name in os.listdir(out):
        with open(os.path.join(out, name), 'rb') as f:
            written[name] = f.read()
    return done, written


def check(cli, text, label, folder, in_text=None, no_end=False):
    """in_text: the files of blocks in text parts, which email does not
    see; no_end: one of them has no end."""
    expected = mail_oracle.attachments(text)
    done, written = run(cli, text, folder)
    want = dict(expected)
    problems = []
    if len(want) != len(expected):
        problems.append('the oracle found a name twice')
    if in_text:
        want.update(in_text)
    if written != want:
        problems.append('names: ours %s, email %s' % (sorted(written), sorted(want)))
        for name in sorted(set(written) & set(want)):
            if written[name] != want[name]:
                problems.append('%s: %d bytes, email %d' % (name, len(written[name]),
                                                            len(want[name])))
    status = 3 if no_end else 0 if want else 1
    if done.returncode != status:
        problems.append('exit %d, not %d: %s' % (done.returncode, status,
                                                 done.stderr.decode(errors='replace')))
    if problems:
        keep = os.path.join(tempfile.gettempdir(), 'mail-differential-' + label + '.eml')
        with open(keep, 'wb') as f:
            f.write(text)
        print('%s (kept as %s):\n  %s' % (label, keep, '\n  '.join(problems)))
        return False
    return True


def main():
    cli = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 300
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 2026
    r = random.Random(seed)
    extra = random.Random(seed + 1)
    failures = 0
    texts = []
    with tempfile.TemporaryDirectory() as top:
        for i in range(count):
            gen = Gen(r, extra)
            style = ['outlook', 'thunderbird', 'apple', 'gmail', 'random'][i % 5]
            text = gen.message(style)
            crlf = r.random() < 0.5
            data = text.encode('latin-1', errors='strict') if all(
                ord(c) < 256 for c in text) else text.encode('utf-8')
            data = data.replace(b'\n', b'\r\n') if crlf else data
            if not gen.in_text:
                texts.append(data)  # the mailbox is held to email alone
            folder = os.path.join(top, str(i))
            os.mkdir(folder)
            if not check(cli, data, '%d-%s%s' % (i, style, '-crlf' if crlf else ''), folder,
                         gen.in_text, gen.no_end):
                failures += 1
            shutil.rmtree(folder)
        # A mailbox of the LF messages whose attachment names differ.
        box = b''
        names = set()
        for data in texts:
            found = {name for name, _ in mail_oracle.attachments(data)}
            if b'\r\n' in data or found & names or not data.rstrip().endswith(b'--') or \
                    any(n.startswith('attachment-') for n in found):
                continue
            names |= found
            box += b'From someone@example.org Tue Dec 15 10:00:00 2026\n' + data + b'\n\n'
        folder = os.path.join(top, 'box')
        os.mkdir(folder)
        if not check(cli, box, 'mailbox', folder):
            failures += 1
    print('%d of %d messages and one mailbox differ from Python\'s email' % (failures, count))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
