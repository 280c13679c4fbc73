#!/usr/bin/env bash
# Load: an unattended script run of 10k, 100k and 1M statements (one in ten
# failing) on SQLite, and checksum runs over trees of many files, each beside one
# sparse file of 2 GB, each through tolvex-host as the installer calls the
# plug-in. Prints one line per size: what ran, the result, wall time and peak
# memory (ru_maxrss via /usr/bin/time), and the peak as a ratio of the smallest
# size's peak in the same run: memory is flat when the ratios stay near 1. The
# checksum runs go in rounds, the sizes' order reversed every other round, and
# print the medians. Every run's work is checked: the log must hold one failure
# entry per failing statement, and the status table one row per file.
#
#   bench_load.sh BUILD_DIR [STATEMENT_COUNTS...]   (default 10000 100000 1000000)
#   TOLVEX_LOAD_FILES="2000 200000" sets the trees' sizes (smallest first),
#   TOLVEX_LOAD_ROUNDS=3 the checksum runs per size.
#   TOLVEX_LOAD_BASELINE=DIR a build folder of an earlier version (tolvex-host and
#   libTolvex.so) whose checksum runs pair with this build's, round by round.
set -euo pipefail

build=${1:?usage: bench_load.sh BUILD_DIR [COUNTS...]}
shift
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(10000 100000 1000000)
read -r -a sizes <<<"${TOLVEX_LOAD_FILES:-2000 200000}"
rounds=${TOLVEX_LOAD_ROUNDS:-3}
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

# The median of its arguments.
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
mib() { echo "$1 / 1024" | bc -l; }
ratio() { echo "$1 / $2" | bc -l; }

printf '%-34s %-8s %10s %14s %10s %s\n' "run" "result" "seconds" "peak MiB" "peak ratio" "work checked"
script_base=
for n in "${counts[@]}"; do
  script="$work/script-$n.sql"
  awk -v n="$n" 'BEGIN { for (i = 1; i <= n; ++i) print (i % 10 == 0 ? "SELECT a FROM missing;" : "SELECT " i ";") }' > "$script"
  add_dsn "load$n" "$work/load-$n.db"
  log="$work/run-$n.log"
  read -r result seconds peak < <(measure Tolvex SQLITE "load$n" "" "" "" 0 "$script" "$log" 0 1)
  failures=$(grep -c "Fehler bei der Verarbeitung der Zeile" "$log" || true)
  checked=$([ "$failures" -eq $((n / 10)) ] && grep -q "wurde beendet" "$log" && echo "yes ($failures failures logged)" || echo "NO ($failures failures logged)")
  script_base=${script_base:-$peak}
  printf '%-34s %-8s %10s %14.1f %10.2f %s\n' "script, $n statements" "$result" "$seconds" "$(mib "$peak")" \
    "$(ratio "$peak" "$script_base")" "$checked"
  rm -f "$script" "$log"
done

sqlite3 "$work/empty.db" < "$here/../examples/ddl/sqlite.sql"
add_dsn csm "$work/csm.db"
for files in "${sizes[@]}"; do
  tree="$work/web$files/htdocs/varellion/varellion_php"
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
done

# One checksum run of the tree of $2 files by the host $1, recorded under the key $3.
declare -A seconds_of peak_of result_of checked_of
checksum_run() {
  local result seconds peak rows
  # Every run starts from empty tables.
  cp "$work/empty.db" "$work/csm.db"
  read -r result seconds peak < <(host=$1 measure FileCsm SQLITE csm "" "" "$work/web$2/htdocs/varellion/varellion_php" "$work/csm.log")
  rows=$(sqlite3 "$work/csm.db" "SELECT COUNT(*) FROM ZPH000CHK")
  seconds_of[$3]+="$seconds "
  peak_of[$3]+="$peak "
  [ "$result" = OK ] || result_of[$3]=$result
  [ "$rows" -eq $(($2 + 1)) ] || checked_of[$3]+="NO ($rows rows) "
  rm -f "$work/csm.log"
}

# The host of an earlier build runs beside this one, the two taking turns to go first.
hosts=("$host")
[ -z "${TOLVEX_LOAD_BASELINE:-}" ] || hosts+=("$TOLVEX_LOAD_BASELINE/tolvex-host")
for ((round = 1; round <= rounds; ++round)); do
  order=("${sizes[@]}")
  if ((round % 2 == 0)); then
    order=()
    for ((i = ${#sizes[@]} - 1; i >= 0; --i)); do order+=("${sizes[i]}"); done
  fi
  for files in "${order[@]}"; do
    for ((h = 0; h < ${#hosts[@]}; ++h)); do
      turn=$(((h + round) % ${#hosts[@]}))
      checksum_run "${hosts[turn]}" "$files" "$turn:$files"
    done
  done
done
labels=("checksums" "baseline")
for ((h = 0; h < ${#hosts[@]}; ++h)); do
  files_base=
  for files in "${sizes[@]}"; do
    key="$h:$files"
    # shellcheck disable=SC2086
    peak=$(median ${peak_of[$key]})
    # shellcheck disable=SC2086
    seconds=$(median ${seconds_of[$key]})
    files_base=${files_base:-$peak}
    checked=${checked_of[$key]:-yes ($((files + 1)) rows in each of $rounds runs)}
    printf '%-34s %-8s %10.2f %14.1f %10.2f %s\n' "${labels[h]}, $files files + 2 GB" "${result_of[$key]:-OK}" "$seconds" \
      "$(mib "$peak")" "$(ratio "$peak" "$files_base")" "$checked"
  done
done
# This build against the baseline: the medians of the rounds' ratios.
if [ ${#hosts[@]} -eq 2 ]; then
  printf '%-34s %14s %14s\n' "this build / baseline" "time ratio" "peak ratio"
  for files in "${sizes[@]}"; do
    read -r -a a_seconds <<<"${seconds_of[0:$files]}"
    read -r -a b_seconds <<<"${seconds_of[1:$files]}"
    read -r -a a_peak <<<"${peak_of[0:$files]}"
    read -r -a b_peak <<<"${peak_of[1:$files]}"
    time_ratios=() peak_ratios=()
    for ((r = 0; r < rounds; ++r)); do
      time_ratios+=("$(ratio "${a_seconds[r]}" "${b_seconds[r]}")")
      peak_ratios+=("$(ratio "${a_peak[r]}" "${b_peak[r]}")")
    done
    printf '%-34s %14.2f %14.2f\n' "  $files files + 2 GB" "$(median "${time_ratios[@]}")" "$(median "${peak_ratios[@]}")"
  done
fi
