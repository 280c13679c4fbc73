#!/usr/bin/env python3
"""The real Win32 dialogs of Tolvex.dll under 32-bit Wine on a private Xvfb display,
called without NSIS by tolvex_call.exe (tests/wine) with no parent window: the templates with
their German texts, the centring, the list box's horizontal extent, real key events
in the error dialog (Ctrl+A, Ctrl+Enter, Enter as "Weiter"), the line number of a
slow statement shown by the dialog's timer, and an unattended run that closes itself. Screenshots go to --out for a look.

    PYTHONPATH=build/linux/tests/python python3 tests/ui/wine_dialogs_test.py --win32 build/win32 --source . --out build/screenshots/ui

Exit status 77 (skipped) when Tolvex.dll, winprobe.exe or tolvex_call.exe has not been built.
"""

import os
import shutil
import sqlite3
import subprocess
import sys
import time
import unittest

TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path[:0] = [os.path.join(TESTS, "wine"), os.path.join(TESTS, "support")]
# The Wine session of the installer tests: private prefix, display and ODBC files.
from dialog_probe import DialogProbe  # noqa: E402
from run_log import read_log  # noqa: E402
from tolvex_ids import (IDC_CORRECTION, IDC_CORRECTION_SQLCODE, IDC_CORRECTION_SQLMSG,  # noqa: E402
                        IDC_CORRECTION_SQLSTATE, IDC_DB_TYPE, IDC_EXECUTE, IDC_LINE, IDC_PROGRESS_LINE,
                        IDC_PROGRESS_LIST, IDC_SCRIPT_FILE, IDC_SQLCODE, IDC_SQLMSG, IDC_SQLSTATE, IDC_STATEMENT,
                        IDCANCEL, IDOK, IDS_DIALOG_NOT_CREATED, IDS_LIST_FAILED, IDS_LIST_FINISHED,
                        IDS_LIST_STARTED, IDS_LOG_ERROR_HEAD, IDS_TOLVEX_FINISHED, TEXTS, text)
from wine_session import WineSession, windows_path, windows_test_arguments  # noqa: E402

ARGS = None
SESSION = None
WINDOWS_PROGRAMS = ("Tolvex.dll", "winprobe.exe", "tolvex_call.exe")
PROGRESS = "Tolvex"
ERROR = "Tolvex - Fehler"


def setUpModule():
    global SESSION
    SESSION = WineSession()
    for name in WINDOWS_PROGRAMS:
        shutil.copy(os.path.join(ARGS.win32, name), SESSION.root)
    os.makedirs(ARGS.out, exist_ok=True)


def tearDownModule():
    if SESSION:
        SESSION.close()


def centre(geometry):
    return (geometry["X"] + geometry["WIDTH"] / 2, geometry["Y"] + geometry["HEIGHT"] / 2)


class WineDialogs(unittest.TestCase):
    def setUp(self):
        self.dialogs = DialogProbe(SESSION)
        self.database = SESSION.add_sqlite_dsn("TolvexUi")
        self.dir = SESSION.new_run_dir()
        self.log = os.path.join(self.dir, "run.log")

    def start(self, statements, unattended, options=()):
        script = os.path.join(self.dir, "script.sql")
        with open(script, "wb") as f:
            f.write(statements.encode("cp1252"))
        self.script = windows_path(script)
        params = ["SQLITE", "TolvexUi", "", "", "", "0", self.script, windows_path(self.log), "0",
                  "1" if unattended else "0"]
        # The output through a file: a pipe would stay open in the Wine processes
        # that the program starts.
        self.out = os.path.join(self.dir, "result.txt")
        with open(self.out, "wb") as out:
            process = subprocess.Popen(["wine", os.path.join(SESSION.root, "tolvex_call.exe"), *options, *params],
                                       env=SESSION.env, stdout=out, stderr=subprocess.DEVNULL, cwd=self.dir)
        self.addCleanup(self.stop, process)
        return process

    def result(self, process, timeout=120):
        """What the call left on the stack, once tolvex_call has ended."""
        process.wait(timeout=timeout)
        with open(self.out, "rb") as f:
            return f.read().decode("cp1252").splitlines()

    @staticmethod
    def stop(process):
        # A failed test may leave a dialog open: the next test must not meet it.
        if process.poll() is None:
            SESSION.kill_programs()
            process.wait(timeout=30)

    def rows(self, sql):
        connection = sqlite3.connect(self.database)
        try:
            return connection.execute(sql).fetchall()
        finally:
            connection.close()

    def screenshot(self, name):
        time.sleep(1)  # let every control paint first
        SESSION.screenshot(os.path.join(ARGS.out, name))

    def test_interactive_failure_in_the_real_dialogs(self):
        wide = "INSERT INTO fehlt VALUES ('" + "breit " * 60 + "')"
        # Over two lines: the reader joins them with LF, which the edit control breaks
        # only as CR LF; the list shows it on one.
        two_lines = wide.replace(" VALUES", "\nVALUES", 1)
        process = self.start("CREATE TABLE t (a INTEGER);\nINSERT INTO t VALUES (1);\n" + two_lines + ";\n"
                             "INSERT INTO t VALUES (3);\n", unattended=False)
        d = self.dialogs
        self.assertTrue(d.wait(ERROR), "the error dialog did not appear")
        error = d.controls(ERROR)
        self.assertEqual(error[IDC_STATEMENT]["text"], two_lines.replace("\n", "\r\n"))
        self.assertEqual(error[IDC_LINE]["text"], "3")
        self.assertEqual(error[IDC_SQLCODE]["text"], "1")
        self.assertEqual(error[IDC_SQLSTATE]["text"], "HY000")
        self.assertIn("no such table: fehlt", error[IDC_SQLMSG]["text"])
        self.assertEqual(error[IDC_DB_TYPE]["text"], "SQLITE")
        self.assertEqual(error[IDC_SCRIPT_FILE]["text"], self.script)
        self.assertEqual(error[IDC_EXECUTE]["text"], "Ausf\u00fchren")
        self.assertEqual([error[i]["text"] for i in (IDC_CORRECTION, IDC_CORRECTION_SQLCODE, IDC_CORRECTION_SQLSTATE,
                                                    IDC_CORRECTION_SQLMSG)], ["", "", "", ""])

        progress = d.controls(PROGRESS)
        self.assertEqual(progress[IDC_PROGRESS_LINE]["text"], "3")
        # While the run lasts, "Abbrechen" in place of "OK".
        self.assertFalse(progress[IDOK]["visible"])
        self.assertTrue(progress[IDCANCEL]["visible"])
        self.assertEqual(d.items(PROGRESS, IDC_PROGRESS_LIST), [TEXTS[IDS_LIST_STARTED], wide, TEXTS[IDS_LIST_FAILED]])
        # The scroll range takes in the wide line, measured in the list box's context.
        self.assertGreater(d.extent(PROGRESS, IDC_PROGRESS_LIST), 6 * len("breit ") * 60 // 2)
        # No parent: the progress dialog in the middle of the screen (no task bar under
        # Xvfb); the error dialog centred over it.
        progress_centre = centre(d.geometry(PROGRESS))
        error_centre = centre(d.geometry(ERROR))
        self.assertLess(abs(progress_centre[0] - 640), 16, progress_centre)
        self.assertLess(abs(progress_centre[1] - 512), 16, progress_centre)
        self.assertLess(abs(error_centre[0] - progress_centre[0]), 16, (error_centre, progress_centre))
        self.assertLess(abs(error_centre[1] - progress_centre[1]), 16, (error_centre, progress_centre))
        self.screenshot("error-dialog.png")

        # Real keys: Tab twice to the correction box (tab order Weiter, Abbrechen, box),
        # Ctrl+A selects what is there so typing replaces it, Ctrl+Enter breaks the line.
        d.keys(ERROR, "Tab", "Tab")
        d.type(ERROR, "abc")
        self.assertTrue(d.until(lambda: d.controls(ERROR)[IDC_CORRECTION]["text"] == "abc", 10))
        d.keys(ERROR, "ctrl+a")
        d.type(ERROR, "CREATE TABLE fehlt")
        d.keys(ERROR, "ctrl+Return")
        d.type(ERROR, "(a TEXT)")
        self.assertTrue(d.until(lambda: d.controls(ERROR)[IDC_CORRECTION]["text"] == "CREATE TABLE fehlt\r\n(a TEXT)",
                                10),
                        repr(d.controls(ERROR)[IDC_CORRECTION]["text"]))
        d.click(ERROR, IDC_EXECUTE)
        self.assertTrue(d.until(lambda: d.controls(ERROR)[IDC_CORRECTION_SQLMSG]["text"] == "OK"))
        self.screenshot("error-dialog-corrected.png")

        # Enter in the correction box is "Weiter": the box does not take Enter.
        d.keys(ERROR, "Return")
        self.assertTrue(d.gone(ERROR), "Enter did not end the error dialog")
        self.assertTrue(d.until(lambda: d.items(PROGRESS, IDC_PROGRESS_LIST)[-1:] == [TEXTS[IDS_LIST_FINISHED]]))
        self.screenshot("progress-dialog-after-run.png")
        d.click(PROGRESS, IDOK)
        self.assertEqual(self.result(process), ["OK"])
        self.assertEqual(self.rows("SELECT a FROM t ORDER BY a"), [(1,), (3,)])
        # Typed over two lines, stored as the sqlite3 shell stores a script's lines: with LF.
        self.assertEqual(self.rows("SELECT sql FROM sqlite_master WHERE name = 'fehlt'"),
                         [("CREATE TABLE fehlt\n(a TEXT)",)])
        log = read_log(self.log)
        self.assertIn("Korrektur\r\n  -- CREATE TABLE fehlt\r\n(a TEXT)\r\n  -- SqlCode: 0", log)
        self.assertNotIn("abc", log)

    def test_the_error_dialog_takes_the_keyboard_without_a_click(self):
        process = self.start("CREATE TABLE t (a INTEGER);\nINSERT INTO fehlt VALUES (1);\nINSERT INTO t VALUES (3);\n",
                             unattended=False)
        d = self.dialogs
        self.assertTrue(d.wait(ERROR), "the error dialog did not appear")
        # Return as the X server hands it out, with no click or activation first:
        # "Weiter" has the focus of the dialog that came to the front.
        self.assertTrue(d.until(lambda: d.controls(ERROR)[IDOK]["enabled"], 10))
        d.until(lambda: SESSION.xdotool("getwindowfocus").stdout.split() == [d.window(ERROR)], 10)
        SESSION.xdotool("key", "Return")
        self.assertTrue(d.gone(ERROR, 20), "Return did not reach the error dialog")
        self.assertTrue(d.until(lambda: d.items(PROGRESS, IDC_PROGRESS_LIST)[-1:] == ["...Ende"]))
        d.click(PROGRESS, IDOK)
        self.assertEqual(self.result(process), ["OK"])
        self.assertEqual(self.rows("SELECT a FROM t"), [(3,)])

    def test_a_slow_statements_line_shows_while_it_runs(self):
        # Fast statements, then one that counts for seconds: it comes less than the
        # line number's interval after the last change, so its timer shows its line.
        statements = "CREATE TABLE t (a INTEGER);\n" + "".join(f"INSERT INTO t VALUES ({i});\n" for i in range(200))
        statements += ("SELECT count(*) FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                       "WHERE x < 5000000) SELECT x FROM c);\nINSERT INTO t VALUES (200);\n")
        process = self.start(statements, unattended=False)
        d = self.dialogs
        self.assertTrue(d.wait(PROGRESS), "the progress dialog did not appear")
        line = lambda: d.controls(PROGRESS)[IDC_PROGRESS_LINE]["text"]  # noqa: E731
        # Line 203 follows at once when the slow statement has ended, and is the last.
        self.assertTrue(d.until(lambda: line() in ("202", "203"), seconds=60))
        self.assertEqual(line(), "202")
        self.assertTrue(d.until(lambda: TEXTS[IDS_LIST_FINISHED] in d.items(PROGRESS, IDC_PROGRESS_LIST), seconds=60))
        self.assertEqual(line(), "203")
        d.click(PROGRESS, IDOK)
        self.assertEqual(self.result(process), ["OK"])
        self.assertEqual(self.rows("SELECT count(*) FROM t"), [(201,)])

    def test_unattended_run_closes_itself(self):
        statements = "CREATE TABLE t (a INTEGER);\n" + "".join(f"INSERT INTO t VALUES ({i});\n" for i in range(300))
        statements += "INSERT INTO fehlt VALUES (1);\nINSERT INTO t VALUES (300);\n"
        process = self.start(statements, unattended=True)
        self.assertEqual(self.result(process), ["OK"])
        self.assertEqual(self.rows("SELECT count(*) FROM t"), [(301,)])
        log = read_log(self.log)
        self.assertIn(text(IDS_LOG_ERROR_HEAD, "302") + "\r\n  -- INSERT INTO fehlt VALUES (1)", log)
        self.assertTrue(log.rstrip("\r\n").endswith(TEXTS[IDS_TOLVEX_FINISHED]))

    def test_a_progress_dialog_that_cannot_be_created_fails_the_call_with_its_reason(self):
        # An installer window handle that names no window: Windows' dialog box call
        # fails with 0 rather than -1, as if the dialog had been closed.
        process = self.start("CREATE TABLE t (a INTEGER);\n", unattended=True, options=("--parent", "4660"))
        self.assertEqual(self.result(process), ["ERROR: Funktion kann nicht durchgef\u00fchrt werde"])
        self.assertEqual(self.rows("SELECT name FROM sqlite_master"), [])
        lines = [line for line in read_log(self.log).split("\r\n") if line]
        self.assertEqual(len(lines), 3, lines)
        self.assertTrue(lines[1].rstrip("\r").endswith(
            " " + text(IDS_DIALOG_NOT_CREATED, "Invalid window handle.")), lines)
        self.assertTrue(lines[2].endswith(" " + text(IDS_TOLVEX_FINISHED)), lines)


class SmallScreens(unittest.TestCase):
    """Both dialogs on screens smaller than their templates, at 96 DPI and at 125 %:
    every control on the screen (Xvfb has no task bar: the work area is the screen)."""

    def test_every_control_is_on_a_small_screen(self):
        for screen, dpi in (("800x600", 96), ("1366x768", 120)):
            with self.subTest(screen=screen, dpi=dpi):
                session = WineSession(screen=screen, dpi=dpi)
                try:
                    self.check(session, *map(int, screen.split("x")), f"small-screen-{screen}-{dpi}.png")
                finally:
                    session.close()

    def check(self, session, width, height, shot):
        for name in WINDOWS_PROGRAMS:
            shutil.copy(os.path.join(ARGS.win32, name), session.root)
        session.add_sqlite_dsn("TolvexUi")
        run = session.new_run_dir()
        script = os.path.join(run, "script.sql")
        with open(script, "wb") as f:
            f.write(b"INSERT INTO fehlt VALUES (1);\n")
        params = ["SQLITE", "TolvexUi", "", "", "", "0", windows_path(script), windows_path(os.path.join(run, "run.log")),
                  "0", "0"]
        probe = DialogProbe(session)
        with open(os.path.join(run, "result.txt"), "wb") as out:
            process = subprocess.Popen(["wine", os.path.join(session.root, "tolvex_call.exe"), *params],
                                       env=session.env, stdout=out, stderr=subprocess.DEVNULL, cwd=run)
        try:
            self.assertTrue(probe.wait(ERROR, 60), "the error dialog did not appear")
            time.sleep(1)  # let every control paint first
            session.screenshot(os.path.join(ARGS.out, shot))
            for caption in (ERROR, PROGRESS):
                for ident, control in probe.controls(caption).items():
                    if not control["visible"]:
                        continue
                    left, top, right, bottom = probe.rect(caption, ident)
                    self.assertTrue(0 <= left and 0 <= top and right <= width and bottom <= height,
                                    f"{caption}: control {ident} at {(left, top, right, bottom)}")
            probe.click(ERROR, IDOK)
            self.assertTrue(probe.until(lambda: probe.items(PROGRESS, IDC_PROGRESS_LIST)[-1:] ==
                                        [TEXTS[IDS_LIST_FINISHED]], 30))
            probe.click(PROGRESS, IDOK)
            process.wait(timeout=60)
        finally:
            if process.poll() is None:
                session.kill_programs()
                process.wait(timeout=30)


def main():
    global ARGS
    ARGS, rest = windows_test_arguments(WINDOWS_PROGRAMS, "--source", "--out")
    unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()
