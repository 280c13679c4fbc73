#!/usr/bin/env python3
"""Writes tolvex_ids.py for the Python tests: the dialog, control and string ids of
resource.h and the progress codes of run/progress_messages.h, by the same names as
in C++, so that the tests never type a number of their own."""
import argparse
import re

parser = argparse.ArgumentParser()
parser.add_argument("--resource-header", required=True)
parser.add_argument("--progress-header", required=True)
parser.add_argument("--out", required=True)
args = parser.parse_args()

with open(args.resource_header, encoding="latin-1") as header:
    ids = re.findall(r"^#define ((?:IDD|IDC|IDS)_[A-Z0-9_]+) +([0-9]+)", header.read(), re.M)
with open(args.progress_header, encoding="latin-1") as header:
    codes = re.findall(r"^constexpr int (PROGRESS_[A-Z_]+) = ([0-9]+);", header.read(), re.M)

lines = ['"""Ids of Tolvex\'s dialogs, controls and strings, and the progress codes, by name.',
         "",
         "Written by src/res/python_ids.py; not to be edited.",
         '"""',
         "",
         "# The buttons' ids of the Windows headers.",
         "IDOK = 1",
         "IDCANCEL = 2",
         ""]
lines += [f"{name} = {value}" for name, value in ids]
lines += [""]
lines += [f"{name} = {value}" for name, value in codes]
text = "\n".join(lines) + "\n"
try:
    with open(args.out, encoding="latin-1") as old:
        unchanged = old.read() == text
except OSError:
    unchanged = False
if not unchanged:
    with open(args.out, "w", encoding="latin-1") as out:
        out.write(text)
