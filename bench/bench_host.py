"""tolvex-host's work per progress message: an unattended run of many short
statements after one failing statement of several megabytes (which stays in the
progress list), next to the same run without it, in paired rounds whose sides
alternate which goes first. Prints each side's median wall time and the median of
the paired ratios; with constant work per message the ratio stays near 1.

    python3 bench/bench_host.py [--statements N] [--megabytes M] [--rounds R] [BUILD_DIR]
"""

import argparse
import glob
import os
import sqlite3
import statistics
import subprocess
import tempfile
import time


def native_sqlite_driver():
    for path in sorted(glob.glob("/usr/lib/*/odbc/libsqlite3odbc.so")):
        if "i386" not in path:
            return path
    raise RuntimeError("no native SQLite ODBC driver")


def write_script(path, statements, megabytes):
    with open(path, "w") as f:
        f.write("CREATE TABLE t (a INTEGER);\n")
        if megabytes:
            f.write("INSERT INTO fehlt VALUES ('" + "x" * (megabytes * 1024 * 1024) + "');\n")
        for i in range(statements):
            f.write(f"INSERT INTO t VALUES ({i});\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--statements", type=int, default=20000)
    parser.add_argument("--megabytes", type=int, default=5)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("build", nargs="?", default=os.path.join(os.path.dirname(__file__), "..", "build", "linux"))
    args = parser.parse_args()
    host = os.path.join(args.build, "tolvex-host")

    with tempfile.TemporaryDirectory(prefix="tolvex-bench-host.") as work:
        with open(os.path.join(work, "odbcinst.ini"), "w") as f:
            f.write(f"[SQLite3]\nDriver={native_sqlite_driver()}\n")
        database = os.path.join(work, "bench.db")
        with open(os.path.join(work, "odbc.ini"), "w") as f:
            f.write(f"[BenchHost]\nDriver=SQLite3\nDatabase={database}\nSyncPragma=OFF\nJournalMode=MEMORY\n")
        env = dict(os.environ, ODBCSYSINI=work, ODBCINSTINI="odbcinst.ini", ODBCINI=os.path.join(work, "odbc.ini"))
        scripts = {"plain": os.path.join(work, "plain.sql"), "big": os.path.join(work, "big.sql")}
        write_script(scripts["plain"], args.statements, 0)
        write_script(scripts["big"], args.statements, args.megabytes)

        def run(side):
            if os.path.exists(database):
                os.remove(database)
            log = os.path.join(work, f"{side}.log")
            start = time.monotonic()
            done = subprocess.run([host, "Tolvex", "SQLITE", "BenchHost", "", "", "", "0", scripts[side], log, "0", "1"],
                                  env=env, cwd=work, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True)
            seconds = time.monotonic() - start
            # The work checked: the run ended and every short statement ran.
            assert done.stdout == b"OK\n", done.stdout
            with sqlite3.connect(database) as connection:
                assert connection.execute("SELECT COUNT(*) FROM t").fetchone()[0] == args.statements
            return seconds

        times = {"plain": [], "big": []}
        ratios = []
        for round_ in range(args.rounds):
            order = ("plain", "big") if round_ % 2 == 0 else ("big", "plain")
            pair = {side: run(side) for side in order}
            for side, seconds in pair.items():
                times[side].append(seconds)
            ratios.append(pair["big"] / pair["plain"])

    print(f"{args.statements} statements, unattended, through tolvex-host, {args.rounds} paired rounds")
    for side, label in (("plain", "without the big statement"), ("big", f"after one {args.megabytes} MB statement")):
        print(f"  {label:32s} median {statistics.median(times[side]):.2f} s "
              f"(min {min(times[side]):.2f}, max {max(times[side]):.2f})")
    print(f"  ratio big / plain: median {statistics.median(ratios):.2f} (spread {min(ratios):.2f} to {max(ratios):.2f})")


if __name__ == "__main__":
    main()
