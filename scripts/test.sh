#!/usr/bin/env bash
# Builds both targets (native Linux and Tolvex.dll for 32-bit Windows) and runs
# every test. Installs what is missing first.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh

jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset win32 >/dev/null
cmake --build build/win32 -j "$jobs"
cmake --preset linux >/dev/null
cmake --build build/linux -j "$jobs"
ctest --test-dir build/linux --output-on-failure -j "$jobs" "$@"
