#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz") and runs each one, starting from
# its seed corpus in fuzz/corpus/; prints the inputs run and the coverage reached
# per target. A crash, a leak, undefined behaviour or a hang (10 s for one input)
# fails the run and leaves the input in the work folder, which is then kept.
#
# usage: scripts/fuzz.sh [SECONDS]   each target for SECONDS (default 60)
#        scripts/fuzz.sh --runs N    each target for N inputs (at most 10 minutes)
set -euo pipefail
cd "$(dirname "$0")/.."

limit=(-max_total_time="${1:-60}")
if [ "${1:-}" = "--runs" ]; then
  limit=(-runs="${2:?usage: scripts/fuzz.sh --runs N}" -max_total_time=600 -seed=1)
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc 2>/dev/null || echo 2)"

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvex-fuzz.XXXXXX")
export ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
failed=()
printf '%-22s %12s %8s\n' target inputs cov
for target in script_reader stack stack_unicode checksum_paths md5; do
  seeds=fuzz/corpus/${target%_unicode}
  mkdir -p "$work/$target/corpus"
  # New inputs go to the work folder, never into the checkout's seeds.
  if build/fuzz/fuzz/fuzz_$target "$work/$target/corpus" "$seeds" "${limit[@]}" -timeout=10 \
       -print_final_stats=1 -artifact_prefix="$work/$target/" >"$work/$target/log" 2>&1; then
    status=
  else
    status=" FAILED (see $work/$target/log)"
    failed+=("$target")
  fi
  inputs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target/log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$work/$target/log" | tail -1 | cut -d' ' -f2)
  printf '%-22s %12s %8s%s\n' "$target" "${inputs:-?}" "${cov:-?}" "$status"
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: ${failed[*]} failed; inputs and logs are in $work" >&2
  exit 1
fi
rm -rf "$work"
