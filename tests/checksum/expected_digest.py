#!/usr/bin/env python3
"""Program name and checksum of files, computed apart from the library.

For every native path given, prints one line: the program name, a tab and the
MD5 (hashlib) of the program name followed by the file's content. The program
name is the path with "\\" for "/", lower-cased in Windows-1252, from the
"htdocs" of its first "\\htdocs" on. A file that cannot be read gets an empty
checksum.
"""
import hashlib
import os
import sys


def program_name(native_path: bytes) -> bytes:
    text = native_path.replace(b"/", b"\\").decode("cp1252", "surrogateescape")
    lower = text.lower().encode("cp1252", "surrogateescape")
    at = lower.find(b"\\htdocs")
    return lower[at + 1:] if at >= 0 else lower


def main() -> int:
    out = sys.stdout.buffer
    for arg in sys.argv[1:]:
        path = os.fsencode(arg)
        name = program_name(path)
        try:
            with open(path, "rb") as f:
                content = f.read()
            checksum = hashlib.md5(name + content).hexdigest().encode()
        except OSError:
            checksum = b""
        out.write(name + b"\t" + checksum + b"\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
