"""The plug-in under Wine against a real PostgreSQL server: a silent NSIS installer
runs a script in psql's forms ("POSTGRESQL") and records the sample web tree. The
x86-ansi plug-in runs under 32-bit Wine with the 32-bit psqlODBC driver
(odbc-postgresql:i386), the amd64-unicode one, which sends every text through the
wide functions, under 64-bit Wine with the native driver.

    python3 test_postgresql_wine.py --target x86-ansi --windows-build build/win32 --source .
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "wine"))
from wine_session import WineSession, windows_path  # noqa: E402

# Per target: the Wine prefix, the psqlODBC driver, the encoding in which the test
# installer reads its parameters and writes its result, and the data source's
# lines beyond the server's.
TARGETS = {
    # Wine hands the ANSI functions' bytes to the Linux driver unchanged (Windows'
    # driver manager would convert them from the code page): the server reads them
    # as Windows-1252.
    "x86-ansi": ("win32", "/usr/lib/i386-linux-gnu/odbc/psqlodbcw.so", "cp1252",
                 "ConnSettings=SET client_encoding TO 'WIN1252'\n"),
    "amd64-unicode": ("win64", "/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so", "utf-16-le", ""),
}
ARGS = None


class PostgreSqlFromWineTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        arch, driver, cls.encoding, settings = TARGETS[ARGS.target]
        if not os.path.exists(driver):
            raise unittest.SkipTest(f"no psqlODBC driver at {driver} (scripts/setup.sh)")
        cls.state = os.path.join(tempfile.mkdtemp(prefix="tolvex-wine-postgresql."), "state")
        cls.control = os.path.join(os.path.abspath(ARGS.source), "tests", "support", "postgresql.sh")
        subprocess.run([cls.control, "start", cls.state], check=True, capture_output=True,
                       cwd=os.path.dirname(cls.state))
        with open(cls.state) as f:
            cls.server = dict(line.strip().split("=", 1) for line in f if "=" in line)
        cls.session = WineSession(arch)
        with open(os.path.join(cls.session.root, "odbcinst.ini"), "a") as f:
            f.write(f"\n[PostgreSQL Unicode]\nDriver={driver}\n")
        with open(os.path.join(cls.session.root, "odbc.ini"), "a") as f:
            f.write(f"\n[TolvexPostgreSql]\nDriver=PostgreSQL Unicode\nServername={cls.server['POSTGRESQL_SOCKET_DIR']}\n"
                    f"Port={cls.server['POSTGRESQL_PORT']}\nDatabase={cls.server['POSTGRESQL_DATABASE']}\n" + settings)
        cls.installer = os.path.join(cls.session.root, "postgresql-test.exe")
        subprocess.run(["makensis", "-WX", "-V2", f"-DPLUGIN_DIR={os.path.abspath(ARGS.windows_build)}",
                        f"-DOUT_FILE={cls.installer}", "-DSILENT", f"-DTARGET={ARGS.target}",
                        os.path.join(os.path.dirname(os.path.abspath(__file__)), "test_installer.nsi")],
                       check=True, capture_output=True, cwd=cls.session.root)

    @classmethod
    def tearDownClass(cls):
        cls.session.close()
        subprocess.run([cls.control, "stop", cls.state], capture_output=True, cwd=os.path.dirname(cls.state))
        shutil.rmtree(os.path.dirname(cls.state), ignore_errors=True)

    def query(self, sql):
        """Rows of `sql` through psql as the test role, each a list of its fields."""
        out = subprocess.run([os.path.join(self.server["POSTGRESQL_BIN"], "psql"), "-X", "-A", "-t", "-F", "\x1f",
                              "-h", self.server["POSTGRESQL_SOCKET_DIR"], "-p", self.server["POSTGRESQL_PORT"],
                              "-U", self.server["POSTGRESQL_USER"], "-d", self.server["POSTGRESQL_DATABASE"],
                              "-c", sql],
                             check=True, capture_output=True, cwd=self.session.root,
                             env={**os.environ, "PGPASSWORD": self.server["POSTGRESQL_PASSWORD"]})
        return [line.split("\x1f") for line in out.stdout.decode("utf-8").splitlines()]

    def run_installer(self, function, params):
        run = self.session.new_run_dir()
        exe = os.path.join(run, "postgresql-run.exe")
        shutil.copy(self.installer, exe)
        with open(os.path.join(run, "params.txt"), "wb") as f:
            f.write(("\r\n".join([function, *params]) + "\r\n").encode(self.encoding))
        subprocess.run(["wine", exe, "/S"], env=self.session.env, timeout=180, cwd=run,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(os.path.join(run, "result.txt"), "rb") as f:
            return f.read().decode(self.encoding).split("\n")[0]

    def credentials(self):
        return [self.server["POSTGRESQL_USER"], self.server["POSTGRESQL_PASSWORD"]]

    def test_a_script_in_psqls_forms_and_a_checksum_run(self):
        # A script in the code page: the Unicode build takes its statements, COPY
        # rows included, into UTF-8 before sending them wide.
        run = self.session.new_run_dir()
        script, log = os.path.join(run, "update.sql"), os.path.join(run, "run.log")
        with open(script, "wb") as f:
            f.write(b"\\restrict abc123\n"
                    b"CREATE TABLE public.kunde (id integer PRIMARY KEY, name text, note text);\n"
                    b"CREATE FUNCTION public.greet(n text) RETURNS text LANGUAGE sql AS $$ SELECT 'Gr\xfc\xdf ' || n; $$;\n"
                    b"COPY public.kunde (id, name, note) FROM stdin;\n"
                    b"1\tM\xfcller\tTab\\there\n"
                    b"2\tO'Brien\t\\N\n"
                    b"\\.\n"
                    b"INSERT INTO public.kunde VALUES (1, 'doppelt', NULL);\n"
                    b"--pragma ignore:sqlstate:23505\n"
                    b"\\unrestrict abc123\n")
        result = self.run_installer("Tolvex", ["POSTGRESQL", "TolvexPostgreSql", *self.credentials(), "", "0",
                                               windows_path(script), windows_path(log), "0", "1"])
        self.assertEqual(result, "OK")
        self.assertEqual(self.query("SELECT id, name, coalesce(note, '-'), public.greet(name) FROM public.kunde "
                                    "ORDER BY id"),
                         [["1", "M\u00fcller", "Tab\there", "Gr\u00fc\u00df M\u00fcller"],
                          ["2", "O'Brien", "-", "Gr\u00fc\u00df O'Brien"]])
        with open(log, "rb") as f:
            self.assertNotIn("Fehler bei der Verarbeitung", f.read().decode("cp1252", "replace"))

        # Not below /tmp: a path with "tmp", "temp" or "log" in it records nothing.
        web = os.path.join("/srv", f"tolvex-web-postgresql-{os.getpid()}")
        self.addCleanup(shutil.rmtree, web, True)
        tree = os.path.join(web, "htdocs", "varellion", "varellion_php")
        shutil.copytree(os.path.join(ARGS.source, "examples", "webtree", "htdocs", "varellion", "varellion_php"), tree)
        for attempt in range(2):  # the second run updates every row
            result = self.run_installer("FileCsm", ["POSTGRESQL", "TolvexPostgreSql", *self.credentials(),
                                                    windows_path(tree), windows_path(log)])
            self.assertEqual(result, "OK", attempt)
        rows = self.query("SELECT CHKPRG, CHKSTA, CHKERF FROM ZEPHALIS.ZPH000CHK ORDER BY CHKPRG")
        self.assertTrue(rows, "no file was recorded")
        for program, status, recorder in rows:
            self.assertTrue(program.startswith("htdocs\\varellion\\varellion_php\\"), program)
            self.assertEqual((status, recorder), ("1", "BREMKOL"))
        self.assertEqual(self.query("SELECT count(*) FROM ZEPHALIS.ZPH000LOG"), [[str(2 * len(rows))]])


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--target", choices=sorted(TARGETS), default="x86-ansi")
    parser.add_argument("--windows-build", required=True)
    parser.add_argument("--source", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()
