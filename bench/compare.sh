#!/usr/bin/env bash
# Whole-process benchmarks: tessalo against /bin/echo, /usr/bin/printf and a static C program that
# only writes its arguments (the floor of any process here). The short command line goes through
# hyperfine; every case also goes through bench/paired (medians of paired rounds), which takes
# command lines of megabytes. Writes a markdown report to argument 1 (default bench-results.md).
# Needs hyperfine and GNU time.
set -euo pipefail
cd "$(dirname "$0")/.."
report=${1:-bench-results.md}
rounds=${ROUNDS:-300}
cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
# The Debian package's build: the same program with the C library linked dynamically.
cmake --preset deb >/dev/null
cmake --build --preset deb --target tessalo >/dev/null
dynamic=$PWD/build/deb/tessalo
tessalo=$PWD/build/bench/tessalo
floor=$PWD/build/bench/bench/floor
paired=$PWD/build/bench/bench/paired
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

chunk=$(head -c 122880 /dev/zero | tr '\0' x)  # 120 KiB; the kernel allows 128 KiB per argument
words=$(printf 'xxxxxxx %.0s' $(seq 15360))  # 120 KiB of seven-letter words and blanks
# vector FILE PROGRAM ARGS...: an argument vector, NUL-separated, for bench/paired
vector() { local file=$1; shift; printf '%s\0' "$@" > "$work/$file"; }
chunks() { for ((i = 0; i < $1; i++)); do printf '%s\n' "${2:-$chunk}"; done; }
mapfile -t one < <(chunks 1)
mapfile -t four < <(chunks 4)
mapfile -t sixteen < <(chunks 16)
mapfile -t sixteenWords < <(chunks 16 "$words")
mapfile -t eight < <(chunks 8)
mapfile -t options < <(printf -- '-q\n%.0s' $(seq 1000))

{
    echo "## Whole-process benchmarks"
    echo
    echo "Measured $(date -u +%F) on $(. /etc/os-release && echo "$PRETTY_NAME"), $(uname -m)," \
        "$(nproc) cores, kernel $(uname -r); medians of $rounds paired rounds."
    echo
    echo "### Start-up: one short argument (hyperfine, mean)"
    echo
    hyperfine -N --warmup 50 --runs "$rounds" --export-markdown "$work/small.md" \
        "$tessalo hello" "/bin/echo hello" "/usr/bin/printf %s hello" "$floor hello" >/dev/null 2>&1
    sed "s|$PWD/build/bench/||g" "$work/small.md"

    vector t tessalo hello; vector e /bin/echo hello; vector p /usr/bin/printf %s hello
    vector f "$floor" hello
    sed -i "1s|^tessalo|$tessalo|" "$work/t"
    echo
    echo "### Start-up: one short argument (paired)"
    echo
    "$paired" "$rounds" "tessalo hello=$work/t" "/bin/echo hello=$work/e" \
        "/usr/bin/printf %s hello=$work/p" "static C floor=$work/f"

    vector d "$dynamic" hello; vector fd "$PWD/build/bench/bench/floor_dynamic" hello
    echo
    echo "### Start-up: the stand-alone build and the Debian package's (paired)"
    echo
    echo "Both stripped; the stand-alone build is static, the package's links the C library"
    echo "dynamically (libstdc++ and libgcc static). The same C floor linked dynamically shows"
    echo "what the dynamic loader alone costs."
    echo
    "$paired" "$rounds" "static C floor=$work/f" "tessalo, static=$work/t" \
        "tessalo, dynamic C library=$work/d" "dynamic C floor=$work/fd"

    vector T "$tessalo" "${sixteen[@]}"; vector E /bin/echo "${sixteen[@]}"
    vector P /usr/bin/printf %s "${sixteen[@]}"; vector F "$floor" "${sixteen[@]}"
    echo
    echo "### Large: 16 arguments of 120 KiB, about 2 MB, read through a pipe (paired)"
    echo
    "$paired" --pipe $((rounds / 3)) "tessalo=$work/T" "/bin/echo=$work/E" \
        "/usr/bin/printf %s=$work/P" "static C floor=$work/F"

    vector TW "$tessalo" "${sixteenWords[@]}"; vector EW /bin/echo "${sixteenWords[@]}"
    vector PW /usr/bin/printf %s "${sixteenWords[@]}"; vector FW "$floor" "${sixteenWords[@]}"
    echo
    echo "### Large with blanks: 16 arguments of 120 KiB of words, read through a pipe (paired)"
    echo
    echo "Each argument holds blanks, so the rebuilt command line encloses it in quotes."
    echo
    "$paired" --pipe $((rounds / 3)) "tessalo=$work/TW" "/bin/echo=$work/EW" \
        "/usr/bin/printf %s=$work/PW" "static C floor=$work/FW"

    vector g1 "$tessalo" "${one[@]}"; vector g4 "$tessalo" "${four[@]}"
    echo
    echo "### Growth with the message (paired)"
    echo
    "$paired" $((rounds / 3)) "1 x 120 KiB=$work/g1" "4 x 120 KiB=$work/g4" "16 x 120 KiB=$work/T"

    vector m "$tessalo" "${eight[@]}"; vector o "$tessalo" "${options[@]}" "${eight[@]}"
    echo
    echo "### 1,000 leading options before a 1 MB message (paired)"
    echo
    "$paired" 30 "1 MB message=$work/m" "1,000 x -q, then 1 MB=$work/o"

    echo
    echo "### Peak memory, 16 x 120 KiB (GNU time, maximum resident set)"
    echo
    echo "| command | KiB | with blanks, KiB |"
    echo "|---|---:|---:|"
    for command in "$tessalo" /bin/echo; do
        /usr/bin/time -f %M "$command" "${sixteen[@]}" >/dev/null 2>"$work/mem"
        /usr/bin/time -f %M "$command" "${sixteenWords[@]}" >/dev/null 2>"$work/words"
        echo "| ${command#"$PWD"/build/bench/} | $(tail -n 1 "$work/mem") | $(tail -n 1 "$work/words") |"
    done
} > "$report"
cat "$report"
