#!/usr/bin/env bash
# Assembles build/dist/, what an NSIS user unpacks into the NSIS folder, and its zip
# build/Tolvex.zip, from the Windows builds (build them first: scripts/test.sh does).
set -euo pipefail
cd "$(dirname "$0")/.."
dist=build/dist
rm -rf "$dist" build/Tolvex.zip
mkdir -p "$dist/Examples/Tolvex/ddl" "$dist/Docs/Tolvex" "$dist/Bin"

# One plug-in folder per NSIS target that has been built.
declare -A targets=([x86-ansi]=build/win32)
[ -f build/win32-unicode/Tolvex.dll ] && targets[x86-unicode]=build/win32-unicode
[ -f build/win64/Tolvex.dll ] && targets[amd64-unicode]=build/win64
for target in "${!targets[@]}"; do
  mkdir -p "$dist/Plugins/$target"
  cp "${targets[$target]}/Tolvex.dll" "$dist/Plugins/$target/"
done

# The script checker for installer builds, a Windows console program.
cp build/win32/tolvex-check.exe "$dist/Bin/"

cp examples/nsis/TolvexExample.nsi examples/nsis/update.sql "$dist/Examples/Tolvex/"
cp examples/ddl/*.sql "$dist/Examples/Tolvex/ddl/"
cp README.md "$dist/Docs/Tolvex/README.md"
(cd "$dist" && zip -qr ../Tolvex.zip .)
echo "dist: $dist ($(cd "$dist" && find Plugins Bin -type f | tr '\n' ' ')), build/Tolvex.zip"
