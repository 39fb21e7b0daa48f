#!/usr/bin/env bash
# Two releases of the last commit, from two clones that differ in path, umask, time zone, locale
# and time of the build, both signed with throwaway keys made here, must be the same to the byte:
# the same SHA256SUMS. The second is made over the first, after two attempts that fail, one with
# zip missing from PATH and one interrupted (SIGINT to its process group) during the build: each
# leaves the first release as it was, with nothing beside it. Each signature must verify: the
# OpenPGP signature of SHA256SUMS, and the Authenticode signature of both tessalo.exe, whose
# signing time is the commit's.
# With --check the first release is tools/release.sh --check's: its package built and tested by
# dpkg-buildpackage, so that CI makes one release fewer.
# With --keep FOLDER the release is copied there at the end, for CI's build of its package in a
# clean system. Needs what tools/release.sh needs, with gnupg, openssl and osslsigncode.
set -euo pipefail
check=()
keep=
while [ $# -gt 0 ]; do
    case $1 in
        --check) check=(--check) && shift ;;
        --keep) keep=$2 && shift 2 ;;
        *) echo "usage: tests/release_check.sh [--check] [--keep FOLDER]" >&2 && exit 2 ;;
    esac
done
source=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'gpgconf --kill all >/dev/null 2>&1 || true; rm -rf "$work"' EXIT

# Throwaway keys: an OpenPGP key without passphrase, a self-signed code-signing certificate.
export GNUPGHOME=$work/gnupg
mkdir -m 700 "$GNUPGHOME"
gpg --batch --quiet --passphrase '' --quick-gen-key 'Tessalo release check <check@example.org>' \
    ed25519 sign never
key=$(gpg --batch --with-colons --list-keys | awk -F: '/^fpr:/ { print $10; exit }')
openssl req -x509 -newkey rsa:3072 -nodes -sha256 -days 3650 -subj '/CN=Tessalo release check' \
    -addext extendedKeyUsage=codeSigning -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null

# start CLONE UMASK TZ LOCALE FOLDER [VAR=VALUE...]: starts a signed release of CLONE into FOLDER,
# in a process group of its own, $job, with the options in $options; finish waits for it and sets
# $status.
start() {
    local clone=$1 mask=$2 zone=$3 locale=$4 folder=$5
    shift 5
    set -m
    (
        umask "$mask"
        unset SOURCE_DATE_EPOCH
        exec env TZ="$zone" LC_ALL="$locale" TESSALO_GPG_KEY="$key" \
            TESSALO_AUTHENTICODE_CERT="$work/cert.pem" TESSALO_AUTHENTICODE_KEY="$work/key.pem" \
            "$@" bash "$clone/tools/release.sh" "${options[@]}" "$folder"
    ) >>"$clone.log" 2>&1 7<&- &
    job=$!
    set +m
}
finish() {
    status=0
    wait "$job" || status=$?
}
failed() {
    tail -n 40 "$1.log"
    echo "$2" >&2
    exit 1
}

one=$work/one/tessalo
two=$work/a/second/and/longer/path/tessalo-clone
git clone --quiet --no-local "$source" "$one"
git clone --quiet --no-local "$source" "$two"
release=$one/build/release
options=("${check[@]}")
start "$one" 077 Pacific/Kiritimati C "$release"
options=()
finish
[ "$status" -eq 0 ] || failed "$one" "release of $one failed"
cp -a "$release" "$work/first"
first_done=$(date +%s)

# unchanged WHAT: the first release is as it was, and no staging folder is left beside it.
unchanged() {
    diff -r "$work/first" "$release" >&2 || failed "$two" "$1: the first release changed"
    [ "$(LC_ALL=C ls -A "$one/build" | paste -sd ' ')" = "release release-work" ] ||
        failed "$two" "$1: beside the first release: $(LC_ALL=C ls -A "$one/build" | paste -sd ' ')"
}
mkdir "$work/nozip"
IFS=: read -ra dirs <<<"$PATH"
for dir in "${dirs[@]}"; do
    ln -s "$dir"/* "$work/nozip" 2>/dev/null || true
done
rm "$work/nozip/zip"
second=("$two" 002 America/St_Johns C.UTF-8 "$release")
start "${second[@]}" PATH="$work/nozip"
finish
[ "$status" -eq 127 ] || failed "$two" "a release without zip: exit status $status, not 127"
grep -q '^release: zip not found' "$two.log" || failed "$two" "a release without zip did not say so"
unchanged "a release without zip"
echo "a release without zip refused before building (exit status 127); the first release as it was"
# The interrupt lands once the first package is built: a dpkg-buildpackage first on PATH runs the
# real one and then says so through a fifo, which the test holds open both ways so that neither
# side can block on opening it. The limit on the wait only ends a hung run.
mkdir "$work/hook"
mkfifo "$work/built"
exec 7<>"$work/built"
cat >"$work/hook/dpkg-buildpackage" <<EOF
#!/bin/sh
status=0
$(command -v dpkg-buildpackage) "\$@" || status=\$?
echo "\$status" >"$work/built"
exit "\$status"
EOF
chmod +x "$work/hook/dpkg-buildpackage"
start "${second[@]}" PATH="$work/hook:$PATH"
read -r -t 3600 -u 7 built || failed "$two" "no package built within an hour: a hung release"
[ "$built" = 0 ] || failed "$two" "the interrupted release's package failed to build (status $built)"
kill -INT -- "-$job"
finish
[ "$status" -eq 130 ] || failed "$two" "an interrupted release: exit status $status, not 130"
unchanged "an interrupted release"
echo "a release interrupted once its first package was built: exit status 130; the first release as it was"

# The clock has moved on since the first release (by the minutes of a package's build), so a zip
# that took the time of its build would show in the comparison below.
[ "$(date +%s)" -ge $((first_done + 2)) ] ||
    failed "$two" "the clock has not moved since the first release: the comparison would prove nothing"
start "${second[@]}"
finish
[ "$status" -eq 0 ] || failed "$two" "release of $two over the first failed"

if ! cmp -s "$work/first/SHA256SUMS" "$release/SHA256SUMS"; then
    echo "two releases of one commit differ:" >&2
    diff "$work/first/SHA256SUMS" "$release/SHA256SUMS" >&2 || true
    exit 1
fi
echo "two releases of one commit, built apart, the second over the first: the same SHA256SUMS"
cat "$release/SHA256SUMS"

gpg --batch --quiet --verify "$release/SHA256SUMS.asc" "$release/SHA256SUMS" 2>/dev/null ||
    { echo "SHA256SUMS.asc does not verify" >&2; exit 1; }
echo "SHA256SUMS.asc: a good signature"
epoch=$(git -C "$source" log -1 --format=%ct)
# As osslsigncode writes it: English month names, whatever the caller's locale.
signed=$(LC_ALL=C date -u -d "@$epoch" '+%b %e %H:%M:%S %Y')
for zip in "$release"/tessalo-*-windows-*.zip; do
    rm -rf "$work/exe" && mkdir "$work/exe"
    (cd "$work/exe" && cmake -E tar xf "$zip" tessalo.exe)
    report=$(osslsigncode verify -CAfile "$work/cert.pem" -in "$work/exe/tessalo.exe" 2>&1) ||
        { echo "$report"; echo "$(basename "$zip"): tessalo.exe's signature does not verify" >&2; exit 1; }
    grep -q "Signing time: $signed" <<<"$report" ||
        { echo "$report"; echo "$(basename "$zip"): signing time is not $signed" >&2; exit 1; }
    echo "$(basename "$zip"): tessalo.exe signed, signing time $signed UTC"
done
[ -z "$keep" ] || { mkdir -p -- "$keep" && cp -a -- "$release/." "$keep"; }
