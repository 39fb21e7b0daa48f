#!/usr/bin/env bash
# Two releases of the last commit, from two clones that differ in path, umask, time zone, locale
# and time of the build, both signed with throwaway keys made here, must be the same to the byte:
# the same SHA256SUMS. Each signature must verify: the OpenPGP signature of SHA256SUMS, and the
# Authenticode signature of both tessalo.exe, whose signing time is the commit's.
# Needs what tools/release.sh needs, with gnupg, openssl and osslsigncode.
set -euo pipefail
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

# release CLONE UMASK TZ LOCALE: a release of a fresh clone, signed, into CLONE/build/release.
release() {
    local clone=$1
    git clone --quiet --no-local "$source" "$clone"
    (
        umask "$2"
        export TZ=$3 LC_ALL=$4
        unset SOURCE_DATE_EPOCH
        TESSALO_GPG_KEY=$key TESSALO_AUTHENTICODE_CERT=$work/cert.pem \
            TESSALO_AUTHENTICODE_KEY=$work/key.pem bash "$clone/tools/release.sh" >"$clone.log" 2>&1
    ) || { tail -n 40 "$clone.log"; echo "release of $clone failed" >&2; exit 1; }
}
release "$work/one/tessalo" 077 Pacific/Kiritimati C
sleep 1  # another second of the clock, another minute for the DOS times of a careless zip
release "$work/a/second/and/longer/path/tessalo-clone" 002 America/St_Johns C.UTF-8

one=$work/one/tessalo/build/release
two=$work/a/second/and/longer/path/tessalo-clone/build/release
if ! cmp -s "$one/SHA256SUMS" "$two/SHA256SUMS"; then
    echo "two releases of one commit differ:" >&2
    diff "$one/SHA256SUMS" "$two/SHA256SUMS" >&2 || true
    exit 1
fi
echo "two releases of one commit, built apart: the same SHA256SUMS"
cat "$one/SHA256SUMS"

gpg --batch --quiet --verify "$one/SHA256SUMS.asc" "$one/SHA256SUMS" 2>/dev/null ||
    { echo "SHA256SUMS.asc does not verify" >&2; exit 1; }
echo "SHA256SUMS.asc: a good signature"
epoch=$(git -C "$source" log -1 --format=%ct)
signed=$(date -u -d "@$epoch" '+%b %e %H:%M:%S %Y')
for zip in "$one"/tessalo-*-windows-*.zip; do
    rm -rf "$work/exe" && mkdir "$work/exe"
    (cd "$work/exe" && cmake -E tar xf "$zip" tessalo.exe)
    report=$(osslsigncode verify -CAfile "$work/cert.pem" -in "$work/exe/tessalo.exe" 2>&1) ||
        { echo "$report"; echo "$(basename "$zip"): tessalo.exe's signature does not verify" >&2; exit 1; }
    grep -q "Signing time: $signed" <<<"$report" ||
        { echo "$report"; echo "$(basename "$zip"): signing time is not $signed" >&2; exit 1; }
    echo "$(basename "$zip"): tessalo.exe signed, signing time $signed UTC"
done
