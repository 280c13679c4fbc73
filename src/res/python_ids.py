#!/usr/bin/env python3
"""Writes tolvex_ids.py for the Python tests: the dialog and control ids of
resource.h, the string ids and texts of strings.def and the progress codes of
run/progress_messages.h, by the same names as in C++, so that the tests type
neither a number nor a text of their own."""
import argparse
import re

parser = argparse.ArgumentParser()
parser.add_argument("--resource-header", required=True)
parser.add_argument("--strings", required=True)
parser.add_argument("--progress-header", required=True)
parser.add_argument("--out", required=True)
args = parser.parse_args()

with open(args.resource_header, encoding="latin-1") as header:
    ids = re.findall(r"^#define ((?:IDD|IDC)_[A-Z0-9_]+) +([0-9]+)", header.read(), re.M)
LITERAL = r'"((?:[^"\\]|\\.)*)"'
with open(args.strings, encoding="latin-1") as table:
    # (name, id, German text, English text or None)
    strings = [(m[1], m[2], m[3], m[4]) for m in re.finditer(
        r"^TOLVEX_(?:STRING|TEXT)\((IDS_[A-Z0-9_]+), ([0-9]+), " + LITERAL + r"(?:, " + LITERAL + r")?\)$",
        table.read(), re.M)]


def c_literal(body):
    """The text of a C string literal's body: octal escapes are Windows-1252 bytes."""
    escapes = {"n": b"\n", "t": b"\t", "r": b"\r", "\\": b"\\", '"': b'"', "'": b"'"}
    data = re.sub(rb"\\([0-7]{1,3}|.)",
                  lambda m: bytes([int(m[1], 8)]) if m[1][:1].isdigit() else escapes[m[1].decode()],
                  body.encode("latin-1"))
    return data.decode("cp1252")
with open(args.progress_header, encoding="latin-1") as header:
    codes = re.findall(r"^constexpr int (PROGRESS_[A-Z_]+) = ([0-9]+);", header.read(), re.M)

lines = ['"""Ids of Tolvex\'s dialogs, controls and strings, the texts, and the progress codes, by name.',
         "",
         "Written by src/res/python_ids.py; not to be edited.",
         '"""',
         "import re",
         "",
         "# The buttons' ids of the Windows headers.",
         "IDOK = 1",
         "IDCANCEL = 2",
         "IDYES = 6",
         "IDNO = 7",
         ""]
lines += [f"{name} = {value}" for name, value in ids]
lines += [""]
lines += [f"{name} = {value}" for name, value, _, _ in strings]
lines += ["", "# The string table's texts by id, as the system writes them (decoded from Windows-1252).",
          "TEXTS = {"]
lines += [f"    {name}: {c_literal(text)!r}," for name, _, text, _ in strings]
lines += ["}",
          "# The English texts of the ids that have one; the others are German in every language.",
          "ENGLISH_TEXTS = {"]
lines += [f"    {name}: {c_literal(english)!r}," for name, _, _, english in strings if english is not None]
lines += ["}",
          "",
          "",
          "def text(string_id, *inserts, english=False):",
          '    """The text `string_id` with "%1", "%2", ... replaced by `inserts`, as the system formats it;',
          '    `english`: as an installer in any language but German shows it."""',
          "    pattern = ENGLISH_TEXTS.get(string_id, TEXTS[string_id]) if english else TEXTS[string_id]",
          "    return re.sub(r\"%([1-9])\", lambda m: inserts[int(m[1]) - 1] if int(m[1]) <= len(inserts) else m[0],",
          "                  pattern)",
          ""]
lines += [f"{name} = {value}" for name, value in codes]
text = "\n".join(lines) + "\n"
try:
    with open(args.out, encoding="utf-8") as old:
        unchanged = old.read() == text
except OSError:
    unchanged = False
if not unchanged:
    with open(args.out, "w", encoding="utf-8") as out:
        out.write(text)
