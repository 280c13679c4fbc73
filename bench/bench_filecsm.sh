#!/usr/bin/env bash
# The work of one FileCsm run done with standard tools, as the peer of the
# checksum-run benchmark (bench_filecsm):
#
#   bench_filecsm.sh sqlite DATABASE_FILE SYNCHRONOUS JOURNAL_MODE BASE_DIR
#   bench_filecsm.sh mysql SOCKET USER PASSWORD BASE_DIR
#
# find lists the tree without entering the excluded directories and keeps the
# candidates, one xargs-started md5sum digests them all (the content only: the
# program name that FileCsm's digest starts with is a few bytes more), awk turns
# each into the statements FileCsm executes for a new file (one update, an insert
# where the update found no row, one log row), and the database's own shell
# executes them with the same commit policy as FileCsm on that type: one
# transaction on SQLite, every statement on its own on MariaDB.
set -euo pipefail

kind=$1
case "$kind" in
  sqlite) [ $# -eq 5 ] || { echo "usage: $0 sqlite DATABASE_FILE SYNCHRONOUS JOURNAL_MODE BASE_DIR" >&2; exit 2; } ;;
  mysql) [ $# -eq 5 ] || { echo "usage: $0 mysql SOCKET USER PASSWORD BASE_DIR" >&2; exit 2; } ;;
  *) echo "usage: $0 sqlite|mysql ..." >&2; exit 2 ;;
esac
base=${5%/}

# NUL-separated candidate paths: script extensions, no excluded word, below the web tree.
candidates() {
  find "$base" \( -type d \( -iname tmp -o -iname temp -o -iname log -o -iname .svn \) -prune \) -o \
    \( -type f \( -iname '*.php' -o -iname '*.js' -o -iname '*.tpl' -o -iname '*.inc' -o -iname '*.htm' \
    -o -iname '*.html' \) -print0 \) |
    grep -z -v -i -E 'tmp|temp|log|\.svn' | grep -z -i '/htdocs/varellion/varellion_php/' || true
}

# "checksum  path" for every candidate, NUL-terminated, from as few md5sum processes as xargs needs.
digests() { candidates | xargs -0 -r md5sum -z; }

# The statements of every digest: the program name is the path in lower case with
# "\" separators from the first "\htdocs" on, quoted for SQL as `quote` says.
statements() {
  gawk -v RS='\0' -v kind="$1" -v synchronous="${2:-}" -v journal="${3:-}" '
    BEGIN {
      if (kind == "sqlite") {
        printf "PRAGMA synchronous = %s;\nPRAGMA journal_mode = %s;\nBEGIN;\n", synchronous, journal
        schema = ""; now = "CURRENT_TIMESTAMP"
      } else {
        schema = "ZEPHALIS."; now = "sysdate()"
      }
    }
    {
      sum = substr($0, 1, 32)
      program = tolower(substr($0, 35))
      gsub("/", "\\", program)
      program = substr(program, index(program, "\\htdocs") + 1)
      if (kind == "mysql") gsub(/\\/, "\\\\", program)
      gsub("\047", "\047\047", program)
      printf "UPDATE %sZPH000CHK SET CHKSTA = 1,     CHKDAT = %s,     CHKERF = \047BREMKOL\047,     CHKCHK = \047%s\047 WHERE CHKPRG = \047%s\047;\n", schema, now, sum, program
      if (kind == "sqlite")
        printf "INSERT INTO ZPH000CHK   (CHKPRG, CHKSTA, CHKERF, CHKCHK) SELECT \047%s\047, 1, \047BREMKOL\047, \047%s\047 WHERE changes() = 0;\n", program, sum
      else  # the client counts changed rather than matched rows, so the insert asks itself
        printf "INSERT INTO ZEPHALIS.ZPH000CHK   (CHKPRG, CHKSTA, CHKERF, CHKCHK) SELECT \047%s\047, 1, \047BREMKOL\047, \047%s\047 FROM DUAL WHERE NOT EXISTS (SELECT 1 FROM ZEPHALIS.ZPH000CHK WHERE CHKPRG = \047%s\047);\n", program, sum, program
      printf "INSERT INTO %sZPH000LOG   (LOGIDE, LOGPRG, LOGACT) VALUES   (\04700000\047, \047%s\047, \0474\047);\n", schema, program
    }
    END { if (kind == "sqlite") print "COMMIT;" }'
}

case "$kind" in
  sqlite)
    digests | statements sqlite "$3" "$4" | sqlite3 -bail "$2" >/dev/null
    ;;
  mysql)
    digests | statements mysql |
      mariadb --no-defaults --batch --socket="$2" --user="$3" --password="$4" --default-character-set=latin1 ZEPHALIS
    ;;
esac
