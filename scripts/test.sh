#!/usr/bin/env bash
# Builds every target (native Linux and Tolvex.dll for the NSIS targets x86-ansi,
# x86-unicode and amd64-unicode) and runs every test. Installs what is missing first.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh

# Nothing of the run may land in the checkout: every test writes below build/ or
# into folders of its own. What git reports now (a developer's own changes) is the
# baseline; anything new at the end fails the run.
checkout_state() { git status --porcelain --untracked-files=all 2>/dev/null | sort; }
checkout_before=$(checkout_state)
check_checkout() {
  local added
  added=$(comm -13 <(echo "$checkout_before") <(checkout_state))
  [ -z "$added" ] || { echo "the test run wrote into the checkout:"; echo "$added"; exit 1; }
}

# No tracked leftover of a merge or a patch, and no include that reaches into
# another layer by a relative path.
./scripts/check-tree.py

# The tracked C and C++ files follow .clang-format (TOLVEX_CHECK_FORMAT=0 skips the
# check while a change is under way).
check_format=${TOLVEX_CHECK_FORMAT:-1}
if [ "$check_format" = 1 ]; then
  git ls-files -z '*.c' '*.cc' '*.h' | xargs -0 clang-format-14 --dry-run -Werror
fi

jobs=$(nproc 2>/dev/null || echo 2)
# Every preset builds with warnings as errors (TOLVEX_WERROR in CMakePresets.json).
for preset in win32 win32-unicode win64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$jobs"
ctest --preset linux -j "$jobs" "$@"
check_checkout

# The worker, the dialogs and the headless window system once more under
# ThreadSanitizer: a data race fails the run (the selection is the linux-tsan
# test preset's filter).
cmake --preset linux-tsan >/dev/null
cmake --build --preset linux-tsan -j "$jobs" --target run_tests progress_dlg_test error_dlg_test headless_windows_test
ctest --preset linux-tsan -j "$jobs"

# The whole native suite once more under AddressSanitizer and
# UndefinedBehaviorSanitizer: a memory error, a leak or undefined behaviour fails
# the run. Only unixODBC's libodbcinst, which leaks on its own, is suppressed (the
# linux-asan test preset; it leaves out the tests of the Windows builds, which this
# build does not make, and the scan of the process's memory for a password, which
# would read the sanitizer's shadow memory page by page).
cmake --preset linux-asan >/dev/null
cmake --build --preset linux-asan -j "$jobs"
ctest --preset linux-asan -j "$jobs"

# Each libFuzzer target for a fixed number of inputs from its seed corpus.
./scripts/fuzz.sh --runs 20000
check_checkout
