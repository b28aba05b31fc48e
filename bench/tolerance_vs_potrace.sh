#!/usr/bin/env bash
# polyarc --tolerance against potrace (a yardstick only) on drawn pictures
# of filled figures: glyphs at 48 and 400 px, a line of text, a logo at 512
# and 2048 px, and an A4 page of text at 300 dpi, drawn with ImageMagick and
# DejaVu Sans. Each picture is run once by each program:
#   polyarc --no-view --gray --figure filled --outlines all --min-pixels 1
#           --tolerance D --svg p.svg 1 p.png 1 2 0
#   potrace -s p.pbm
# (and polyarc once more without the SVG, "no file"), and printed are the
# processor times (user + system), the peak memories
# (largest resident set), their ratios, polyarc's pieces against potrace's
# segments (each line and each Bezier curve of its paths), and the memory
# bound 4 bytes a pixel + 16 MiB.
#
# usage: bench/tolerance_vs_potrace.sh [BUILD_DIR [D [MODE]]]   (default: build, 1, 0)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
D=${2:-1}
mode=${3:-0}
polyarc="$build/polyarc"
[ -x "$polyarc" ] || { echo "no polyarc in $build" >&2; exit 1; }
command -v potrace >/dev/null || { echo "needs potrace (Debian package potrace)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
font=DejaVu-Sans
page_text=$(python3 -c "
import textwrap
words = ('vectorizing scanned drawings logos and lettering into lines and arcs for cutters and plotters '
         'quick brown fox jumps over the lazy dog 0123456789 licence i j ; : , . ! ? ').split()
text = ' '.join(words[(i * 7) % len(words)] for i in range(700))
print('\n'.join(textwrap.wrap(text, 70)[:62]))")

convert -size 80x80 xc:white -fill black -font $font -pointsize 48 -annotate +12+56 'g' glyph48.png
convert -size 560x560 xc:white -fill black -font $font -pointsize 400 -annotate +60+420 'R' glyph400.png
convert -size 1500x120 xc:white -fill black -font $font -pointsize 64 -annotate +10+86 'Vectorizing a drawing, 1234' line.png
logo() {  # size
  local s=$1 k
  k=$(python3 -c "print($s / 512)")
  convert -size ${s}x${s} xc:white -fill black \
    -draw "circle $(python3 -c "print(256*$k, 256*$k, 256*$k, 40*$k)")" -fill white \
    -draw "circle $(python3 -c "print(256*$k, 256*$k, 256*$k, 80*$k)")" -fill black \
    -draw "roundrectangle $(python3 -c "print(190*$k, 150*$k, 322*$k, 362*$k, 20*$k, 20*$k)")" -fill white \
    -font $font -pointsize $(python3 -c "print(int(110*$k))") -annotate +$(python3 -c "print(int(205*$k))")+$(python3 -c "print(int(300*$k))") 'P' \
    logo$s.png
}
logo 512
logo 2048
convert -size 2480x3508 xc:white -fill black -font $font -pointsize 50 -interline-spacing 2 \
  -annotate +150+220 "$page_text" a4page.png

cpu_peak() {  # command...: prints "cpu_seconds peak_kib"
  /usr/bin/time -f "%U %S %M" -o rusage "$@" >/dev/null 2>&1 || true
  awk '{ printf "%.2f %d\n", $1 + $2, $3 }' rusage
}
segments() {  # potrace SVG: each l pair and each c triple of its paths
  python3 - "$1" <<'PY'
import re, sys
d = ' '.join(re.findall(r' d="([^"]*)"', open(sys.argv[1]).read()))
count, command, numbers = 0, None, 0
def close():
    global count
    if command in 'lL': count += numbers // 2
    elif command in 'cC': count += numbers // 6
for token in re.findall(r'[A-Za-z]|-?[0-9.]+', d):
    if token.isalpha():
        if command: close()
        command, numbers = token, 0
    else:
        numbers += 1
if command: close()
print(count)
PY
}

printf "%-10s %9s %8s %8s %8s %6s %7s %9s %8s %8s\n" picture pixels polyarc "no file" potrace ratio pieces segments "MiB" "bound"
total_p=0; total_t=0
for p in glyph48 glyph400 line logo512 logo2048 a4page; do
  convert $p.png $p.pbm
  pixels=$(identify -format "%[fx:w*h]" $p.png | python3 -c "print(int(float(input())))")
  read -r tp mp < <(cpu_peak "$polyarc" --no-view --gray --figure filled --outlines all --min-pixels 1 \
                      --tolerance "$D" --svg $p.svg 1 $p.png 1 2 "$mode")
  read -r tn mn < <(cpu_peak "$polyarc" --no-view --gray --figure filled --outlines all --min-pixels 1 \
                      --tolerance "$D" 1 $p.png 1 2 "$mode")
  status=$("$polyarc" --no-view --gray --figure filled --outlines all --min-pixels 1 --tolerance "$D" 1 $p.png 1 2 "$mode" \
           2>/dev/null | grep -oE "fewest pieces within [^:]*: [0-9]+" | grep -oE "[0-9]+$" || echo refused)
  read -r tt mt < <(cpu_peak potrace -s $p.pbm -o $p.potrace.svg)
  segs=$(segments $p.potrace.svg)
  bound=$(python3 -c "print(round(($pixels * 4 + 16 * 1048576) / 1048576, 1))")
  ratio=$(python3 -c "print(round($tp / max($tt, 0.01), 1))")
  printf "%-10s %9s %7ss %7ss %7ss %6s %7s %9s %8.1f %8s\n" $p $pixels $tp $tn $tt $ratio "$status" $segs \
    $(python3 -c "print($mp / 1024)") $bound
  total_p=$(python3 -c "print($total_p + $tp)"); total_t=$(python3 -c "print($total_t + $tt)")
done
echo "whole set: polyarc ${total_p}s, potrace ${total_t}s, ratio $(python3 -c "print(round($total_p / max($total_t, 0.01), 1))")"
