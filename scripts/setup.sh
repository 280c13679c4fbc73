#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Idempotent: quiet and quick
# when everything is already there. Must run as root (or through sudo).
set -euo pipefail

native_pkgs=(
  build-essential cmake ninja-build pkg-config libgtest-dev libgmock-dev libssl-dev
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686
  unixodbc unixodbc-dev libsqliteodbc sqlite3
  odbc-mariadb mariadb-server mariadb-client
  postgresql postgresql-client odbc-postgresql
  nsis wine wine64 xvfb xdotool imagemagick zip python3 time
  clang libclang-rt-14-dev llvm-14 clang-format-14
)
# odbc-postgresql:i386 installs beside its amd64 twin (it brings libpq5:i386 of the same version).
i386_pkgs=(wine32:i386 libodbc2:i386 libodbcinst2:i386 libsqliteodbc:i386 libmariadb3:i386 odbc-postgresql:i386)

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

# The 32-bit MariaDB ODBC driver for the tests under Wine: its package conflicts with
# the 64-bit one, so it is unpacked into a folder of its own instead of installed.
maodbc_i386=/var/cache/tolvex/odbc-mariadb-i386
fetch_maodbc_i386() {
  [ -f "$maodbc_i386/usr/lib/i386-linux-gnu/odbc/libmaodbc.so" ] && return 0
  local download
  download=$(mktemp -d)
  chmod 755 "$download"  # apt's download user must be able to write there
  if ! (cd "$download" && apt-get download -qq odbc-mariadb:i386 >/dev/null 2>&1); then
    # Only the MariaDB tests under 32-bit Wine need it; they say so and skip.
    echo "setup: could not download odbc-mariadb:i386" >&2
    rm -rf "$download"
    return 0
  fi
  $SUDO mkdir -p "$maodbc_i386"
  $SUDO dpkg -x "$download"/odbc-mariadb_*_i386.deb "$maodbc_i386"
  rm -rf "$download"
}

missing=()
for p in "${native_pkgs[@]}" "${i386_pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  fetch_maodbc_i386
  exit 0
fi

export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
echo "setup: installing ${missing[*]}" >&2
$SUDO apt-get update -qq >/dev/null
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fetch_maodbc_i386
# The server packages start system instances; the tests run their own on private sockets.
if command -v systemctl >/dev/null 2>&1; then
  $SUDO systemctl disable --now mariadb >/dev/null 2>&1 || true
  $SUDO systemctl disable --now postgresql >/dev/null 2>&1 || true
fi
exit 0
