#!/usr/bin/env python3
"""Makes many small UU texts for bench/compare.sh:

    make-uu-texts.py COUNT DIR

writes COUNT random files of 1 to 4 KiB, each only as its text
DIR/texts/fNNNNN.bin.uue (begin line "begin 644 fNNNNN.bin", LF line ends,
"`" for a zero, as uuencode writes them), all of them one after the other
in DIR/all.uue, and DIR/files.sha256: each file's SHA-256 and name, as
sha256sum -c reads it. The bytes come from a fixed seed.
"""

import binascii
import hashlib
import os
import random
import sys


def uuencode(data, name):
    lines = [b"begin 644 " + name.encode("ascii")]
    lines += [binascii.b2a_uu(data[at:at + 45], backtick=True)[:-1]
              for at in range(0, len(data), 45)]
    lines += [b"`", b"end", b""]
    return b"\n".join(lines)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make-uu-texts.py COUNT DIR")
    count, folder = int(sys.argv[1]), sys.argv[2]
    os.makedirs(os.path.join(folder, "texts"), exist_ok=True)
    rng = random.Random(20261216)
    sums = []
    with open(os.path.join(folder, "all.uue"), "wb") as together:
        for number in range(1, count + 1):
            name = "f%05d.bin" % number
            data = rng.randbytes(rng.randint(1024, 4096))
            text = uuencode(data, name)
            with open(os.path.join(folder, "texts", name + ".uue"), "wb") as out:
                out.write(text)
            together.write(text)
            sums.append("%s  %s\n" % (hashlib.sha256(data).hexdigest(), name))
    with open(os.path.join(folder, "files.sha256"), "w") as out:
        out.writelines(sums)


if __name__ == "__main__":
    main()
