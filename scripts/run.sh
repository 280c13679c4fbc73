#!/usr/bin/env bash
# The main job: builds Tolvex natively and runs the sample script of examples/
# against the embedded SQLite database through tolvex-host, unattended; then
# records the sample web tree's script files with FileCsm. Prints the run log,
# the results and the stored rows. Installs what is missing first.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
./scripts/setup.sh

cmake --preset linux >/dev/null
cmake --build build/linux -j "$(nproc 2>/dev/null || echo 2)" --target Tolvex tolvex-host >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvex-run.XXXXXX")
trap 'rm -rf "$work"' EXIT
db="$work/tolvex.db"
sqlite3 "$db" < examples/ddl/sqlite.sql

cat > "$work/odbcinst.ini" <<INI
[SQLite3]
Description=SQLite3 ODBC driver
Driver=/usr/lib/$(gcc -dumpmachine)/odbc/libsqlite3odbc.so
INI
cat > "$work/odbc.ini" <<INI
[TolvexSample]
Driver=SQLite3
Database=$db
INI
export ODBCSYSINI="$work" ODBCINSTINI=odbcinst.ini ODBCINI="$work/odbc.ini"

log="$work/tolvex.log"
host=build/linux/tolvex-host
echo "== Tolvex: examples/sample.sql on SQLite (unattended)"
# Parameters in the installer's order: type, data source, user, password, name list,
# schema only, script, log, ignore duplicates, unattended.
# The system writes Windows-1252 text; the log is converted for a UTF-8 terminal
# here, the host converts its output itself.
to_terminal() { iconv -f cp1252 -t utf-8; }
result=$("$host" Tolvex SQLITE TolvexSample "" "" "alpha;beta" 0 "$root/examples/sample.sql" "$log" 0 1)
echo "Result: $result"

echo
echo "== FileCsm: examples/webtree on SQLite"
# Recorded from a copy in a neutral place: a path with "tmp", "temp" or "log" in it
# (a checkout below /tmp, say) records nothing.
web="/srv/tolvex-sample-$$"
mkdir -p "$web"
trap 'rm -rf "$work" "$web"' EXIT
cp -r examples/webtree/htdocs "$web/"
tree="$web/htdocs/varellion/varellion_php"
result=$("$host" FileCsm SQLITE TolvexSample "" "" "$tree" "$log")
echo "Result: $result"

echo
echo "== Run log ($log)"
tr -d '\r' < "$log" | to_terminal

echo
echo "== Rows"
sqlite3 -header -column "$db" "SELECT * FROM kunde ORDER BY id;" \
  "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name;" \
  "SELECT * FROM protokoll_alpha;" "SELECT * FROM protokoll_beta;" \
  "SELECT CHKPRG, CHKSTA, CHKCHK, CHKERF FROM ZPH000CHK ORDER BY CHKPRG;" \
  "SELECT LOGIDE, LOGPRG, LOGACT FROM ZPH000LOG ORDER BY LOGPRG;"
