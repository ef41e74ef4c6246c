#!/bin/sh
# Whole-process start-up: `vantor run --headless` of an empty program image
# (compiled beforehand), against `lua5.4 -e ''` and `luajit -joff -e ''`.
# Prints the best processor time (user + system, ms) and the best peak
# resident size (MiB) of ten runs each, as /usr/bin/time -v reports them.
# Usage: bench/run_start_bench.sh [BUILD_DIR]   (default build/release)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
vantor=$build/vantor
runs=10
[ -x "$vantor" ] || { echo "build the vantor target first (ninja -C $build vantor)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is not installed (package time)" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf 'end\n' >"$tmp/empty.vtr"
"$vantor" compile "$tmp/empty.vtr" -o "$tmp/empty.img"

measure() {  # best "cpu_ms peak_mib" of $runs runs of the command
    best_cpu=""; best_mem=""
    i=0
    while [ $i -lt $runs ]; do
        /usr/bin/time -v -o "$tmp/time.txt" "$@" >/dev/null 2>&1 </dev/null || true
        cpu=$(awk -F': ' '/User time|System time/ {s += $2} END {printf "%.1f", s * 1000}' "$tmp/time.txt")
        mem=$(awk -F': ' '/Maximum resident set size/ {printf "%.1f", $2 / 1024}' "$tmp/time.txt")
        if [ -z "$best_cpu" ] || awk "BEGIN{exit !($cpu < $best_cpu)}"; then best_cpu=$cpu; fi
        if [ -z "$best_mem" ] || awk "BEGIN{exit !($mem < $best_mem)}"; then best_mem=$mem; fi
        i=$((i + 1))
    done
    echo "$best_cpu $best_mem"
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
