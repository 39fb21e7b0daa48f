#!/usr/bin/env bash
# Builds a release into the stage, folder argument 1, for tools/release_folder.py (which alone reads
# or changes the release folder): tools/release_build.sh writes each file there, then the stage is
# checked to hold exactly the files a release holds, summed, and signed where it can be.
#
#   tools/release_stage.sh [--check] STAGE
case $0 in */*) tools=${0%/*} ;; *) tools=. ;; esac
POSIXLY_CORRECT=1
# shellcheck source=tools/release_shell.sh
. "$tools/release_shell.sh"
set -euo pipefail
# shellcheck source=tools/release_lib.sh
. "$tools/release_lib.sh"
stoppable
check=()
[ "$1" != --check ] || { check=(--check) && shift; }
stage=$1
# The build's temporary files beside the stage, in the run's own folder.
export TMPDIR=${stage%/*}
for tool in sha256sum ${TESSALO_GPG_KEY:+gpg}; do
    command -v "$tool" >/dev/null ||
        { echo "release: $tool not found: a release needs it (doc/release.md says which package)" >&2 && exit 127; }
done
bash "$tools/release_build.sh" "${check[@]}" "$stage"
names=$(sh "$tools/release_names.sh" "$(sh "$tools/project_version.sh")")
diff <(sort <<<"$names") <(cd "$stage" && shopt -s dotglob && printf '%s\n' * | sort) >&2 ||
    { echo "release: the build made other files than a release holds (<: missing, >: more)" >&2 && exit 1; }

# Sums, in the order of the names, and the signatures.
mapfile -t files <<<"$names"
(cd "$stage" && sha256sum -- "${files[@]}" >SHA256SUMS && sha256sum --check --quiet SHA256SUMS)
if [ -n "${TESSALO_GPG_KEY:-}" ]; then
    (cd / && gpg --batch --yes --local-user "$TESSALO_GPG_KEY" --armor --detach-sign \
        --output "$stage/SHA256SUMS.asc" "$stage/SHA256SUMS")
    echo "SHA256SUMS signed with OpenPGP key $TESSALO_GPG_KEY"
else
    echo "SHA256SUMS not signed: TESSALO_GPG_KEY is not set"
fi
[ -n "${TESSALO_AUTHENTICODE_CERT:-}" ] ||
    echo "tessalo.exe not signed: TESSALO_AUTHENTICODE_CERT and TESSALO_AUTHENTICODE_KEY are not set"
