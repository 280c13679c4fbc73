#!/usr/bin/env python3
"""The run log of Tolvex.dll under 32-bit Wine while another writer holds the file
open denying writes, as a second installer writing its entry or an editor does:
tolvex_call.exe (tests/wine) holds the log from just before the call. An entry
waits for the file a bounded time (about 2 seconds): held for a moment, every
entry arrives whole once the file is free; held longer, the entries are lost and
the call still returns, long before the file is let go, after one wait only.

    PYTHONPATH=build/linux/tests/python python3 tests/log/wine_shared_log_test.py --win32 build/win32

Exit status 77 (skipped) when Tolvex.dll or tolvex_call.exe has not been built.
"""

import os
import shutil
import subprocess
import sys
import unittest

TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path[:0] = [os.path.join(TESTS, "wine"), os.path.join(TESTS, "support")]
from run_log import log_entries, read_log  # noqa: E402
from wine_session import WineSession, windows_path, windows_test_arguments  # noqa: E402
from tolvex_ids import IDS_SCRIPT_NOT_OPENED, IDS_TOLVEX_FINISHED, IDS_TOLVEX_STARTED, TEXTS, text  # noqa: E402

ARGS = None
SESSION = None
WINDOWS_PROGRAMS = ("Tolvex.dll", "tolvex_call.exe")
RESULT_FAILED = "ERROR: Funktion kann nicht durchgef\u00fchrt werde"
BEFORE = "vorher\r\n"
# The longest an entry waits for the file, in milliseconds (CRunLog).
MOST_WAIT = 2000


def setUpModule():
    global SESSION
    SESSION = WineSession()
    for name in WINDOWS_PROGRAMS:
        shutil.copy(os.path.join(ARGS.win32, name), SESSION.root)


def tearDownModule():
    if SESSION:
        SESSION.close()


class SharedLog(unittest.TestCase):
    def call_while_held(self, hold_milliseconds):
        """A call whose script is missing (four entries: start, the script named,
        the system's reason, end) while the log is held; the stack it left and its
        milliseconds."""
        directory = SESSION.new_run_dir()
        self.log = os.path.join(directory, "run.log")
        with open(self.log, "wb") as f:
            f.write(BEFORE.encode("cp1252"))
        self.script = windows_path(os.path.join(directory, "fehlt.sql"))
        params = ["SQLITE", "TolvexNoSource", "", "", "", "0", self.script,
                  windows_path(self.log), "0", "1"]
        process = SESSION.wine(os.path.join(SESSION.root, "tolvex_call.exe"), "--hold-log", windows_path(self.log),
                               str(hold_milliseconds), *params, timeout=120, cwd=directory)
        self.assertEqual(process.returncode, 0)
        lines = process.stdout.decode("cp1252").splitlines()
        self.assertTrue(lines and lines[-1].startswith("elapsed "), lines)
        return lines[:-1], int(lines[-1].split()[1])

    def test_entries_wait_for_a_file_held_for_a_moment(self):
        stack, elapsed = self.call_while_held(400)
        self.assertEqual(stack, [RESULT_FAILED])
        self.assertGreaterEqual(elapsed, 400)
        log = read_log(self.log)
        self.assertTrue(log.startswith(BEFORE), log)
        # Every entry whole after the text before: the first waited for the file,
        # the others followed (the system's error text brings a line end of its own).
        entries = log_entries(self.log)[1:]
        texts = [text for stamp, text in entries if stamp is not None]
        self.assertEqual(len(texts), 4, entries)
        self.assertEqual(texts[0], TEXTS[IDS_TOLVEX_STARTED])
        self.assertEqual(texts[1], text(IDS_SCRIPT_NOT_OPENED, self.script))
        self.assertEqual(texts[2].rstrip("\r"), "File not found.")
        self.assertEqual(texts[3], TEXTS[IDS_TOLVEX_FINISHED])

    def test_entries_held_out_beyond_the_wait_are_lost_and_the_call_returns(self):
        hold = 10000
        stack, elapsed = self.call_while_held(hold)
        self.assertEqual(stack, [RESULT_FAILED])
        # The first entry waited its bound; the ones after it tried once each
        # instead of waiting again.
        self.assertGreaterEqual(elapsed, MOST_WAIT)
        self.assertLess(elapsed, 2 * MOST_WAIT)
        self.assertEqual(read_log(self.log), BEFORE)


def main():
    global ARGS
    ARGS, rest = windows_test_arguments(WINDOWS_PROGRAMS)
    unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()
