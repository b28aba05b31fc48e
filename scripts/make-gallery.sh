#!/usr/bin/env bash
# Makes the README's gallery in docs/ from the example shield, with the run
# the README shows (seed 7, M = 8, 200 generations of 100, mode 0):
#   example-shield.jpg         the written picture as it is by default
#   example-shield-corner.jpg  the same run with --corner-error --draw circles:
#                              errors at the corner points only, arcs as circles
#   example-shield.svg         the default run's --svg file
#   example-shield-svg.png     that SVG rendered by rsvg-convert
#   example-shield-curve.svg   the --curve plot of the same picture and seed
#                              with M = 30, its genetic result marked
#   example-shield-curve.png   that plot rendered by rsvg-convert
#   what-it-does.png           the example picture beside example-shield.jpg
#   example-text.svg           the --svg file of the filled line of text within
#                              a tolerance of 1 px (every outline)
#   example-text.png           the line of text itself, at twice its size
#   example-text-svg.png       that SVG rendered by rsvg-convert, at twice the
#                              picture's size
# Usage: scripts/make-gallery.sh [BUILD_DIR]   (default build/, built when missing)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
bash "$root/scripts/install-deps.sh" librsvg2-bin imagemagick
if [ ! -x "$build/polyarc" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPOLYARC_TESTS=OFF -DPOLYARC_BENCH=OFF >/dev/null
  cmake --build "$build" -j"$(nproc)" --target polyarc
fi
docs="$root/docs"
run=(--no-view --seed 7 8 "$root/examples/shield.ppm" 200 100 0)
"$build/polyarc" --output "$docs/example-shield.jpg" --svg "$docs/example-shield.svg" "${run[@]}" >/dev/null 2>&1
"$build/polyarc" --corner-error --draw circles --output "$docs/example-shield-corner.jpg" "${run[@]}" >/dev/null 2>&1
rsvg-convert -b white "$docs/example-shield.svg" -o "$docs/example-shield-svg.png"
"$build/polyarc" --no-view --seed 7 --curve "$docs/example-shield-curve.svg" --output "$docs/.gallery-curve.jpg" \
  30 "$root/examples/shield.ppm" 200 100 0 >/dev/null 2>&1
rm -f "$docs/.gallery-curve.jpg"
rsvg-convert -b white "$docs/example-shield-curve.svg" -o "$docs/example-shield-curve.png"
convert "$root/examples/shield.ppm" -bordercolor white -border 8 "$docs/example-shield.jpg" -border 8 +append \
  "$docs/what-it-does.png"
"$build/polyarc" --no-view --figure filled --outlines all --tolerance 1 --svg "$docs/example-text.svg" \
  --output "$docs/.gallery-text.jpg" 1 "$root/examples/text.png" 1 2 0 >/dev/null 2>&1
rm -f "$docs/.gallery-text.jpg"
convert "$root/examples/text.png" -filter point -resize 200% "$docs/example-text.png"
rsvg-convert -b white -z 2 "$docs/example-text.svg" -o "$docs/example-text-svg.png"
ls -l "$docs"/example-shield* "$docs"/example-text* "$docs"/what-it-does.png
