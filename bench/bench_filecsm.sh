#!/usr/bin/env bash
# The work of one FileCsm run done with standard tools, as the peer of the
# checksum-run benchmark (bench_filecsm):
#
#   bench_filecsm.sh sqlite DATABASE_FILE SYNCHRONOUS JOURNAL_MODE BASE_DIR
#   bench_filecsm.sh mysql SOCKET USER PASSWORD BASE_DIR
#
# find lists the tree without entering the excluded directories, grep keeps the
# candidates, md5sum digests program name and content, and the database's own
# shell executes the same statements per file (one update, an insert where the
# update found no row, one log row) with the same commit policy as FileCsm on
# that type: one transaction on SQLite, every statement on its own on MariaDB.
set -euo pipefail

kind=$1
case "$kind" in
  sqlite) [ $# -eq 5 ] || { echo "usage: $0 sqlite DATABASE_FILE SYNCHRONOUS JOURNAL_MODE BASE_DIR" >&2; exit 2; } ;;
  mysql) [ $# -eq 5 ] || { echo "usage: $0 mysql SOCKET USER PASSWORD BASE_DIR" >&2; exit 2; } ;;
  *) echo "usage: $0 sqlite|mysql ..." >&2; exit 2 ;;
esac
base=${5%/}

list_files() {
  find "$base" \( -type d \( -iname tmp -o -iname temp -o -iname log -o -iname .svn \) -prune \) -o \( ! -type d -print \)
}

candidates() {
  list_files | grep -i -E '\.(php|js|tpl|inc|htm|html)$' | grep -v -i -E 'tmp|temp|log|\.svn' |
    grep -i '/htdocs/varellion/varellion_php/' || true
}

# One line per candidate: the program name (lower case, "\" separators, from the
# first "\htdocs") and the MD5 of program name and content.
digests() {
  local file lower program sum
  while IFS= read -r file; do
    [ -e "$file" ] || continue
    lower=${file,,}
    lower=${lower//\//\\}
    program="htdocs${lower#*\\htdocs}"
    sum=$({ printf '%s' "$program"; cat -- "$file"; } | md5sum)
    printf '%s\t%s\n' "$program" "${sum%% *}"
  done
}

sqlite_statements() {
  local program sum
  printf 'PRAGMA synchronous = %s;\nPRAGMA journal_mode = %s;\nBEGIN;\n' "$1" "$2"
  while IFS=$'\t' read -r program sum; do
    program=${program//\'/\'\'}
    printf "UPDATE ZPH000CHK SET CHKSTA = 1,     CHKDAT = CURRENT_TIMESTAMP,     CHKERF = 'BREMKOL',     CHKCHK = '%s' WHERE CHKPRG = '%s';\n" "$sum" "$program"
    printf "INSERT INTO ZPH000CHK   (CHKPRG, CHKSTA, CHKERF, CHKCHK) SELECT '%s', 1, 'BREMKOL', '%s' WHERE changes() = 0;\n" "$program" "$sum"
    printf "INSERT INTO ZPH000LOG   (LOGIDE, LOGPRG, LOGACT) VALUES   ('00000', '%s', '4');\n" "$program"
  done
  printf 'COMMIT;\n'
}

mysql_statements() {
  local program sum
  while IFS=$'\t' read -r program sum; do
    program=${program//\\/\\\\}
    program=${program//\'/\'\'}
    printf "UPDATE ZEPHALIS.ZPH000CHK SET CHKSTA = 1,     CHKDAT = sysdate(),     CHKERF = 'BREMKOL',     CHKCHK = '%s' WHERE CHKPRG = '%s';\n" "$sum" "$program"
    # The client counts changed rather than matched rows, so the insert asks itself.
    printf "INSERT INTO ZEPHALIS.ZPH000CHK   (CHKPRG, CHKSTA, CHKERF, CHKCHK) SELECT '%s', 1, 'BREMKOL', '%s' FROM DUAL WHERE NOT EXISTS (SELECT 1 FROM ZEPHALIS.ZPH000CHK WHERE CHKPRG = '%s');\n" "$program" "$sum" "$program"
    printf "INSERT INTO ZEPHALIS.ZPH000LOG   (LOGIDE, LOGPRG, LOGACT) VALUES   ('00000', '%s', '4');\n" "$program"
  done
}

case "$kind" in
  sqlite)
    candidates | digests | sqlite_statements "$3" "$4" | sqlite3 -bail "$2" >/dev/null
    ;;
  mysql)
    candidates | digests | mysql_statements |
      mariadb --no-defaults --batch --socket="$2" --user="$3" --password="$4" --default-character-set=latin1 ZEPHALIS
    ;;
esac
