#!/usr/bin/env bash
# Assembles the release folder and checks it as an NSIS user would use it: the zip
# holds the stripped plug-ins and checker, the manual (whose every link resolves in
# the release), the DDL and the example; the release unpacked into an NSIS folder
# builds the example as it is for every target, and a broken update script fails
# that build. The shipped binaries carry the version resource of `version`.
#
#   check_release.sh VERSION
set -euo pipefail
version=${1:?usage: check_release.sh VERSION}
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
./scripts/dist.sh >/dev/null
dist=$root/build/dist
fail() { echo "$*"; exit 1; }

for file in Plugins/x86-ansi/Tolvex.dll Plugins/x86-unicode/Tolvex.dll Plugins/amd64-unicode/Tolvex.dll \
            Bin/tolvex-check.exe Bin/tolvex-check Docs/Tolvex/README.md Examples/Tolvex/TolvexExample.nsi \
            Examples/Tolvex/TolvexCheck.nsh \
            Examples/Tolvex/update.sql Examples/Tolvex/varellion_php/index.php Examples/Tolvex/ddl/sqlite.sql \
            Examples/Tolvex/ddl/mysql.sql Examples/Tolvex/ddl/mssql.sql Examples/Tolvex/ddl/oracle.sql \
            Examples/Tolvex/ddl/db400.sql Examples/Tolvex/ddl/postgresql.sql Examples/Tolvex/TolvexUpdate.nsi \
            Examples/Tolvex/updates/2.3.0.sql \
            Examples/Tolvex/updates/2.4.0.sql Examples/Tolvex/updates/2.5.0.sql; do
  [ -f "$dist/$file" ] || fail "missing $file in $dist"
  unzip -l build/Tolvex.zip "$file" >/dev/null || fail "missing $file in build/Tolvex.zip"
done

# The shipped binaries are stripped: no symbol table, no debug sections, and
# smaller than what the build made.
for pair in Plugins/x86-ansi/Tolvex.dll:win32/Tolvex.dll Plugins/x86-unicode/Tolvex.dll:win32-unicode/Tolvex.dll \
            Plugins/amd64-unicode/Tolvex.dll:win64/Tolvex.dll Bin/tolvex-check.exe:win32/tolvex-check.exe; do
  shipped=$dist/${pair%%:*}
  built=build/${pair#*:}
  ! objdump -h "$shipped" | grep -q ' \.debug' || fail "${pair%%:*} has debug sections"
  objdump -t "$shipped" | grep -q '^\[' && fail "${pair%%:*} has a symbol table"
  [ "$(stat -c %s "$shipped")" -lt "$(stat -c %s "$built")" ] || fail "${pair%%:*} is not smaller than $built"
done
echo "the DLLs and the checker are stripped"
# The Linux checker runs on any x86-64 distribution: static, no interpreter.
objdump -f "$dist/Bin/tolvex-check" | grep -q 'file format elf64-x86-64' || fail "Bin/tolvex-check is no x86-64 program"
! readelf -l "$dist/Bin/tolvex-check" | grep -q INTERP || fail "Bin/tolvex-check is not static"
! objdump -h "$dist/Bin/tolvex-check" | grep -q ' \.debug' || fail "Bin/tolvex-check has debug sections"
"$dist/Bin/tolvex-check" --type SQLITE "$root/examples/nsis/update.sql" >/dev/null || fail "Bin/tolvex-check does not check"
echo "the Linux checker is a static x86-64 program"
for file in Plugins/x86-ansi/Tolvex.dll Plugins/x86-unicode/Tolvex.dll Plugins/amd64-unicode/Tolvex.dll \
            Bin/tolvex-check.exe; do
  tests/dll/check_version.sh "$dist/$file" "$version" >/dev/null || fail "$(tests/dll/check_version.sh "$dist/$file" "$version")"
done
echo "the DLLs and the checker carry the version resource of Tolvex $version"

# Every link of the manual resolves inside the release; links within it name a
# heading it has.
python3 - "$dist/Docs/Tolvex/README.md" "$dist" <<'EOF'
import os, re, sys
manual, dist = sys.argv[1], os.path.realpath(sys.argv[2])
text = open(manual, encoding="utf-8").read()
prose = re.sub(r"```.*?```", "", text, flags=re.S)
anchors = {re.sub(r"[^\w\- ]", "", h.strip().lower()).replace(" ", "-") for h in re.findall(r"^#+ (.+)$", prose, re.M)}
links = re.findall(r"\]\(([^)\s]+)\)", prose)
assert links, "the manual has no links"
bad = []
for link in links:
    if re.match(r"[a-z]+:", link):
        bad.append(f"{link}: points out of the release")
        continue
    path, _, anchor = link.partition("#")
    if not path:
        if anchor not in anchors:
            bad.append(f"{link}: no such heading")
        continue
    target = os.path.realpath(os.path.join(os.path.dirname(manual), path))
    if not (target + os.sep).startswith(dist + os.sep) or not os.path.exists(target):
        bad.append(f"{link}: not in the release")
if bad:
    sys.exit("manual links that do not resolve:\n  " + "\n  ".join(bad))
print(f"the manual's {len(links)} links resolve inside the release")
EOF

# An NSIS folder with the release unpacked into it, as the manual says; makensis
# takes its folder from NSISDIR. The example builds there as it is: by default
# (x86-unicode), with "Unicode true", with "Unicode false" and with
# "Target amd64-unicode"; makensis on Linux runs the script check with the
# release's Linux checker, as the example picks it for its host.
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
nsis=$out/nsis
mkdir -p "$nsis"
system_nsis=$(env -u NSISDIR makensis -HDRINFO | tr ',' '\n' | sed -n 's/^NSISDIR=//p' | head -n1)
[ -d "$system_nsis/Stubs" ] || fail "no NSIS folder found (makensis -HDRINFO says \"$system_nsis\")"
cp -r "$system_nsis"/. "$nsis/"
cp -r "$dist"/. "$nsis/"
cases=("x86-unicode:" "x86-unicode:-XUnicode true" "x86-ansi:-XUnicode false" "amd64-unicode:-XTarget amd64-unicode")
for case in "${cases[@]}"; do
  target=${case%%:*}
  option=${case#*:}
  work=$out/example-$target
  rm -rf "$work"
  cp -r "$nsis/Examples/Tolvex" "$work"
  (cd "$work" && NSISDIR=$nsis makensis -WX -V2 ${option:+"$option"} TolvexExample.nsi >"$work/build.log" 2>&1) ||
    { cat "$work/build.log"; fail "the example does not build for $target (${option:-no option})"; }
  [ -s "$work/VarellionSetup.exe" ] || fail "no installer for $target"
  format=$(objdump -f "$work/VarellionSetup.exe" | sed -n 's/.*file format //p')
  case "$target" in
    amd64-unicode) [ "$format" = pei-x86-64 ] || fail "the amd64-unicode installer is $format" ;;
    *) [ "$format" = pei-i386 ] || fail "the $target installer is $format" ;;
  esac
  echo "the example builds for $target (${option:-no option})"
done

# The script check fails the build: an update script that loses a statement.
work=$out/example-broken
cp -r "$nsis/Examples/Tolvex" "$work"
printf "INSERT INTO %%SCHEMA%%.KUNDE (ID, NAME) VALUES (2, 'O''Brien);\n" >"$work/update.sql"
if (cd "$work" && NSISDIR=$nsis makensis -WX -V2 TolvexExample.nsi >"$work/broken.log" 2>&1); then
  fail "the example builds with a broken update.sql"
fi
grep -q "update.sql:1: error: " "$work/broken.log" || { cat "$work/broken.log"; fail "no checker error in the failed build"; }
echo "a broken update.sql fails the build"

# On Linux the release may stay where it was unpacked: the example in its folder
# finds the plug-ins and the checker beside it, with the system's makensis as it is.
release=$out/release
cp -r "$dist" "$release"
(cd "$release/Examples/Tolvex" && env -u NSISDIR makensis -WX -V2 TolvexExample.nsi >"$out/release.log" 2>&1) ||
  { cat "$out/release.log"; fail "the example does not build in a release unpacked outside the NSIS folder"; }
[ -s "$release/Examples/Tolvex/VarellionSetup.exe" ] || fail "no installer from the release outside the NSIS folder"
printf "INSERT INTO t VALUES ('open;\n" >"$release/Examples/Tolvex/update.sql"
if (cd "$release/Examples/Tolvex" && env -u NSISDIR makensis -WX -V2 TolvexExample.nsi >"$out/release-broken.log" 2>&1); then
  fail "the example outside the NSIS folder builds with a broken update.sql"
fi
grep -q "update.sql:1: error: " "$out/release-broken.log" || { cat "$out/release-broken.log"; fail "no checker error outside the NSIS folder"; }
echo "the example builds and checks in a release unpacked outside the NSIS folder"

# Without a Windows build dist.sh names it, with the command that makes it.
fake=$out/checkout
mkdir -p "$fake/scripts" "$fake/build/win32" "$fake/build/win32-unicode"
cp scripts/dist.sh "$fake/scripts/"
cp build/win32/Tolvex.dll build/win32/tolvex-check.exe "$fake/build/win32/"
cp build/win32-unicode/Tolvex.dll "$fake/build/win32-unicode/"
if "$fake/scripts/dist.sh" >"$out/dist.log" 2>&1; then fail "dist.sh made a release without the win64 build"; fi
grep -q "build/win64/Tolvex.dll is missing: the amd64-unicode build has not been made" "$out/dist.log" &&
  grep -q "cmake --preset win64 && cmake --build build/win64" "$out/dist.log" ||
  { cat "$out/dist.log"; fail "dist.sh does not say which build is missing"; }
[ ! -e "$fake/build/dist" ] || fail "dist.sh left a partial release"
echo "without the win64 build dist.sh names it and fails"
