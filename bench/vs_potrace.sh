#!/usr/bin/env bash
# Whole runs of polyarc against potrace (a yardstick only, never a
# dependency of polyarc) on three generated pictures:
#   ring  1024 x 1024, 25 px stroke
#   blob  2048 x 2048 outline, 32 px stroke
#   wavy  4000 x 4000 long wavy outline, 3 px stroke
# Each picture is run `polyarc --no-view --seed 1 1 p.ppm 0 2 0` and
# `potrace -s -o p.svg p.ppm` alternately RUNS times (default 7); printed are
# the median wall times and their ratio, the median processor times (user +
# system) and their ratio, the median peak memories (maximum resident set)
# and minor page faults, and the memory goals 4 and 2 bytes per pixel
# (+ 16 MiB for the first). On a machine shared with other work the wall
# times include waiting for a core; the processor times do not.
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

# One run: prints "wall_us cpu_us peak_kib minor_faults". GNU time reports
# the peak memory (largest resident set) and the faults of the program
# alone; the processor time (user plus system, GNU time's own share of it
# under a millisecond) comes from the resource use of the children.
measure() {
  python3 - "$work/rusage" "$@" <<'PY'
import resource, subprocess, sys, time
report, command = sys.argv[1], sys.argv[2:]
before = resource.getrusage(resource.RUSAGE_CHILDREN)
start = time.perf_counter()
subprocess.run(["/usr/bin/time", "-f", "%M %R", "-o", report] + command,
               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
wall = time.perf_counter() - start
after = resource.getrusage(resource.RUSAGE_CHILDREN)
cpu = after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime
peak, faults = open(report).read().split()[-2:]
print(int(wall * 1e6), int(cpu * 1e6), peak, faults)
PY
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

column() { awk -v k="$2" '{ print $k }' "$1" | median; }

printf "%-5s %8s %8s %6s %8s %8s %6s %9s %9s %7s %7s %10s %10s\n" picture polyarc potrace ratio polyarc potrace ratio \
  polyarc potrace polyarc potrace "goal 4B+16" "stretch 2B"
printf "%-5s %8s %8s %6s %8s %8s %6s %9s %9s %7s %7s %10s %10s\n" "" "wall s" "wall s" "" "cpu s" "cpu s" "" \
  "peak MiB" "peak MiB" minflt minflt MiB MiB
cd "$work"
for picture in ring blob wavy; do
  : > polyarc.txt; : > potrace.txt
  for ((i = 0; i < runs; i++)); do
    measure "$polyarc" --no-view --seed 1 1 "$picture.ppm" 0 2 0 >> polyarc.txt
    measure potrace -s -o p.svg "$picture.ppm" >> potrace.txt
  done
  read -r width height < <(sed -n 2p "$picture.ppm")
  awk -v aw="$(column polyarc.txt 1)" -v bw="$(column potrace.txt 1)" \
      -v ac="$(column polyarc.txt 2)" -v bc="$(column potrace.txt 2)" \
      -v ak="$(column polyarc.txt 3)" -v bk="$(column potrace.txt 3)" \
      -v af="$(column polyarc.txt 4)" -v bf="$(column potrace.txt 4)" \
      -v px="$((width * height))" -v name="$picture" \
    'BEGIN { printf "%-5s %8.3f %8.3f %6.2f %8.3f %8.3f %6.2f %9.1f %9.1f %7d %7d %10.1f %10.1f\n", name,
             aw / 1e6, bw / 1e6, aw / bw, ac / 1e6, bc / 1e6, ac / bc, ak / 1024, bk / 1024, af, bf,
             4 * px / 1048576 + 16, 2 * px / 1048576 }'
done
echo "($runs alternating runs each; medians)"
