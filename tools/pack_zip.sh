#!/bin/sh
# Packs a Windows build (argument 1) into tessalo-<version>-windows-<arch>.zip in folder argument 2
# and prints its path: tessalo.exe, README.txt and LICENSE.txt as the build installs them, the
# same build giving the same bytes. With TESSALO_AUTHENTICODE_CERT and _KEY (PEM files; _PASSFILE,
# the key's passphrase), tessalo.exe is signed first, its signing time the release's time.
set -eu
build=$(cd "$1" && pwd)
out=$(cd "$2" && pwd)
source=$(cd "$(dirname "$0")/.." && pwd -P)
epoch=$(sh "$source/tools/source_date_epoch.sh")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --prefix "$stage/files" >/dev/null
exe=$stage/files/tessalo.exe
# The machine field of the PE header names the architecture, in Windows' words.
pe=$(od -An -tu4 -j60 -N4 "$exe" | tr -d ' ')
case $(od -An -tx2 -j$((pe + 4)) -N2 "$exe" | tr -d ' ') in
    8664) arch=x86_64 ;;
    014c) arch=x86 ;;
    *) echo "pack_zip.sh: $exe is neither x86_64 nor x86" >&2; exit 1 ;;
esac

if [ -n "${TESSALO_AUTHENTICODE_CERT:-}" ] && [ -n "${TESSALO_AUTHENTICODE_KEY:-}" ]; then
    osslsigncode sign -certs "$TESSALO_AUTHENTICODE_CERT" -key "$TESSALO_AUTHENTICODE_KEY" \
        ${TESSALO_AUTHENTICODE_PASSFILE:+-readpass "$TESSALO_AUTHENTICODE_PASSFILE"} \
        -h sha256 -n Tessalo -i https://example.org/tessalo -time "$epoch" \
        -in "$exe" -out "$stage/signed.exe" >/dev/null
    mv "$stage/signed.exe" "$exe"
    echo "pack_zip.sh: tessalo.exe signed (Authenticode)" >&2
fi

chmod 0755 "$exe"
chmod 0644 "$stage/files/README.txt" "$stage/files/LICENSE.txt"
touch -d "@$epoch" "$stage/files"/*
zip=$out/tessalo-$version-windows-$arch.zip
rm -f "$zip"
# -X: no owner or extra time fields; the times are DOS times, read in the zone TZ names.
(cd "$stage/files" && TZ=UTC zip -q -X -9 "$zip" tessalo.exe README.txt LICENSE.txt)
echo "$zip"
