#!/usr/bin/env bash
# Configures the project as a C++ user would on a machine that lacks the
# optional parts' dependencies (GoogleTest, Google Benchmark, pybind11): the
# configuration succeeds, says in one line each what it skips, and leaves
# the program and the library to build; asked for explicitly with ON, a
# missing dependency stops the configuration with a line that names it.
# Usage: check_configure.sh SOURCE_DIR
set -euo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
missing=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=TRUE -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=TRUE
         -DCMAKE_DISABLE_FIND_PACKAGE_pybind11=TRUE)

cmake -S "$source" -B "$work/auto" "${missing[@]}" >"$work/auto.log" 2>&1 || { cat "$work/auto.log"; exit 1; }
for part in "the tests" "the benchmarks" "the Python module"; do
  grep -q "polyarc: $part skipped: .* not found" "$work/auto.log" || { echo "no line for $part"; cat "$work/auto.log"; exit 1; }
done
grep -q '^polyarc:\|polyarc_shared' "$work/auto/src/Makefile" || { echo "no library target"; exit 1; }

if cmake -S "$source" -B "$work/on" "${missing[@]}" -DPOLYARC_PYTHON=ON >"$work/on.log" 2>&1; then
  echo "-DPOLYARC_PYTHON=ON without pybind11 configured"; exit 1
fi
grep -q "polyarc: the Python module: " "$work/on.log" || { cat "$work/on.log"; exit 1; }
echo "configure without the optional dependencies: ok"
