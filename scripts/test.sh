#!/usr/bin/env bash
# Installs, builds and runs the whole test suite.
# Usage: scripts/test.sh [BUILD_TYPE] [ctest arguments...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_type=${1:-Release}
shift || true
"$root/scripts/setup.sh" "$build_type"
build_dir=${VANTOR_BUILD_DIR:-$root/build/$(echo "$build_type" | tr 'A-Z' 'a-z')}
cd "$build_dir"
ctest --output-on-failure -j"$(nproc)" "$@"
