#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite twice:
# a Release build (-O3, where GCC looks deepest and warns most; warnings are
# errors, so every target building proves the build free of warnings) and
# one under AddressSanitizer and UndefinedBehaviorSanitizer. The release
# build's tests include the Python module's pytest suite (run with the
# system's /usr/bin/python3) and the installed library built against by the
# example consumer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh" --test
jobs=$(nproc)
# A compiler cache, where the machine has one, makes a rebuild of unchanged
# sources cheap; it changes nothing in what is built.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

echo "== release build"
cmake -S "$root" -B "$root/build-test" -DCMAKE_BUILD_TYPE=Release -DPOLYARC_WERROR=ON \
      -DPOLYARC_TESTS=ON -DPOLYARC_BENCH=ON -DPOLYARC_PYTHON=ON "${launcher[@]}" >/dev/null
cmake --build "$root/build-test" -j"$jobs"
status=0
ctest --test-dir "$root/build-test" -j"$jobs" --output-on-failure --output-junit "$root/build-test/ctest.xml" || status=$?
# ctest's summary hides why a test was skipped: name each with its reason.
python3 "$root/scripts/skipped-tests.py" "release build" "$root/build-test/ctest.xml"
[ "$status" -eq 0 ] || exit "$status"

echo "== sanitizer build"
# -O1 and line tables only (-g1): the sanitizers check as much, their
# reports still name file and line, and the instrumented build takes half
# the processor time of -O2 -g (the warnings -O3 finds are the release
# build's to find).
sanitized_flags="-O1 -g1 -DNDEBUG"
cmake -S "$root" -B "$root/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPOLYARC_WERROR=ON \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$sanitized_flags" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$sanitized_flags" \
      -DPOLYARC_SANITIZE=ON -DPOLYARC_TESTS=ON -DPOLYARC_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build "$root/build-asan" -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$root/build-asan" -j"$jobs" --output-on-failure --output-junit "$root/build-asan/ctest.xml" ||
  status=$?
python3 "$root/scripts/skipped-tests.py" "sanitizer build" "$root/build-asan/ctest.xml"
exit "$status"
