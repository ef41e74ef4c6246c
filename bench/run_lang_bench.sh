#!/bin/sh
# Runs each language benchmark of bench/lang as a Vantor program (lang_bench)
# and as the same program for Lua 5.4 and for LuaJIT's interpreter
# (`luajit -joff`), best of five processor times each, and prints the table:
# ours in ms, instructions executed, ns per instruction, each peer in ms and
# the ratio peer / ours (above 1: ours is faster).
# Processor time keeps the figures comparable on a busy machine; neither side
# counts starting its engine.
# Usage: bench/run_lang_bench.sh [BUILD_DIR] [BENCHMARK...]   (default build/release, all)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
[ $# -gt 0 ] && shift
names=${*:-int_loop float_loop strings arrays fib ackermann call3}
bench=$build/bench/lang_bench
runs=5
[ -x "$bench" ] || { echo "build the lang_bench target first (ninja -C $build lang_bench)" >&2; exit 1; }
command -v lua5.4 >/dev/null || { echo "lua5.4 is not installed" >&2; exit 1; }
command -v luajit >/dev/null || { echo "luajit is not installed (scripts/packages/bench.txt)" >&2; exit 1; }

peer_cpu_ms() {  # best processor time of a Lua program run by "$1", in ms (bench/lang/timed.lua)
    best=""
    i=0
    while [ $i -lt $runs ]; do
        t=$($1 "$root/bench/lang/timed.lua" "$2" 2>&1 >/dev/null)
        if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
        i=$((i + 1))
    done
    echo "$best"
}

printf '| %-10s | %9s | %12s | %8s | %8s | %8s | %8s | %8s |\n' benchmark "ours (ms)" instructions "ns/instr" \
    "Lua (ms)" "Lua/ours" "LJ (ms)" "LJ/ours"
printf '|%s|%s|%s|%s|%s|%s|%s|%s|\n' ------------ ----------- -------------- ---------- ---------- ---------- ---------- ----------
for name in $names; do
    best=""; count=0; per=0
    i=0
    while [ $i -lt $runs ]; do
        set -- $("$bench" "$root/bench/lang/$name.vtr")
        if [ -z "$best" ] || awk "BEGIN{exit !($1 < $best)}"; then best=$1; count=$2; per=$3; fi
        i=$((i + 1))
    done
    lua=$(peer_cpu_ms lua5.4 "$root/bench/lang/$name.lua")
    lj=$(peer_cpu_ms "luajit -joff" "$root/bench/lang/$name.lua")
    printf '| %-10s | %9.1f | %12s | %8.2f | %8.1f | %8.2f | %8.1f | %8.2f |\n' "$name" "$best" "$count" "$per" \
        "$lua" "$(awk "BEGIN{print $lua / $best}")" "$lj" "$(awk "BEGIN{print $lj / $best}")"
done
