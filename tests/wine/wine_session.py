"""A private Wine prefix and Xvfb display for running real NSIS installers.

Everything lives in one temporary directory that close() removes: the prefix,
the ODBC configuration (odbcinst.ini, odbc.ini) that Wine's ODBC reaches through
the unixODBC of the prefix's width (32-bit for win32, 64-bit for win64), and one
folder per installer run.
"""

import argparse
import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile

# The SQLite ODBC driver of the width of the programs in the prefix.
SQLITE_DRIVERS = {
    "win32": "/usr/lib/i386-linux-gnu/odbc/libsqlite3odbc.so",
    "win64": "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so",
}


def windows_path(path):
    """The path as a program under Wine names it (drive Z: is the root)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def windows_test_arguments(programs, *options):
    """The command line of a test of Windows programs: --win32 DIR and each of
    `options` (all required), and what is left for unittest. Exits with status 77
    (skipped) when one of `programs` has not been built in DIR."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--win32", required=True)
    for option in options:
        parser.add_argument(option, required=True)
    args, rest = parser.parse_known_args()
    missing = [name for name in programs if not os.path.exists(os.path.join(args.win32, name))]
    if missing:
        print(f"skipped: no {', '.join(missing)} in {args.win32} (cmake --preset win32 && cmake --build build/win32)")
        sys.exit(77)
    return args, rest


def _start_xvfb(cwd, screen):
    """A private Xvfb on a display number it picks itself, so that sessions started at
    the same moment (parallel tests) never reach for the same one."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{screen}x24", "-nolisten", "tcp"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=cwd)
    os.close(write_end)
    with os.fdopen(read_end, "rb") as reader:
        number = reader.readline().strip()  # written once the display accepts clients
    if not number:
        xvfb.kill()
        raise RuntimeError("Xvfb did not start")
    return xvfb, int(number)


class WineSession:
    """`screen` is the display's size, `dpi` the DPI Wine gives its programs (its own
    default, 96, unless given)."""

    def __init__(self, arch="win32", screen="1280x1024", dpi=None):
        self.sqlite_driver = SQLITE_DRIVERS[arch]
        self.root = tempfile.mkdtemp(prefix="tolvex-wine.")
        self.prefix = os.path.join(self.root, "prefix")
        self.xvfb, self.display = _start_xvfb(self.root, screen)
        self.env = dict(os.environ)
        self.env.update({
            "WINEPREFIX": self.prefix,
            "WINEARCH": arch,
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
            "WINEDEBUG": "-all",
            # Wine's ANSI code page follows the locale: Windows-1252 for this one, with
            # Unix file names in UTF-8.
            "LC_ALL": "C.UTF-8",
            "DISPLAY": f":{self.display}",
            "ODBCSYSINI": self.root,
            "ODBCINSTINI": "odbcinst.ini",
            "ODBCINI": os.path.join(self.root, "odbc.ini"),
        })
        self.env.pop("WAYLAND_DISPLAY", None)
        self.dsns = {}
        self._write_odbc_ini()
        subprocess.run(["wineboot", "-i"], env=self.env, check=True, cwd=self.root,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=180)
        if dpi:
            for key in ("HKCU\\Control Panel\\Desktop", "HKCC\\Software\\Fonts"):
                subprocess.run(["wine", "reg", "add", key, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f"],
                               env=self.env, cwd=self.root, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               timeout=120)
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=180, cwd=self.root)
        # One server for the whole session, started with no pipe of ours to inherit.
        subprocess.run(["wineserver", "-p"], env=self.env, stdin=subprocess.DEVNULL, cwd=self.root,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        self._runs = 0

    # ---- ODBC ---------------------------------------------------------------

    def _write_odbc_ini(self):
        with open(os.path.join(self.root, "odbcinst.ini"), "w") as f:
            f.write(f"[SQLite3]\nDriver={self.sqlite_driver}\n")
        with open(os.path.join(self.root, "odbc.ini"), "w") as f:
            for name, (database, options) in self.dsns.items():
                f.write(f"[{name}]\nDriver=SQLite3\nDatabase={database}\n" + "".join(o + "\n" for o in options) + "\n")

    def add_sqlite_dsn(self, name, ddl_file=None, options=()):
        """A DSN on a new SQLite database, with further `options` lines such as
        "SyncPragma=OFF"; returns the database file."""
        database = os.path.join(self.root, f"{name}.db")
        if os.path.exists(database):
            os.remove(database)
        connection = sqlite3.connect(database)
        if ddl_file:
            with open(ddl_file) as f:
                connection.executescript(f.read())
        connection.commit()
        connection.close()
        self.dsns[name] = (database, list(options))
        self._write_odbc_ini()
        return database

    # ---- Running programs -----------------------------------------------------

    def new_run_dir(self, suffix=""):
        self._runs += 1
        path = os.path.join(self.root, f"run{self._runs}{suffix}")
        os.makedirs(path)
        return path

    def wine(self, *args, timeout=60, cwd=None):
        """Runs a program to its end, in `cwd` (default: the session's folder, never the
        test's own working directory); its output through a file, since a pipe would
        stay open in the Wine processes that the program starts (wineserver, explorer)."""
        with tempfile.TemporaryFile() as out:
            process = subprocess.run(["wine", *args], env=self.env, stdout=out, stderr=subprocess.DEVNULL,
                                     timeout=timeout, cwd=cwd or self.root)
            out.seek(0)
            process.stdout = out.read()
            return process

    def start(self, exe, *args, cwd=None):
        """Starts a program in `cwd` (default: the folder of `exe`)."""
        return subprocess.Popen(["wine", exe, *args], env=self.env, cwd=cwd or os.path.dirname(os.path.abspath(exe)),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def kill_programs(self):
        """Ends every program of the prefix, e.g. an installer a failed test left open."""
        subprocess.run(["wineserver", "-k"], env=self.env, timeout=30, cwd=self.root)
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=30, cwd=self.root)
        subprocess.run(["wineserver", "-p"], env=self.env, stdin=subprocess.DEVNULL, cwd=self.root,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)

    def xdotool(self, *args, timeout=20):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True, cwd=self.root,
                              timeout=timeout)

    def screenshot(self, path):
        subprocess.run(["import", "-display", f":{self.display}", "-window", "root", path],
                       env=self.env, check=True, timeout=30, cwd=self.root)

    def close(self):
        try:
            subprocess.run(["wineserver", "-k"], env=self.env, timeout=30, cwd=self.root)
        except Exception:
            pass
        if self.xvfb.poll() is None:
            self.xvfb.send_signal(signal.SIGTERM)
            try:
                self.xvfb.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()
        shutil.rmtree(self.root, ignore_errors=True)
