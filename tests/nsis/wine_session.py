"""A private Wine prefix and Xvfb display for running real NSIS installers.

Everything lives in one temporary directory that close() removes: the prefix,
the ODBC configuration (odbcinst.ini, odbc.ini) that Wine's ODBC reaches through
the 32-bit unixODBC, and one folder per installer run.
"""

import os
import shutil
import signal
import sqlite3
import subprocess
import tempfile
import time

I386_SQLITE_DRIVER = "/usr/lib/i386-linux-gnu/odbc/libsqlite3odbc.so"


def windows_path(path):
    """The path as a program under Wine names it (drive Z: is the root)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def _free_display():
    for number in range(91, 250):
        if not os.path.exists(f"/tmp/.X{number}-lock") and not os.path.exists(f"/tmp/.X11-unix/X{number}"):
            return number
    raise RuntimeError("no free X display number")


class WineSession:
    def __init__(self, arch="win32"):
        self.root = tempfile.mkdtemp(prefix="tolvex-wine.")
        self.prefix = os.path.join(self.root, "prefix")
        self.display = _free_display()
        self.xvfb = subprocess.Popen(
            ["Xvfb", f":{self.display}", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 15
        while not os.path.exists(f"/tmp/.X11-unix/X{self.display}"):
            if time.time() > deadline or self.xvfb.poll() is not None:
                raise RuntimeError("Xvfb did not start")
            time.sleep(0.1)
        self.env = dict(os.environ)
        self.env.update({
            "WINEPREFIX": self.prefix,
            "WINEARCH": arch,
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
            "WINEDEBUG": "-all",
            "DISPLAY": f":{self.display}",
            "ODBCSYSINI": self.root,
            "ODBCINSTINI": "odbcinst.ini",
            "ODBCINI": os.path.join(self.root, "odbc.ini"),
        })
        self.env.pop("WAYLAND_DISPLAY", None)
        self.dsns = {}
        self._write_odbc_ini()
        subprocess.run(["wineboot", "-i"], env=self.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=180)
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=180)
        # One server for the whole session, started with no pipe of ours to inherit.
        subprocess.run(["wineserver", "-p"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        self._runs = 0

    # ---- ODBC ---------------------------------------------------------------

    def _write_odbc_ini(self):
        with open(os.path.join(self.root, "odbcinst.ini"), "w") as f:
            f.write(f"[SQLite3]\nDriver={I386_SQLITE_DRIVER}\n")
        with open(os.path.join(self.root, "odbc.ini"), "w") as f:
            for name, database in self.dsns.items():
                f.write(f"[{name}]\nDriver=SQLite3\nDatabase={database}\n\n")

    def add_sqlite_dsn(self, name, ddl_file=None):
        """A DSN on a new SQLite database; returns the database file."""
        database = os.path.join(self.root, f"{name}.db")
        if os.path.exists(database):
            os.remove(database)
        connection = sqlite3.connect(database)
        if ddl_file:
            with open(ddl_file) as f:
                connection.executescript(f.read())
        connection.commit()
        connection.close()
        self.dsns[name] = database
        self._write_odbc_ini()
        return database

    # ---- Running programs -----------------------------------------------------

    def new_run_dir(self):
        self._runs += 1
        path = os.path.join(self.root, f"run{self._runs}")
        os.makedirs(path)
        return path

    def wine(self, *args, timeout=60):
        """Runs a program to its end; its output through a file, since a pipe would stay
        open in the Wine processes that the program starts (wineserver, explorer)."""
        with tempfile.TemporaryFile() as out:
            process = subprocess.run(["wine", *args], env=self.env, stdout=out, stderr=subprocess.DEVNULL,
                                     timeout=timeout)
            out.seek(0)
            process.stdout = out.read()
            return process

    def start(self, exe, *args):
        return subprocess.Popen(["wine", exe, *args], env=self.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def kill_programs(self):
        """Ends every program of the prefix, e.g. an installer a failed test left open."""
        subprocess.run(["wineserver", "-k"], env=self.env, timeout=30)
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=30)
        subprocess.run(["wineserver", "-p"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)

    def xdotool(self, *args, timeout=20):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True,
                              timeout=timeout)

    def screenshot(self, path):
        subprocess.run(["import", "-display", f":{self.display}", "-window", "root", path],
                       env=self.env, check=True, timeout=30)

    def close(self):
        try:
            subprocess.run(["wineserver", "-k"], env=self.env, timeout=30)
        except Exception:
            pass
        if self.xvfb.poll() is None:
            self.xvfb.send_signal(signal.SIGTERM)
            try:
                self.xvfb.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()
        shutil.rmtree(self.root, ignore_errors=True)
