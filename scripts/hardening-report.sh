#!/usr/bin/env bash
# Measures how Tolvex holds up and prints one table: the fuzz inputs run per
# target, each sanitizer pass clean or not, each fault with what happens and
# whether anything is lost (from the fault tests, run here), the load figures,
# and what the Windows binaries carry (stack canaries, the loader's flags, the
# version resource) and what a binary scanner will still miss in them.
# Takes a while: both sanitizer builds and their suites, the fuzzers and the load
# runs. Work folders are the build trees and temporary folders of the tools.
#
#   scripts/hardening-report.sh
#   FUZZ_SECONDS=10            seconds per fuzz target
#   LOAD_COUNTS="10000 100000 1000000"   statements of the load runs
#   TOLVEX_LOAD_FILES="2000 200000"   files of the checksum load runs' trees
#   TOLVEX_LOAD_ROUNDS=3       checksum load runs per tree
#   SKIP_SANITIZERS=1, SKIP_FUZZ=1, SKIP_LOAD=1, SKIP_WINDOWS=1   leave a part out
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
rows=()
row() { rows+=("$(printf '| %-10s | %-44s | %-9s | %s |' "$1" "$2" "$3" "$4")"); }
note() { echo "== $*" >&2; }

note "native build"
cmake --preset linux >/dev/null && cmake --build build/linux -j "$jobs" >/dev/null || { echo "native build failed" >&2; exit 1; }

if [ -z "${SKIP_FUZZ:-}" ]; then
  note "fuzzing, ${FUZZ_SECONDS:-10} s per target"
  while read -r target inputs cov rest; do
    [ "$target" = target ] && continue
    outcome=$([ -z "$rest" ] && echo clean || echo FAILED)
    row fuzz "$target" "$outcome" "$inputs inputs, coverage $cov"
  done < <(scripts/fuzz.sh "${FUZZ_SECONDS:-10}" 2>/dev/null | grep -E '^[a-z0-9_]+ +[0-9?]+ +[0-9?]+')
fi

if [ -z "${SKIP_SANITIZERS:-}" ]; then
  for preset in linux-asan linux-tsan; do
    note "sanitizer pass $preset"
    if cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j "$jobs" >/dev/null; then
      summary=$(ctest --preset "$preset" -j "$jobs" 2>&1 | grep -E 'tests passed|tests failed' | tail -1)
      outcome=$(echo "$summary" | grep -q '100% tests passed' && echo clean || echo "NOT clean")
      row sanitizer "$preset" "$outcome" "$summary"
    else
      row sanitizer "$preset" "no build" "the build failed"
    fi
  done
fi

# Fault | tests (ctest regex) | what happens | what is lost
faults=(
  "MariaDB paused before connecting|PausedServerFails|ConnectionFailsAfterTheConnectTimeout|CONN_TIMEOUT ends the attempt (08S01, 2013), logged, error result|nothing: no statement ran, no row written"
  "MariaDB stopped mid script run|ADatabaseThatGoesAwayMidRun|the failed statement and the loss logged, run ends, error result|the statements after the loss (reported)"
  "connection lost mid checksum run|ConnectionKilledMidRunEndsTheRun|run ends at the first lost operation, logged, error result|files after the loss (counted in the log)"
  "checksum run: paths past 260 and past PATH_MAX|LongPathsAreRecordedAndOnesTheSystemCannotTake|WalkOfWhatIsNoSearchableDirectory|recorded whatever the length; past PATH_MAX logged by name, flag, error result|files past PATH_MAX (logged, rows kept, never marked missing)"
  "checksum run: unreadable folder and file|UnreadableFolderAndFileAreLoggedByName|ReadErrorGivesNoChecksum|logged by name with the system's reason, flag, error result|their files (logged; the rows keep their checksums)"
  "checksum run: SQLite full disk|SqliteEndingTheTransactionAtAFullDiskStopsTheRun|the end of the transaction noticed at the failure, nothing more written, logged, error result|the run's rows (rolled back by SQLite, said so)"
  "checksum run: two runs at once|TwoRunsAtOnceBothSucceedWithEveryFileOnce|StatusInsertWithADuplicateKeyUpdatesTheRowOnce|the colliding insert updates the other run's row once, both OK|nothing"
  "checksum run: links out of the base|LinksLeadingOutOfTheBaseDirectoryAreNotRead|OnlyRegularFilesAreRead|not read, logged as left out, flag, result OK|those links' rows (left as they were)"
  "run log on /dev/full, below a file|ALogThatCannotBeWrittenChangesNothing|every statement runs, result unchanged|the log entries only"
  "log entry that cannot be written|EntryThatCannotBeWrittenIsLostQuietly|UnwritablePathsLoseEntriesQuietly|the run goes on|that entry only"
  "script removed before the worker reads it|ScriptThatCannotBeOpenedByTheWorker|run ends as failed with the reason logged|nothing ran"
  "script truncated during the run|AScriptTruncatedDuringTheRun|run ends as failed: 'kürzer geworden' logged|the unread rest (reported)"
  "statement handle refused|AStatementHandleThatCannotBeAllocated|StatementHandleRefusedExecutesNothing|that statement fails with the driver's diagnostics, run goes on|that statement (logged)"
  "correction that fails|TwoCorrectionsInARowTheFirstFailing|diagnostics shown, correction stays for the next try, logged|nothing"
  "OK pressed repeatedly while the worker runs|InputDuringTheRunRequestsAnAbort|one abort after the statement under way, logged once|the statements after the abort (by request)"
  "two runs appending to one log|TwoWritersAppendingAtOnceNeverTearAnEntry|each entry one O_APPEND write|nothing: no entry torn"
  "password after connecting|PasswordWipeTest|every copy wiped (memory searched)|-"
  "password repeated by the driver|MaskTest|EchoedPasswordsAreMasked|PasswordOfADataSourceName|every form masked in one pass, a text at most tripled|-"
  "connection string brace never closes|UnclosedBrace|preparation fails before connecting, key named, no password|nothing ran"
  "name that would change the SQL|ANameThatWouldChangeTheStatement|NamesThatCouldChangeTheStatement|preparation fails before connecting, name and reason logged|nothing ran"
)
for fault in "${faults[@]}"; do
  IFS='|' read -r -a f <<<"$fault"
  name=${f[0]}
  # The last two fields describe; the ones between are test names.
  n=${#f[@]}
  what=${f[n-2]}
  lost=${f[n-1]}
  regex=$(IFS='|'; echo "${f[*]:1:n-3}")
  note "fault: $name"
  summary=$(ctest --test-dir build/linux -j "$jobs" -R "$regex" 2>&1 | grep -E 'tests passed|tests failed' | tail -1)
  total=$(echo "$summary" | sed -n 's/.* out of \([0-9]*\)/\1/p')
  # The MariaDB fixture's start and stop run with them and are not fault tests.
  outcome=$(echo "$summary" | grep -q '100% tests passed' && echo pass || echo FAIL)
  row fault "$name" "$outcome" "$(echo "$what"); lost: $lost [${total:-0} tests incl. fixtures]"
done

if [ -z "${SKIP_LOAD:-}" ]; then
  note "load runs"
  # shellcheck disable=SC2086
  while IFS= read -r line; do
    case "$line" in
      run*) continue ;;
      script*|checksums*)
        what=$(echo "$line" | cut -c1-34 | sed 's/ *$//')
        read -r result seconds peak ratio checked <<<"$(echo "$line" | cut -c35-)"
        row load "$what" "$result" "$seconds s, peak $peak MiB ($ratio of the smallest run's), work checked: $checked" ;;
    esac
  done < <(bench/bench_load.sh build/linux ${LOAD_COUNTS:-10000 100000 1000000})
fi

if [ -z "${SKIP_WINDOWS:-}" ]; then
  note "Windows binaries"
  version=$(sed -n 's/^project(Tolvex VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
  for binary in win32:Tolvex.dll:i386 win32-unicode:Tolvex.dll:i386 win64:Tolvex.dll:x86-64 win32:tolvex-check.exe:i386; do
    IFS=: read -r preset file machine <<<"$binary"
    path=build/$preset/$file
    if ! { cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j "$jobs" >/dev/null; }; then
      row binary "$preset/$file" "no build" "the build failed"
      continue
    fi
    checked=$(tests/dll/check_dll.sh "$path" "$machine" 2>&1)
    canaries=$(sed -n 's/.*stack canary checks: \([0-9]*\).*/\1/p' <<<"$checked")
    resource=$(tests/dll/check_version.sh "$path" "$version" 2>&1)
    headers=$(objdump -p "$path")
    flags=$(sed -n '/^DllCharacteristics/,/^SizeOfStackReserve/p' <<<"$headers" | grep -E '^\s+[A-Z_]+$' | tr -d '\t' | tr '\n' ' ')
    loadConfig=$(grep -q 'Entry a 00000000 00000000 Load Configuration' <<<"$headers" && echo none || echo present)
    outcome=$([ -n "$canaries" ] && grep -q '^version resource' <<<"$resource" && echo hardened || echo FAILED)
    row binary "$preset/$file" "$outcome" "stack canary checks: ${canaries:-none}; ${flags}; ${resource}; load configuration: $loadConfig (no CFG, SafeSEH or CET marking with GNU ld)"
  done
fi

printf '| %-10s | %-44s | %-9s | %s |\n' area item outcome detail
printf '|%s|%s|%s|%s|\n' ------------ ---------------------------------------------- ----------- --------
printf '%s\n' "${rows[@]}"
