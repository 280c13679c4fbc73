#!/usr/bin/env bash
# Builds every target (native Linux and Tolvex.dll for the NSIS targets x86-ansi,
# x86-unicode and amd64-unicode) and runs every test. Installs what is missing first.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh

jobs=$(nproc 2>/dev/null || echo 2)
for preset in win32 win32-unicode win64; do
  cmake --preset "$preset" >/dev/null
  cmake --build "build/$preset" -j "$jobs"
done
cmake --preset linux >/dev/null
cmake --build build/linux -j "$jobs"
ctest --test-dir build/linux --output-on-failure -j "$jobs" "$@"

# The worker, the dialogs and the headless window system once more under
# ThreadSanitizer: a data race fails the run.
cmake --preset linux-tsan >/dev/null
cmake --build build/linux-tsan -j "$jobs" --target run_tests progress_dlg_test error_dlg_test headless_windows_test
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir build/linux-tsan --output-on-failure -j "$jobs" \
  -R '^(TolvexRunTest|ProgressDlgTest|ErrorDlgTest|HeadlessWindows|CenteredRect)'

# The whole native suite once more under AddressSanitizer and
# UndefinedBehaviorSanitizer: a memory error, a leak or undefined behaviour fails
# the run. Only unixODBC's libodbcinst, which leaks on its own, is suppressed.
# Left out: what tests the Windows builds (their exports, the release folder, the
# installers and dialogs under Wine), which this build does not make.
cmake --preset linux-asan >/dev/null
cmake --build build/linux-asan -j "$jobs"
ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
LSAN_OPTIONS="suppressions=$PWD/tests/support/lsan.supp:print_suppressions=0" \
  ctest --test-dir build/linux-asan --output-on-failure -j "$jobs" \
  -E '^(dll_exports_and_imports_|release_folder_and_example|nsis_|wine_dialogs)'

# Each libFuzzer target for a fixed number of inputs from its seed corpus.
./scripts/fuzz.sh --runs 20000
