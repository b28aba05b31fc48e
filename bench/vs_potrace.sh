#!/usr/bin/env bash
# Whole runs of polyarc against potrace (a yardstick only, never a
# dependency of polyarc) on three generated pictures:
#   ring  1024 x 1024, 25 px stroke
#   blob  2048 x 2048 outline, 32 px stroke
#   wavy  4000 x 4000 long wavy outline, 3 px stroke
# Each picture is run `polyarc --no-view --seed 1 1 p.ppm 0 2 0` and
# `potrace -s -o p.svg p.ppm` alternately RUNS times (default 7); printed are
# the median wall times, their ratio, the median peak memories (maximum
# resident set) and minor page faults, and the memory goals 4 and 2 bytes
# per pixel (+ 16 MiB for the first).
#
# usage: bench/vs_potrace.sh [BUILD_DIR [RUNS]]     (BUILD_DIR default: build)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-7}
polyarc="$build/polyarc"
[ -x "$polyarc" ] || { echo "no polyarc in $build" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs GNU time (/usr/bin/time, Debian package time)" >&2; exit 1; }
if ! command -v potrace >/dev/null; then
  echo "installing potrace from Debian" >&2
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get install -y potrace >&2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
maker="$build/bench/make_pictures"
if [ ! -x "$maker" ]; then
  maker="$work/make_pictures"
  c++ -O2 -std=c++20 "$root/bench/tools/make_pictures.cpp" -o "$maker"
fi
"$maker" "$work"

# One run: prints "seconds peak_kib minor_faults".
measure() {
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f "%M %R" -o "$work/time" "$@" >/dev/null 2>&1 || true
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000 )) $(cat "$work/time")"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf "%-5s %9s %9s %6s %10s %10s %9s %9s %10s %10s\n" picture "polyarc" "potrace" ratio "polyarc" "potrace" "polyarc" "potrace" "goal 4B+16" "stretch 2B"
printf "%-5s %9s %9s %6s %10s %10s %9s %9s %10s %10s\n" "" "s" "s" "" "peak MiB" "peak MiB" "minflt" "minflt" "MiB" "MiB"
cd "$work"
for picture in ring blob wavy; do
  : > "$work/polyarc.txt"; : > "$work/potrace.txt"
  for ((i = 0; i < runs; i++)); do
    measure "$polyarc" --no-view --seed 1 1 "$picture.ppm" 0 2 0 >> "$work/polyarc.txt"
    measure potrace -s -o p.svg "$picture.ppm" >> "$work/potrace.txt"
  done
  read -r width height < <(sed -n 2p "$picture.ppm")
  pixels=$((width * height))
  a_us=$(awk '{ print $1 }' "$work/polyarc.txt" | median); b_us=$(awk '{ print $1 }' "$work/potrace.txt" | median)
  a_kib=$(awk '{ print $2 }' "$work/polyarc.txt" | median); b_kib=$(awk '{ print $2 }' "$work/potrace.txt" | median)
  a_flt=$(awk '{ print $3 }' "$work/polyarc.txt" | median); b_flt=$(awk '{ print $3 }' "$work/potrace.txt" | median)
  awk -v a="$a_us" -v b="$b_us" -v ak="$a_kib" -v bk="$b_kib" -v af="$a_flt" -v bf="$b_flt" -v px="$pixels" -v name="$picture" \
    'BEGIN { printf "%-5s %9.3f %9.3f %6.2f %10.1f %10.1f %9d %9d %10.1f %10.1f\n", name, a / 1e6, b / 1e6, a / b,
             ak / 1024, bk / 1024, af, bf, 4 * px / 1048576 + 16, 2 * px / 1048576 }'
done
echo "($runs alternating runs each; medians)"
