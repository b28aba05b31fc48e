#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite twice:
# a Release build (-O3, where GCC looks deepest and warns most; warnings are
# errors, so every target building proves the build free of warnings) and
# one under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh" --test
jobs=$(nproc)

echo "== release build"
cmake -S "$root" -B "$root/build-test" -DCMAKE_BUILD_TYPE=Release -DPOLYARC_WERROR=ON >/dev/null
cmake --build "$root/build-test" -j"$jobs"
ctest --test-dir "$root/build-test" -j"$jobs" --output-on-failure

echo "== sanitizer build"
cmake -S "$root" -B "$root/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPOLYARC_WERROR=ON \
      -DPOLYARC_SANITIZE=ON -DPOLYARC_BENCH=OFF >/dev/null
cmake --build "$root/build-asan" -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$root/build-asan" -j"$jobs" --output-on-failure
