"""The unattended installer run of a 100,000-statement SQLite script: a real NSIS
installer calling Tolvex.dll under Wine, next to the same script through the Linux
host (tolvex-host and libTolvex.so), measured in the same run.

    python3 bench/bench_installer.py [STATEMENTS]
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(root, "tests", "wine"))
from wine_session import WineSession, windows_path  # noqa: E402


def write_script(path, count):
    with open(path, "w") as f:
        f.write("CREATE TABLE bench (id INTEGER PRIMARY KEY, name VARCHAR(40));\n")
        for i in range(1, count):
            f.write(f"INSERT INTO bench (id, name) VALUES ({i}, 'Zeile {i}');\n")


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 100000
    session = WineSession()
    try:
        work = session.new_run_dir()
        script = os.path.join(work, "bench.sql")
        write_script(script, count)

        installer = os.path.join(work, "bench-run.exe")
        subprocess.run(["makensis", "-WX", "-V2", f"-DPLUGIN_DIR={os.path.join(root, 'build', 'win32')}",
                        f"-DOUT_FILE={installer}", "-DSILENT", "-DTARGET=x86-ansi",
                        os.path.join(root, "tests", "nsis", "test_installer.nsi")], check=True)
        # No fsync and the journal in memory on both sides: the figures are then the
        # plug-in's and the platform's, not the disk's.
        fast = ["SyncPragma=OFF", "JournalMode=MEMORY"]
        session.add_sqlite_dsn("BenchWine", options=fast)
        log = os.path.join(work, "wine.log")
        with open(os.path.join(work, "params.txt"), "w", newline="\r\n") as f:
            f.write("\n".join(["Tolvex", "SQLITE", "BenchWine", "", "", "", "0", windows_path(script),
                               windows_path(log), "0", "1"]) + "\n")
        start = time.monotonic()
        subprocess.run(["wine", installer, "/S"], env=session.env, check=True, timeout=3600,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wine_seconds = time.monotonic() - start
        with open(os.path.join(work, "result.txt"), "rb") as f:
            wine_result = f.read().decode("cp1252").split("\n")[0]

        # The Linux host on the same kind of data source (the 64-bit SQLite driver).
        odbc = tempfile.mkdtemp(prefix="tolvex-bench-odbc.")
        database = os.path.join(odbc, "bench.db")
        with open(os.path.join(odbc, "odbcinst.ini"), "w") as f:
            machine = subprocess.run(["gcc", "-dumpmachine"], capture_output=True, text=True).stdout.strip()
            f.write(f"[SQLite3]\nDriver=/usr/lib/{machine}/odbc/libsqlite3odbc.so\n")
        with open(os.path.join(odbc, "odbc.ini"), "w") as f:
            f.write(f"[BenchLinux]\nDriver=SQLite3\nDatabase={database}\n" + "".join(o + "\n" for o in fast))
        env = dict(os.environ, ODBCSYSINI=odbc, ODBCINSTINI="odbcinst.ini", ODBCINI=os.path.join(odbc, "odbc.ini"))
        start = time.monotonic()
        out = subprocess.run([os.path.join(root, "build", "linux", "tolvex-host"), "Tolvex", "SQLITE", "BenchLinux",
                              "", "", "", "0", script, os.path.join(odbc, "linux.log"), "0", "1"],
                             env=env, capture_output=True, timeout=3600)
        linux_seconds = time.monotonic() - start
        shutil.rmtree(odbc, ignore_errors=True)
        linux_result = out.stdout.decode("cp1252").split("\n")[0]

        print(f"statements:                      {count}")
        print(f"NSIS installer under Wine:       {wine_seconds:.2f} s  ({wine_result})")
        print(f"tolvex-host on Linux:            {linux_seconds:.2f} s  ({linux_result})")
        print(f"ratio Wine / Linux:              {wine_seconds / linux_seconds:.2f}")
    finally:
        session.close()


if __name__ == "__main__":
    main()
