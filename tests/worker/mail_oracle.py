#!/usr/bin/env python3
"""The attachments of a message or a mailbox as Python's email package reads
them: every leaf part (walk() goes into nested multiparts and forwarded
messages), kept when it is an attachment (Content-Disposition: attachment, a
file name, or a type other than text/*). Each is named as Ombrel names it:
its file name (RFC 2231 by email, RFC 2047 words decoded here too), else
attachment-M-P plus the extension of its type.

Run as a program: mail_oracle.py TEXT FOLDER [TEXT FOLDER...] writes each
text's into its FOLDER.
"""

import email
import email.header
import re
import sys

# The types the tests give unnamed parts, with Ombrel's extensions.
EXTENSIONS = {
    'application/octet-stream': '.bin',
    'application/pdf': '.pdf',
    'application/zip': '.zip',
    'image/jpeg': '.jpg',
    'image/png': '.png',
    'text/plain': '.txt',
    'text/csv': '.csv',
    'message/rfc822': '.eml',
}


def split_mailbox(data):
    """The messages of a text: a mailbox's, each after its "From " line
    (">From " lines unquoted), or the one message."""
    if not data.startswith(b'From '):
        return [data]
    messages = []
    for chunk in re.split(rb'(?:^|(?<=\n))From [^\n]*\n', data)[1:]:
        messages.append(re.sub(rb'(?m)^>(>*From )', rb'\1', chunk))
    return messages


def decoded_name(name):
    if name is None:
        return None
    if '=?' in name:
        name = str(email.header.make_header(email.header.decode_header(name)))
    return name


def attachments(data):
    """[(name, bytes)] in the order of the text."""
    found = []
    for number, text in enumerate(split_mailbox(data), 1):
        message = email.message_from_bytes(text)
        part_number = 0
        for part in message.walk():
            if part.is_multipart():
                continue
            part_number += 1
            ctype = part.get_content_type()
            name = decoded_name(part.get_filename())
            if name is not None and not name.strip():
                name = None
            if not (part.get_content_disposition() == 'attachment' or name or
                    not ctype.startswith('text/')):
                continue
            payload = part.get_payload(decode=True) or b''
            if name is None and part.get('content-transfer-encoding', '').strip().lower() in (
                    'x-uuencode', 'x-uue', 'uuencode', 'uue'):
                # A UU part's begin line names the file when the part does not.
                begin = re.search(rb'(?m)^begin [0-7]+ ([^\r\n]*)', part.get_payload().encode(
                    'ascii', 'surrogateescape'))
                name = begin.group(1).decode('utf-8', 'replace') if begin else None
            if name is None:
                name = 'attachment-%d-%d%s' % (number, part_number,
                                               EXTENSIONS.get(ctype, '.bin'))
            # The one name rule: the part after the last slash, no trailing
            # blanks.
            name = re.split(r'[/\\]', name)[-1].rstrip(' \t')
            found.append((name, payload))
    return found


if __name__ == '__main__':
    import os
    for text, folder in zip(sys.argv[1::2], sys.argv[2::2]):
        with open(text, 'rb') as source:
            data = source.read()
        os.makedirs(folder, exist_ok=True)
        for name, payload in attachments(data):
            with open(os.path.join(folder, name), 'wb') as out:
                out.write(payload)
