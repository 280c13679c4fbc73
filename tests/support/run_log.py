"""The run log as the Python tests read it, the twin of run_log_reader.h: entries
"DD.MM.YYYY hh:mm:ss text", each line ending in CR LF, in the ANSI code page, or
in UTF-8 after the UTF-8 byte order mark; the entry of a failed statement goes on
in lines without a stamp."""

import datetime
import re

STAMP_SHAPE = re.compile(r"\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d ")
STAMP_LENGTH = 20


def read_log(path):
    """The whole log as text."""
    with open(path, "rb") as f:
        data = f.read()
    if data.startswith(b"\xef\xbb\xbf"):
        return data[3:].decode("utf-8")
    return data.decode("cp1252")


def parse_stamp(line):
    """The stamp at the start of `line` as a datetime; None when the line has none.
    A line that starts like a stamp whose digits are no date and time raises
    ValueError."""
    if not STAMP_SHAPE.match(line):
        return None
    return datetime.datetime.strptime(line[:STAMP_LENGTH - 1], "%d.%m.%Y %H:%M:%S")


def log_entries(path):
    """(stamp, text) for every line, the stamp taken off (None on a line that goes
    on the entry above it). Raises ValueError for a last line without CR LF."""
    lines = read_log(path).split("\r\n")
    if lines[-1]:
        raise ValueError(f"the last line of {path} has no CR LF: {lines[-1]!r}")
    entries = []
    for line in lines[:-1]:
        stamp = parse_stamp(line)
        entries.append((stamp, line[STAMP_LENGTH:] if stamp else line))
    return entries


def log_lines(path):
    """The texts of log_entries."""
    return [text for _, text in log_entries(path)]
