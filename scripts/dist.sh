#!/usr/bin/env bash
# Assembles build/dist/, what an NSIS user unpacks into the NSIS folder, and its zip
# build/Tolvex.zip, from the three Windows builds and the Linux build's checker
# (scripts/test.sh makes them all).
# The DLLs and the checker are stripped: the debug information stays in the builds.
set -euo pipefail
cd "$(dirname "$0")/.."
dist=build/dist

# NSIS target, build preset, the binutils of its machine.
builds=("x86-ansi win32 i686-w64-mingw32" "x86-unicode win32-unicode i686-w64-mingw32"
        "amd64-unicode win64 x86_64-w64-mingw32")
missing=0
require() {
  local file=$1 preset=$2 target=$3
  [ -f "$file" ] && return 0
  echo "dist: $file is missing: the $target build has not been made. Build it with" >&2
  echo "  cmake --preset $preset && cmake --build build/$preset" >&2
  missing=1
}
for build in "${builds[@]}"; do
  read -r target preset machine <<<"$build"
  require "build/$preset/Tolvex.dll" "$preset" "$target"
  command -v "$machine-strip" >/dev/null || { echo "dist: $machine-strip is missing (scripts/setup.sh installs it)" >&2; missing=1; }
done
require build/win32/tolvex-check.exe win32 "x86-ansi (tolvex-check.exe)"
require build/linux/tolvex-check linux "Linux (tolvex-check)"
command -v strip >/dev/null || { echo "dist: strip is missing (scripts/setup.sh installs it)" >&2; missing=1; }
[ "$missing" = 0 ] || { echo "dist: no release made" >&2; exit 1; }

rm -rf "$dist" build/Tolvex.zip
mkdir -p "$dist/Examples/Tolvex/ddl" "$dist/Docs/Tolvex" "$dist/Bin"
for build in "${builds[@]}"; do
  read -r target preset machine <<<"$build"
  mkdir -p "$dist/Plugins/$target"
  "$machine-strip" -o "$dist/Plugins/$target/Tolvex.dll" "build/$preset/Tolvex.dll"
done
# The script checker for installer builds, a Windows console program.
i686-w64-mingw32-strip -o "$dist/Bin/tolvex-check.exe" build/win32/tolvex-check.exe
# The same for makensis on Linux: a static x86-64 program.
strip -o "$dist/Bin/tolvex-check" build/linux/tolvex-check

# The example installer with what it installs: its update script and the web
# application's PHP folder, whose files it records.
cp examples/nsis/TolvexExample.nsi examples/nsis/TolvexCheck.nsh examples/nsis/update.sql "$dist/Examples/Tolvex/"
# The example update installer with its versioned scripts that run once.
mkdir -p "$dist/Examples/Tolvex/updates"
cp examples/nsis/TolvexUpdate.nsi "$dist/Examples/Tolvex/"
cp examples/nsis/updates/*.sql "$dist/Examples/Tolvex/updates/"
cp -r examples/webtree/htdocs/varellion/varellion_php "$dist/Examples/Tolvex/"
cp examples/ddl/*.sql "$dist/Examples/Tolvex/ddl/"
cp docs/manual.md "$dist/Docs/Tolvex/README.md"
(cd "$dist" && zip -qr ../Tolvex.zip .)
echo "dist: $dist ($(cd "$dist" && find Plugins Bin -type f | sort | tr '\n' ' ')), build/Tolvex.zip"
