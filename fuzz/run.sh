#!/usr/bin/env bash
# Builds a fuzz target with clang and libFuzzer and runs it.
# Usage: fuzz/run.sh TARGET SECONDS [extra libFuzzer flags]
#   TARGET: fuzz_read_image, fuzz_pipeline or fuzz_outlines
# New corpus entries land in fuzz/work/TARGET (seeded from fuzz/corpus/TARGET);
# crash inputs in fuzz/artifacts/TARGET. Copy a fixed crash input into
# fuzz/regressions/TARGET so that the test suite replays it.
set -euo pipefail
target=${1:?target}; seconds=${2:?seconds}; shift 2
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh" clang libclang-rt-dev
build="$root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPOLYARC_FUZZ=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target "$target"
work="$root/fuzz/work/$target"; artifacts="$root/fuzz/artifacts/$target"
mkdir -p "$work" "$artifacts"
dict=()
[ -f "$root/fuzz/$target.dict" ] && dict=(-dict="$root/fuzz/$target.dict")
cd "$work"
exec "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
  -artifact_prefix="$artifacts/" "${dict[@]}" "$@" "$work" "$root/fuzz/corpus/$target"
