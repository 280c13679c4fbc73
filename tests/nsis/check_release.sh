#!/usr/bin/env bash
# Assembles the release folder and checks it as an NSIS user would use it: the zip
# holds the plug-in, the documentation, the DDL and the example, and the example
# installer compiles against the shipped plug-in for every target in the folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
./scripts/dist.sh >/dev/null
dist=build/dist
for file in Plugins/x86-ansi/Tolvex.dll Bin/tolvex-check.exe Docs/Tolvex/README.md Examples/Tolvex/TolvexExample.nsi \
            Examples/Tolvex/update.sql Examples/Tolvex/ddl/sqlite.sql Examples/Tolvex/ddl/mysql.sql \
            Examples/Tolvex/ddl/mssql.sql Examples/Tolvex/ddl/oracle.sql Examples/Tolvex/ddl/db400.sql; do
  [ -f "$dist/$file" ] || { echo "missing $file in $dist"; exit 1; }
  unzip -l build/Tolvex.zip "$file" >/dev/null || { echo "missing $file in build/Tolvex.zip"; exit 1; }
done

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cp "$dist"/Examples/Tolvex/* "$out/" 2>/dev/null || true
# makensis on Linux runs the example's script check with the native checker.
check=("-DTOLVEX_CHECK=$root/build/linux/tolvex-check")
for plugins in "$dist"/Plugins/*; do
  target=$(basename "$plugins")
  case "$target" in
    x86-ansi) options=() ;;
    x86-unicode) options=(-DUNICODE_INSTALLER) ;;
    amd64-unicode) options=(-DUNICODE_INSTALLER "-XTarget amd64-unicode") ;;
    *) echo "unknown target $target"; exit 1 ;;
  esac
  (cd "$out" && makensis -WX -V2 "${options[@]}" "${check[@]}" "-X!addplugindir /$target $root/$plugins" TolvexExample.nsi >/dev/null) ||
    { echo "the example does not compile for $target"; exit 1; }
  [ -s "$out/VarellionSetup.exe" ] || { echo "no installer for $target"; exit 1; }
  rm -f "$out/VarellionSetup.exe"
  echo "example compiles for $target"
done

# The script check fails the build: an update script that loses a statement.
printf "INSERT INTO %%SCHEMA%%.KUNDE (ID, NAME) VALUES (2, 'O''Brien);\n" >"$out/update.sql"
if (cd "$out" && makensis -WX -V2 "${check[@]}" "-X!addplugindir /x86-ansi $root/$dist/Plugins/x86-ansi" \
      TolvexExample.nsi >"$out/broken.log" 2>&1); then
  echo "the example compiles with a broken update.sql"; exit 1
fi
grep -q "update.sql:1: error: " "$out/broken.log" || { echo "no checker error in the failed build:"; cat "$out/broken.log"; exit 1; }
echo "a broken update.sql fails the build"
