#!/bin/sh
# Whole-process start-up: `vantor run --headless` of an empty program image
# (compiled beforehand), against `lua5.4 -e ''` and `luajit -joff -e ''`.
# Prints the processor time (user + system, ms) per run, from one
# /usr/bin/time -v over twenty runs, and the peak resident size (MiB) of the
# largest run.
# Usage: bench/run_start_bench.sh [BUILD_DIR]   (default build/release)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
vantor=$build/vantor
runs=20
[ -x "$vantor" ] || { echo "build the vantor target first (ninja -C $build vantor)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is not installed (package time)" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf 'end\n' >"$tmp/empty.vtr"
"$vantor" compile "$tmp/empty.vtr" -o "$tmp/empty.img"

measure() {  # "cpu_ms peak_mib": processor time per run, averaged over $runs runs in one
             # /usr/bin/time -v (its own figures have 10 ms steps), and the largest peak
    /usr/bin/time -v -o "$tmp/time.txt" sh -c 'n=$1; shift; i=0
        while [ $i -lt $n ]; do "$@" >/dev/null 2>&1 </dev/null; i=$((i + 1)); done' sh $runs "$@" || true
    awk -F': ' -v runs=$runs '/User time|System time/ {s += $2}
        /Maximum resident set size/ {m = $2}
        END {printf "%.1f %.1f\n", s * 1000 / runs, m / 1024}' "$tmp/time.txt"
}

printf '| %-32s | %8s | %10s |\n' "process" "cpu (ms)" "peak (MiB)"
printf '|%s|%s|%s|\n' ---------------------------------- ---------- ------------
row() {
    label=$1; shift
    set -- $(measure "$@")
    printf '| %-32s | %8s | %10s |\n' "$label" "$1" "$2"
}
row "vantor run --headless (empty)" "$vantor" run --headless "$tmp/empty.img"
row "lua5.4 -e ''" lua5.4 -e ''
row "luajit -joff -e ''" luajit -joff -e ''
