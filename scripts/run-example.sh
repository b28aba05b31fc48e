#!/usr/bin/env bash
# Installs what building and running need (the test tools are left to
# scripts/test.sh), builds polyarc and runs it on a bundled picture.
# Usage: scripts/run-example.sh [PICTURE [M GENERATIONS POPULATION MODE]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DPOLYARC_TESTS=OFF -DPOLYARC_BENCH=OFF >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target polyarc
picture=${1:-$root/examples/shield.ppm}
m=${2:-8} generations=${3:-50} population=${4:-40} mode=${5:-0}
mkdir -p "$root/out"
cd "$root/out"
echo "+ polyarc $m $picture $generations $population $mode   (in $root/out)"
"$root/build/polyarc" "$m" "$picture" "$generations" "$population" "$mode"
echo "wrote $root/out/color.jpg"
