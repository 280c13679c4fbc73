#!/usr/bin/env python3
"""Checks what the checkout tracks: no leftovers of a merge or a patch (*.orig,
*.rej), and no include that reaches into another layer by a relative path
("../run/progress_messages.h" from src/log), which would pass by the layers'
link folders and so by the build's check of what a layer may see. Each layer
(src/<layer>/, tests/<layer>/) and each other top folder (bench/, host/,
fuzz/, ...) includes another's headers only through its include directories.

usage: check-tree.py [CHECKOUT]   (default: the checkout this script is in)
Prints every finding and exits 1 when there is one.
"""
import os
import re
import subprocess
import sys

LEFTOVER_ENDINGS = (".orig", ".rej")
SOURCE_ENDINGS = (".c", ".cc", ".h", ".rc")
QUOTED_INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def tracked_files(checkout):
    listing = subprocess.run(["git", "-C", checkout, "ls-files", "-z"], check=True, capture_output=True).stdout
    return [name for name in listing.decode("utf-8", "surrogateescape").split("\0") if name]


def unit_of(path):
    """The layer a tracked path belongs to: src/<layer> and tests/<layer>, else its top folder."""
    parts = path.split("/")
    if parts[0] in ("src", "tests") and len(parts) > 2:
        return "/".join(parts[:2])
    return parts[0] if len(parts) > 1 else ""


def include_findings(checkout, path):
    findings = []
    with open(os.path.join(checkout, path), encoding="latin-1") as source:
        for number, line in enumerate(source, 1):
            match = QUOTED_INCLUDE.match(line)
            if not match or ".." not in match.group(1).split("/"):
                continue
            target = os.path.normpath(os.path.join(os.path.dirname(path), match.group(1)))
            if target.startswith("..") or unit_of(target) != unit_of(path):
                findings.append(f"{path}:{number}: includes \"{match.group(1)}\" from outside {unit_of(path)}/"
                                " by a relative path; include it through the layer's include directories")
    return findings


def findings_of(checkout):
    findings = []
    for path in tracked_files(checkout):
        if path.endswith(LEFTOVER_ENDINGS):
            findings.append(f"{path}: a leftover of a merge or a patch is tracked")
        elif path.endswith(SOURCE_ENDINGS) and os.path.isfile(os.path.join(checkout, path)):
            findings.extend(include_findings(checkout, path))
    return findings


def main(argv):
    checkout = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    findings = findings_of(checkout)
    for finding in findings:
        print(finding)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
