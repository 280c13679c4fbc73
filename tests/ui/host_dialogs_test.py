#!/usr/bin/env python3
"""tolvex-host shows the headless dialogs on the terminal and answers them from
standard input: a real Tolvex run on SQLite, answered line by line.

usage: host_dialogs_test.py TOLVEX_HOST LIBTOLVEX [unittest options]
"""
import glob
import os
import pty
import re
import resource
import sqlite3
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support"))
from run_log import log_entries, read_log  # noqa: E402
from tolvex_ids import (IDS_LIST_ABORTED, IDS_LIST_FAILED, IDS_LIST_FINISHED, IDS_LIST_STARTED,  # noqa: E402
                        IDS_LOG_CORRECTION_HEAD, IDS_LOG_ERROR_HEAD, IDS_OUT_OF_MEMORY, IDS_SCRIPT_FINISHED, IDS_TOLVEX_FINISHED,
                        IDS_TOLVEX_STARTED, TEXTS, text)

# The progress dialog's list lines, as the host shows them.
STARTED, FAILED, FINISHED, ABORTED = (TEXTS[i] for i in (IDS_LIST_STARTED, IDS_LIST_FAILED, IDS_LIST_FINISHED,
                                                          IDS_LIST_ABORTED))

HOST = LIBRARY = None

SCRIPT = (
    "CREATE TABLE t (a INT);\n"
    "INSERT INTO missing VALUES (1);\n"
    "INSERT INTO t VALUES (2);\n"
)
PROMPT = "Weiter (w), Abbrechen (a) oder Korrektur ausführen (k SQL)? "
RESULT_OK = b"OK\n"
RESULT_ABORTED = b"ERROR: Abbruch\n"


def native_sqlite_driver():
    for path in sorted(glob.glob("/usr/lib/*/odbc/libsqlite3odbc.so")):
        if "i386" not in path:
            return path
    raise RuntimeError("no native SQLite ODBC driver")


class HostFixture(unittest.TestCase):
    """A SQLite data source and the host's own working folder."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="tolvex-host-")
        root = self.dir.name
        self.db = os.path.join(root, "t.db")
        self.log = os.path.join(root, "run.log")
        self.script = os.path.join(root, "script.sql")
        with open(self.script, "w") as f:
            f.write(SCRIPT)
        with open(os.path.join(root, "odbcinst.ini"), "w") as f:
            f.write(f"[SQLite3]\nDriver={native_sqlite_driver()}\n")
        with open(os.path.join(root, "odbc.ini"), "w") as f:
            f.write(f"[HostTest]\nDriver=SQLite3\nDatabase={self.db}\n")
        # A UTF-8 terminal unless a test says otherwise.
        self.env = dict(os.environ, ODBCSYSINI=root, ODBCINSTINI="odbcinst.ini",
                        ODBCINI=os.path.join(root, "odbc.ini"), LC_ALL="C.UTF-8")

    def tearDown(self):
        self.dir.cleanup()

    def host(self, *args, answers="", locale="C.UTF-8"):
        return subprocess.run([HOST, *args], input=answers.encode("utf-8"), env=dict(self.env, LC_ALL=locale),
                              cwd=self.dir.name, capture_output=True, timeout=60)

    def run_tolvex(self, answers, unattended=False, silent=False, language=None):
        options = (["--silent"] if silent else []) + (["--language", str(language)] if language else [])
        done = self.host("--library", LIBRARY, *options, "Tolvex", "sqlite", "HostTest", "",
                         "", "", "0", self.script, self.log, "0", "1" if unattended else "0", answers=answers)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout, done.stderr.decode("utf-8")

    def run_log(self):
        """The log's text; every stamp in it checked."""
        log_entries(self.log)
        return read_log(self.log)

    def tables(self):
        with sqlite3.connect(self.db) as connection:
            return {row[0] for row in connection.execute("SELECT name FROM sqlite_master WHERE type = 'table'")}


class HostDialogs(HostFixture):
    def test_corrections_are_executed_and_weiter_goes_on(self):
        stdout, screen = self.run_tolvex(
            "k INSERT INTO nosuch VALUES (1)\n"
            "k CREATE TABLE missing\\\n"
            "(a INT)\n"
            "w\n")
        self.assertEqual(stdout, RESULT_OK)
        # The progress lines as the list got them, with the failing line's number.
        self.assertIn(f"{STARTED}\nZeile: 2\nINSERT INTO missing VALUES (1)\n{FAILED}\n", screen)
        # The error dialog's fields.
        for field in ("--- Tolvex - Fehler ---", "Datenbank:   SQLITE", f"Scriptdatei: {self.script}",
                      "Zeile:       2", "Anweisung:\n    INSERT INTO missing VALUES (1)", "SQLCODE:     1",
                      "SQLSTATE:    HY000", "SQLMSG:      [SQLite]no such table: missing"):
            self.assertIn(field, screen)
        self.assertIn("Korrektur: SQLCODE: 1, SQLSTATE: HY000, SQLMSG: [SQLite]no such table: nosuch", screen)
        self.assertIn("Korrektur: OK\n", screen)
        self.assertEqual(screen.count(PROMPT), 3)
        # The run goes on after "Weiter"; the host presses "OK" once it has ended. The
        # failed statement's work is lost: the call set the error flag.
        self.assertTrue(screen.endswith(f"{FINISHED}\n[OK]\nerror flag: set\n"), screen)
        log = self.run_log()
        self.assertEqual(log.count(TEXTS[IDS_LOG_CORRECTION_HEAD] + "\r\n"), 2)
        # Typed over two lines: SQLite gets LF, as from a script, which the log writes CR LF.
        self.assertIn("  -- CREATE TABLE missing\r\n(a INT)\r\n  -- SqlCode: 0", log)
        self.assertIn("wurde beendet", log)
        self.assertEqual(self.tables(), {"t", "missing"})

    def test_a_statement_over_several_lines_is_shown_line_by_line(self):
        with open(self.script, "w") as f:
            f.write("INSERT INTO missing\nVALUES (1);\n")
        stdout, screen = self.run_tolvex("w\n")
        self.assertEqual(stdout, RESULT_OK)
        self.assertIn("Anweisung:\n    INSERT INTO missing\n    VALUES (1)\nSQLCODE:", screen)
        self.assertNotIn("\r", screen)

    def test_an_installer_in_another_language_gets_english_dialogs_and_a_german_log(self):
        # Swiss German speaks German; English, French and an id of no language speak English.
        for language, english in ((2055, False), (1033, True), (1036, True), (9999, True)):
            with self.subTest(language=language):
                stdout, screen = self.run_tolvex("e INSERT INTO nosuch VALUES (1)\ncontinue\n" if english else "w\n",
                                                 language=language)
                self.assertEqual(stdout, RESULT_OK)
                started, failed, finished = (text(i, english=english)
                                             for i in (IDS_LIST_STARTED, IDS_LIST_FAILED, IDS_LIST_FINISHED))
                line = "Line: 2" if english else "Zeile: 2"
                self.assertIn(f"{started}\n{line}\nINSERT INTO missing VALUES (1)\n{failed}\n", screen)
                self.assertTrue(screen.endswith(f"{finished}\n[OK]\nerror flag: set\n"), screen)
                if english:
                    for field in ("--- Tolvex - Error ---", "Database:    SQLITE", f"Script file: {self.script}",
                                  "Line:        2", "Statement:\n    INSERT INTO missing VALUES (1)",
                                  "Correction: SQLCODE: 1", "Continue (c), Abort (a) or execute a correction"):
                        self.assertIn(field, screen)
                    self.assertNotIn("Zeile", screen)
                # The log is German in every language: tools read it.
                self.assertIn(text(IDS_SCRIPT_FINISHED, self.script), self.run_log())
                os.remove(self.log)
                os.remove(self.db)

    def test_abbrechen_and_the_end_of_the_input_abort_the_run(self):
        for answers in ("a\n", "abbrechen\n", ""):
            with self.subTest(answers=answers):
                stdout, screen = self.run_tolvex(answers)
                self.assertEqual(stdout, RESULT_ABORTED)
                self.assertIn(f"INSERT INTO missing VALUES (1)\n{ABORTED}\n[OK]\n", screen)
                if not answers:
                    self.assertIn("(keine Eingabe mehr: Abbrechen)", screen)
                with sqlite3.connect(self.db) as connection:
                    self.assertEqual(connection.execute("SELECT COUNT(*) FROM t").fetchone()[0], 0)
                    connection.execute("DROP TABLE t")

    def test_an_answer_it_does_not_know_is_asked_again(self):
        stdout, screen = self.run_tolvex("\nvielleicht\nk\nWeiter\n")
        self.assertEqual(stdout, RESULT_OK)
        self.assertEqual(screen.count("Antworten: w | weiter"), 2)  # "vielleicht", and "k" without SQL
        self.assertEqual(screen.count(PROMPT), 4)  # the empty line is asked again as well
        self.assertEqual(self.run_log().count("Korrektur"), 0)

    def test_unattended_asks_nothing(self):
        stdout, screen = self.run_tolvex("a\n", unattended=True)
        self.assertEqual(stdout, RESULT_OK)
        self.assertNotIn(PROMPT, screen)
        self.assertNotIn("[OK]", screen)  # the dialog closes by itself
        self.assertIn(f"{FAILED}\n{FINISHED}\n", screen)
        with sqlite3.connect(self.db) as connection:
            self.assertEqual(connection.execute("SELECT a FROM t").fetchall(), [(2,)])

    def test_a_terminal_gets_a_status_line_with_the_line_and_the_share_read(self):
        statements = 400
        with open(self.script, "w") as f:
            f.write("CREATE TABLE t (a INT);\n")
            f.writelines(f"INSERT INTO t VALUES ({i});\n" for i in range(2, statements + 1))
        controller, terminal = pty.openpty()
        try:
            host = subprocess.Popen([HOST, "--library", LIBRARY, "Tolvex", "sqlite", "HostTest", "", "", "", "0",
                                     self.script, self.log, "0", "1"], stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=terminal, env=self.env, cwd=self.dir.name)
            os.close(terminal)
            screen = b""
            while True:
                try:
                    chunk = os.read(controller, 65536)
                except OSError:  # the host has closed the terminal
                    break
                if not chunk:
                    break
                screen += chunk
            stdout, _ = host.communicate(timeout=60)
        finally:
            os.close(controller)
        self.assertEqual(stdout, RESULT_OK)
        shown = [(int(line), int(percent)) for line, percent in re.findall(rb"\rZeile: (\d+), (\d+) %", screen)]
        self.assertTrue(shown, screen[-2000:])
        for line, percent in shown:
            self.assertTrue(1 <= line <= statements and 0 <= percent <= 100, (line, percent))
            # Every statement is one line of about the same length.
            self.assertLessEqual(abs(percent - line * 100 // statements), 2, (line, percent))
        self.assertEqual(shown, sorted(shown))

    def test_the_error_flag_line_follows_lost_work_only(self):
        for name, script, flagged in (("clean", "CREATE TABLE t (a INT);\n", False), ("failure", SCRIPT, True)):
            with self.subTest(name):
                with open(self.script, "w") as f:
                    f.write(script)
                if os.path.exists(self.db):
                    os.remove(self.db)
                stdout, screen = self.run_tolvex("", unattended=True)
                self.assertEqual(stdout, RESULT_OK)
                self.assertEqual(screen.endswith(f"{FINISHED}\nerror flag: set\n"), flagged, screen)
                self.assertEqual("error flag" in screen, flagged, screen)

    def test_silent_runs_unattended_and_shows_nothing(self):
        # Interactive by its parameter; the silent flag makes the run unattended, and
        # its hidden dialog is nothing the host shows.
        stdout, screen = self.run_tolvex("a\n", silent=True)
        self.assertEqual(stdout, RESULT_OK)
        self.assertEqual(screen, "error flag: set\n")
        log = self.run_log()
        self.assertIn(text(IDS_LOG_ERROR_HEAD, "2") + "\r\n", log)
        self.assertIn("wurde beendet", log)
        with sqlite3.connect(self.db) as connection:
            self.assertEqual(connection.execute("SELECT a FROM t").fetchall(), [(2,)])


class HostCommandLine(HostFixture):
    def test_help_prints_the_usage(self):
        done = self.host("--help")
        self.assertEqual(done.returncode, 0)
        self.assertTrue(done.stdout.startswith(b"usage: tolvex-host [--library PATH] [--string-size N] [--silent] "),
                        done.stdout)
        for option in (b"--library PATH", b"--string-size N", b"--silent", b"--language ID", b"--help"):
            self.assertIn(b"\n  " + option, done.stdout)
        self.assertEqual(done.stderr, b"")

    def test_a_usage_error_names_what_was_wrong(self):
        cases = {
            ("--library",): "--library needs a value",
            ("--string-size", "gross", "Tolvex"): '--string-size takes a number from 1 to 1048576, not "gross"',
            ("--verbose", "Tolvex"): "unknown option --verbose",
            ("--language", "English", "Tolvex"): '--language takes a Windows language id from 1 to 65535, not "English"',
            (): "no FUNCTION given",
            ("--library", LIBRARY, "Tolvx"): f"no function Tolvx in {LIBRARY}",
            ("--library", "/nonexistent/libTolvex.so", "Tolvex"): "cannot load the library /nonexistent/libTolvex.so",
        }
        for args, message in cases.items():
            with self.subTest(args=args):
                done = self.host(*args)
                self.assertEqual(done.returncode, 2)
                self.assertEqual(done.stdout, b"")
                screen = done.stderr.decode("utf-8")
                self.assertTrue(screen.startswith("tolvex-host: " + message), screen)
                self.assertIn("usage: tolvex-host", screen)

    def test_the_librarys_texts_reach_the_terminal_in_its_encoding(self):
        # A missing script: the result holds the library's "ü" (Windows-1252 0xFC).
        missing = os.path.join(self.dir.name, "fehlt.sql")
        args = ("--library", LIBRARY, "Tolvex", "SQLITE", "HostTest", "", "", "", "0", missing, self.log, "0", "1")
        for locale, result in (("C.UTF-8", "ERROR: Funktion kann nicht durchgeführt werde\n".encode("utf-8")),
                               ("C", "ERROR: Funktion kann nicht durchgeführt werde\n".encode("cp1252"))):
            with self.subTest(locale=locale):
                done = self.host(*args, locale=locale)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stdout, result)
        # The dialogs as well: the prompt's "ü", and a typed "ä" reaches the database
        # in the plug-in's code page.
        with open(self.script, "w") as f:
            f.write("CREATE TABLE t (a TEXT);\nINSERT INTO fehlt VALUES (1);\n")
        args = ("--library", LIBRARY, "Tolvex", "SQLITE", "HostTest", "", "", "", "0", self.script, self.log, "0", "0")
        for locale, encoding, typed in (("C.UTF-8", "utf-8", "k INSERT INTO t VALUES ('Bär')\nw\n"),
                                        ("C", "cp1252", "k INSERT INTO t VALUES ('B\udce4r')\nw\n")):
            with self.subTest(locale=locale, dialogs=True):
                done = subprocess.run([HOST, *args], input=typed.encode("utf-8", "surrogateescape"),
                                      env=dict(self.env, LC_ALL=locale), cwd=self.dir.name, capture_output=True,
                                      timeout=60)
                self.assertEqual(done.stdout, b"OK\n")
                self.assertIn(PROMPT.encode(encoding), done.stderr)
                with sqlite3.connect(self.db) as connection:
                    connection.text_factory = bytes
                    self.assertEqual(connection.execute("SELECT a FROM t").fetchall(), [("Bär".encode("cp1252"),)])
                    connection.execute("DROP TABLE t")

    def test_a_relative_log_path_lands_in_the_tests_own_folder(self):
        # As the test itself is run: the host inherits the test's working folder,
        # which CTest gives every test; a relative path lands there.
        here = os.getcwd()
        log = os.path.join(here, f"relativ-{os.getpid()}.log")
        self.addCleanup(lambda: os.path.exists(log) and os.remove(log))
        done = subprocess.run([HOST, "--library", LIBRARY, "Tolvex", "SQLITE", "HostTest", "", "", "", "0", self.script,
                               os.path.basename(log), "0", "1"], env=self.env, capture_output=True, timeout=60)
        self.assertEqual(done.stdout, b"OK\n", done.stderr)
        with open(log, encoding="cp1252") as f:
            self.assertIn("wurde beendet", f.read())
        # That folder is no part of the checkout: outside it, or ignored by git (the
        # build tree).
        source = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
        if os.path.commonpath([source, here]) == source:
            ignored = subprocess.run(["git", "-C", source, "check-ignore", "-q", here], cwd=self.dir.name)
            self.assertEqual(ignored.returncode, 0, f"the test runs in {here}, inside the checkout: "
                             "run it from a folder of its own (ctest does)")


def setUpModule():
    # Without the export the host cannot see the dialogs, and an error dialog would
    # wait for an answer for ever.
    # Read from the symbol table, not loaded: a sanitizer build of the library
    # cannot be loaded into this interpreter.
    exports = subprocess.run(["nm", "-D", "--defined-only", LIBRARY], capture_output=True, text=True, check=True)
    if "TolvexSetWindowObserver" not in exports.stdout.split():
        raise RuntimeError(f"{LIBRARY} does not export TolvexSetWindowObserver (src/entry/plugin_posix.cc)")


class OutOfMemory(HostFixture):
    """A statement larger than the address space tolvex-host may take: a real
    allocation failure, on whichever thread meets it first."""

    @unittest.skipIf("ASAN_OPTIONS" in os.environ or "TSAN_OPTIONS" in os.environ,
                     "the sanitizers reserve more address space than the limit")
    def test_a_statement_larger_than_the_memory_ends_the_call_with_its_reason(self):
        with open(self.script, "w") as f:
            f.write("SELECT '" + "a" * (300 << 20) + "';\n")
        limit = 1000 << 20
        done = subprocess.run([HOST, "--library", LIBRARY, "--silent", "Tolvex", "sqlite", "HostTest", "", "", "",
                               "0", self.script, self.log, "0", "1"], env=self.env, cwd=self.dir.name,
                              capture_output=True, timeout=120,
                              preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit)))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout, "ERROR: Funktion kann nicht durchgef\u00fchrt werde\n".encode("utf-8"))
        texts = [text for _, text in log_entries(self.log)]
        self.assertEqual(texts[0], text(IDS_TOLVEX_STARTED))
        self.assertEqual(texts[-2:], [text(IDS_OUT_OF_MEMORY), text(IDS_TOLVEX_FINISHED)])


if __name__ == "__main__":
    HOST, LIBRARY = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[3:]])
