#!/usr/bin/env bash
# Whole-process benchmarks with hyperfine: tessalo against /bin/echo, /usr/bin/printf and a static
# C program that only writes its arguments (the floor of any process here), on a small and a large
# command line, plus the growth of cost with the message. Writes a markdown report (medians) to
# the file given as argument 1 (default: bench-results.md). Needs hyperfine and python3.
set -euo pipefail
cd "$(dirname "$0")/.."
report=${1:-bench-results.md}
cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
tessalo=build/bench/tessalo
floor=build/bench/bench/floor
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

chunk=$(head -c 122880 /dev/zero | tr '\0' x)  # 120 KiB, the kernel's limit is 128 KiB
args() { local n=$1; local out=""; for ((i = 0; i < n; i++)); do out+=" $chunk"; done; echo "$out"; }
large=$(args 16)
options=$(printf ' -q%.0s' $(seq 1000))
megabyte=$(args 8)

run() {  # name, then commands
    local name=$1; shift
    hyperfine -N --warmup 20 --min-runs 200 --export-json "$work/$name.json" "$@" >/dev/null 2>&1
}
run small "$tessalo hello" "/bin/echo hello" "/usr/bin/printf %s hello" "$floor hello"
run large "$tessalo$large" "/bin/echo$large" "/usr/bin/printf %s$large" "$floor$large"
run growth "$tessalo$(args 1)" "$tessalo$(args 4)" "$tessalo$(args 16)"
run options "$tessalo$megabyte" "$tessalo$options$megabyte"

peak() { /usr/bin/time -f %M "$@" >/dev/null 2>"$work/time" && tail -n 1 "$work/time"; }
# shellcheck disable=SC2086
tessaloPeak=$(peak $tessalo $large)
# shellcheck disable=SC2086
echoPeak=$(peak /bin/echo $large)

python3 - "$work" "$tessaloPeak" "$echoPeak" > "$report" <<'PY'
import json, statistics, sys
work, tessalo_peak, echo_peak = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def medians(name, labels):
    results = json.load(open(f"{work}/{name}.json"))["results"]
    return [(label, statistics.median(r["times"]) * 1e3) for label, r in zip(labels, results)]
def table(title, rows, base=None):
    print(f"\n### {title}\n\n| command | median (ms) | ratio |\n|---|---:|---:|")
    ref = rows[base][1] if base is not None else rows[0][1]
    for label, ms in rows:
        print(f"| {label} | {ms:.3f} | {ms / ref:.2f} |")
procs = ["tessalo", "/bin/echo", "/usr/bin/printf %s", "static C floor"]
small = medians("small", [p + " hello" for p in procs])
large = medians("large", [p + " (16 x 120 KiB)" for p in procs])
print("## Whole-process benchmarks (hyperfine, medians)")
table("Start-up: one short argument (ratio to tessalo)", small)
table("Large: 16 arguments of 120 KiB, about 2 MB (ratio to tessalo)", large)
table("Growth with the message (ratio to 1x)",
      medians("growth", ["1 x 120 KiB", "4 x 120 KiB", "16 x 120 KiB"]))
table("1,000 leading options before a 1 MB message (ratio to no options)",
      medians("options", ["1 MB message", "1,000 x -q, then 1 MB"]))
print("\n### Targets\n")
t, e, f = small[0][1], small[1][1], small[3][1]
lt, le = large[0][1], large[1][1]
units = 16 * 120 * 1024
limit = (4 * units * 2 + 2 * 1024 * 1024) // 1024
print("| target | measured | met |\n|---|---|---|")
print(f"| start-up <= 0.70 x /bin/echo | {t / e:.2f} | {'yes' if t / e <= 0.70 else 'no'} |")
print(f"| start-up <= 1.15 x static floor | {t / f:.2f} | {'yes' if t / f <= 1.15 else 'no'} |")
print(f"| 2 MB case <= 1.5 x /bin/echo | {lt / le:.2f} | {'yes' if lt / le <= 1.5 else 'no'} |")
print(f"| peak memory <= {limit} KiB (4 x units x 2 B + 2 MiB) | {tessalo_peak} KiB "
      f"(/bin/echo: {echo_peak} KiB) | {'yes' if tessalo_peak <= limit else 'no'} |")
PY
cat "$report"
