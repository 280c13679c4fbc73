#!/usr/bin/env bash
# Load: an unattended script run of 10k, 100k and 1M statements (one in ten
# failing) on SQLite, and a checksum run over a tree of many files beside one
# sparse file of 2 GB, each through tolvex-host as the installer calls the
# plug-in. Prints one line per run: what ran, the result, wall time and peak
# memory (ru_maxrss via /usr/bin/time); memory is flat when the largest run's peak
# stays near the smallest's. The run's work is checked: the log must hold one
# failure entry per failing statement, and the status table one row per file.
#
#   bench_load.sh BUILD_DIR [STATEMENT_COUNTS...]   (default 10000 100000 1000000)
#   TOLVEX_LOAD_FILES=200000 sets the tree's size.
set -euo pipefail

build=${1:?usage: bench_load.sh BUILD_DIR [COUNTS...]}
shift
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(10000 100000 1000000)
files=${TOLVEX_LOAD_FILES:-200000}
host="$build/tolvex-host"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# Below /srv or the build folder, never under a path holding "tmp": the
# checksum run records nothing below an excluded word.
work=$(mktemp -d "${TOLVEX_LOAD_DIR:-/srv}/tolvex-load.XXXXXX")
trap 'rm -rf "$work"' EXIT
cat > "$work/odbcinst.ini" <<INI
[SQLite3]
Driver=/usr/lib/$(gcc -dumpmachine)/odbc/libsqlite3odbc.so
INI
: > "$work/odbc.ini"
export ODBCSYSINI="$work" ODBCINSTINI=odbcinst.ini ODBCINI="$work/odbc.ini"

add_dsn() {  # NAME DATABASE
  printf '[%s]\nDriver=SQLite3\nDatabase=%s\n\n' "$1" "$2" >> "$work/odbc.ini"
}

# Runs the host under /usr/bin/time; prints "result seconds peak_kib".
measure() {
  local out="$work/time.out"
  local result
  result=$(/usr/bin/time -f '%e %M' -o "$out" "$host" "$@" 2>/dev/null | head -1)
  echo "$result $(cat "$out")"
}

printf '%-34s %-8s %10s %14s %s\n' "run" "result" "seconds" "peak MiB" "work checked"
for n in "${counts[@]}"; do
  script="$work/script-$n.sql"
  awk -v n="$n" 'BEGIN { for (i = 1; i <= n; ++i) print (i % 10 == 0 ? "SELECT a FROM missing;" : "SELECT " i ";") }' > "$script"
  add_dsn "load$n" "$work/load-$n.db"
  log="$work/run-$n.log"
  read -r result seconds peak < <(measure Tolvex SQLITE "load$n" "" "" "" 0 "$script" "$log" 0 1)
  failures=$(grep -c "Fehler bei der Verarbeitung der Zeile" "$log" || true)
  checked=$([ "$failures" -eq $((n / 10)) ] && grep -q "wurde beendet" "$log" && echo "yes ($failures failures logged)" || echo "NO ($failures failures logged)")
  printf '%-34s %-8s %10s %14.1f %s\n' "script, $n statements" "$result" "$seconds" "$(echo "$peak / 1024" | bc -l)" "$checked"
  rm -f "$script" "$log"
done

tree="$work/web/htdocs/varellion/varellion_php"
mkdir -p "$tree"
# 1000 folders of equal share, the files created by one Python process.
python3 - "$tree" "$files" <<'PY'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
per = max(1, count // 1000)
for i in range(count):
    folder = os.path.join(root, "d%04d" % (i // per))
    if i % per == 0:
        os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "f%d.php" % i), "w") as f:
        f.write("<?php echo %d; ?>\n" % i)
PY
truncate -s 2G "$tree/big.php"
sqlite3 "$work/csm.db" < "$here/../examples/ddl/sqlite.sql"
add_dsn csm "$work/csm.db"
read -r result seconds peak < <(measure FileCsm SQLITE csm "" "" "$tree" "$work/csm.log")
rows=$(sqlite3 "$work/csm.db" "SELECT COUNT(*) FROM ZPH000CHK")
checked=$([ "$rows" -eq $((files + 1)) ] && echo "yes ($rows rows)" || echo "NO ($rows rows)")
printf '%-34s %-8s %10s %14.1f %s\n' "checksums, $files files + 2 GB" "$result" "$seconds" "$(echo "$peak / 1024" | bc -l)" "$checked"
