#!/usr/bin/env bash
# Installs the missing Debian packages (scripts/packages/*.txt), then configures and builds.
# Idempotent: a second run installs nothing and rebuilds only what changed.
# Usage: scripts/setup.sh [BUILD_TYPE]   (Release by default; also Debug, Sanitize)
# VANTOR_PACKAGE_LISTS (names of lists in scripts/packages, space separated) and
# VANTOR_TARGETS (build targets) narrow it; by default every list, every target.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_type=${1:-${VANTOR_BUILD_TYPE:-Release}}
build_dir=${VANTOR_BUILD_DIR:-$root/build/$(echo "$build_type" | tr 'A-Z' 'a-z')}

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

lists=("$root"/scripts/packages/*.txt)
if [ -n "${VANTOR_PACKAGE_LISTS:-}" ]; then
  lists=()
  for name in $VANTOR_PACKAGE_LISTS; do lists+=("$root/scripts/packages/$name.txt"); done
fi
echo "setup: checking packages"
wanted=$(cat "${lists[@]}" | sed 's/#.*//' | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)
missing=()
for p in $wanted; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  if printf '%s\n' "${missing[@]}" | grep -q ':i386$'; then
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
      "${sudo_cmd[@]}" dpkg --add-architecture i386
    fi
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

echo "setup: configuring $build_dir"
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" "${launcher[@]}" >/dev/null
targets=()
for t in ${VANTOR_TARGETS:-}; do targets+=(--target "$t"); done
echo "setup: building ${VANTOR_TARGETS:-everything} (the counter shows the steps done and to do)"
cmake --build "$build_dir" "${targets[@]}"
echo "setup: built in $build_dir"
