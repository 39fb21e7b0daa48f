#!/usr/bin/env bash
# Makes a release: the Debian package and a zip for each Windows architecture, built from the
# presets afresh, each checked as tests/package_check.sh and tests/zip_check.sh check them, then
# copied into one folder (argument 1, default build/release) with their SHA256SUMS.
# Needs what those checks need: g++, MinGW-w64 for both architectures, dpkg-dev, lintian.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/release}

# preset, then the targets that its package holds
build() {
    local preset=$1
    shift
    # --fresh: a release is made from what the preset says, not from a cache edited since.
    cmake --preset "$preset" --fresh >/dev/null
    cmake --build --preset "$preset" --target "$@"
}
build deb tessalo tessalo_docs
build windows-x64 tessalo
build windows-x86 tessalo
sh tests/package_check.sh build/deb
sh tests/zip_check.sh build/windows-x64
sh tests/zip_check.sh build/windows-x86

rm -rf "$out"
mkdir -p "$out"
cp build/deb/tessalo_*.deb build/windows-x64/tessalo-*.zip build/windows-x86/tessalo-*.zip "$out"
(cd "$out" && sha256sum -- * >SHA256SUMS && sha256sum --check --quiet SHA256SUMS)
echo "release in $out:"
(cd "$out" && ls -l)
