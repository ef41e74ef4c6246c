#!/bin/sh
# Compiles every program of the tests, the examples and the benchmarks (and the
# compile benchmark's generated program) with two
# builds of `vantor` (an earlier one kept aside, and the current one) and
# requires the same result from both: byte-identical images, or the same
# diagnostics for a program that does not compile.
# Usage: scripts/compare_images.sh OLD_VANTOR [NEW_VANTOR]   (default build/release/vantor)
# The generated program needs compile_bench beside NEW_VANTOR (bench/compile_bench).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
old=${1:?usage: compare_images.sh OLD_VANTOR [NEW_VANTOR]}
new=${2:-$root/build/release/vantor}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
count=0 differ=0
sources=$(find "$root/tests/programs" "$root/examples" "$root/bench" -name '*.vtr' | sort)
# The generated 10,000-line program of the compile benchmark, when it is built.
generator=$(dirname "$new")/bench/compile_bench
if [ -x "$generator" ]; then
    "$generator" --source >"$tmp/generated.vtr"
    sources="$sources $tmp/generated.vtr"
fi
for src in $sources; do
    count=$((count + 1))
    oldrc=0 newrc=0
    "$old" compile "$src" -o "$tmp/old.img" >"$tmp/old.txt" 2>&1 || oldrc=$?
    "$new" compile "$src" -o "$tmp/new.img" >"$tmp/new.txt" 2>&1 || newrc=$?
    same=1
    [ $oldrc -eq $newrc ] || same=0
    cmp -s "$tmp/old.txt" "$tmp/new.txt" || same=0
    if [ $oldrc -eq 0 ] && [ $newrc -eq 0 ]; then cmp -s "$tmp/old.img" "$tmp/new.img" || same=0; fi
    if [ $same -eq 0 ]; then
        differ=$((differ + 1))
        echo "differs: ${src#$root/}"
    fi
    rm -f "$tmp/old.img" "$tmp/new.img"
done
echo "$count programs compiled, $differ differ"
[ $differ -eq 0 ]
