#!/usr/bin/env bash
# Builds the web page's module: the library's tracing, fitting and writers
# and the page's binding (web/src/binding.cpp), compiled with emscripten into
# web/polyarc.js and web/polyarc.wasm, single-threaded. The page is then
# web/ as it stands: serve it with any static file server, for example
#   cd web && python3 -m http.server
# Another OUTPUT_DIR gets a copy of the page's files beside the module.
# Objects are kept in build-web/ (or POLYARC_WEB_WORK) and rebuilt only when
# their source or a header changed. Needs Debian's emscripten
# (scripts/install-deps.sh --test).
# Usage: scripts/build-web.sh [OUTPUT_DIR]   (default: web/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:-$root/web}" && cd "${1:-$root/web}" && pwd)
work=${POLYARC_WEB_WORK:-$root/build-web}
jobs=${POLYARC_WEB_JOBS:-2}

if ! command -v em++ >/dev/null; then
  echo "build-web: em++ not found; install emscripten (scripts/install-deps.sh --test)" >&2
  exit 1
fi
# Debian's emscripten runs its JavaScript tools with the node on the PATH,
# which may not look in Debian's own module folder for acorn.
export NODE_PATH=${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs:/usr/lib/nodejs

# A compiler cache, where the machine has one, makes a fresh tree's build of
# unchanged sources cheap; it changes nothing in what is built.
if [ -z "${EM_COMPILER_WRAPPER:-}" ] && command -v ccache >/dev/null; then
  export EM_COMPILER_WRAPPER=ccache
fi

mkdir -p "$work/include/polyarc" "$work/obj" "$out"
# The version header, as CMake's configure_file makes it.
version=$(sed -n 's/^project(polyarc VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
IFS=. read -r major minor patch <<<"$version"
sed -e "s/@PROJECT_VERSION_MAJOR@/$major/" -e "s/@PROJECT_VERSION_MINOR@/$minor/" \
    -e "s/@PROJECT_VERSION_PATCH@/$patch/" -e "s/@PROJECT_VERSION@/$version/" \
    "$root/include/polyarc/version.h.in" >"$work/include/polyarc/version.h.new"
cmp -s "$work/include/polyarc/version.h.new" "$work/include/polyarc/version.h" ||
  mv "$work/include/polyarc/version.h.new" "$work/include/polyarc/version.h"
rm -f "$work/include/polyarc/version.h.new"

# The sources the library is made of, as src/CMakeLists.txt lists them
# (whole stage folders in _library_stages, or the sources in _library_srcs
# and the folders of its foreach), so that the module follows the library:
# no picture codec among them. The AVX2 passes are left out; WebAssembly
# has no use for them.
cmake_list=$root/src/CMakeLists.txt
sources=()
dirs=($(sed -n 's/^set(_library_stages \(.*\))$/\1/p' "$cmake_list"))
if ((${#dirs[@]} == 0)); then
  for f in $(awk '/^set\(_library_srcs/ { on = 1 } on { print } on && /\)/ { exit }' "$cmake_list" |
             sed -e 's/set(_library_srcs//' -e 's/)//'); do
    sources+=("src/$f")
  done
  dirs=($(sed -n 's/^foreach(dir \(.*\))$/\1/p' "$cmake_list"))
fi
if ((${#dirs[@]} == 0)); then
  echo "build-web: no library sources found in $cmake_list" >&2
  exit 1
fi
for dir in "${dirs[@]}"; do
  for f in "$root"/src/$dir/*.cpp; do
    case $(basename "$f") in
      lanes_avx2.cpp | main.cpp) ;;
      *) sources+=("src/$dir/$(basename "$f")") ;;
    esac
  done
done
sources+=(web/src/binding.cpp)

# The same numerics as the native build: no contraction into fused
# multiply-adds, no packing of float round trips.
flags=(-std=c++20 -O2 -fwasm-exceptions -ffp-contract=off -fno-math-errno -fno-slp-vectorize
       -Wall -Wextra -Werror -I"$root/src" -I"$root/include" -I"$work/include")

start=$(date +%s)
# One object per source, made again when it is older than its source or
# any header it read (the .d file the compiler writes).
stale=()
for s in "${sources[@]}"; do
  o=$work/obj/${s//\//_}.o
  d=${o%.o}.d
  if [ ! -f "$o" ] || [ ! -f "$d" ] || [ "$root/$s" -nt "$o" ]; then
    stale+=("$s")
    continue
  fi
  for dep in $(sed -e 's/^[^:]*://' -e 's/\\$//' "$d"); do
    if [ "$dep" -nt "$o" ]; then stale+=("$s"); break; fi
  done
done
export root work
compile_one() {
  local s=$1 o=$work/obj/${1//\//_}.o
  shift
  em++ "$@" -MMD -MF "${o%.o}.d" -c "$root/$s" -o "$o"
}
export -f compile_one
if ((${#stale[@]})); then
  echo "build-web: compiling ${#stale[@]} of ${#sources[@]} sources"
  printf '%s\n' "${stale[@]}" | xargs -P "$jobs" -I{} bash -c 'compile_one "$@"' _ {} "${flags[@]}"
fi

objects=()
relink=0
[ -f "$out/polyarc.js" ] && [ -f "$out/polyarc.wasm" ] || relink=1
for s in "${sources[@]}"; do
  objects+=("$work/obj/${s//\//_}.o")
  [ "${objects[-1]}" -nt "$out/polyarc.wasm" ] && relink=1
done
# Memory grows on demand up to 2 GB; no threads. (The in-memory file
# system stays: the memory budget looks for /proc/meminfo, finds none and
# takes the heap's limit.)
((relink)) && em++ "${objects[@]}" -o "$out/polyarc.js" -O2 -fwasm-exceptions \
  -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=2GB -sENVIRONMENT=worker \
  -sEXPORTED_FUNCTIONS=_polyarc_run,_polyarc_version_text,_malloc,_free \
  -sEXPORTED_RUNTIME_METHODS=UTF8ToString,stringToUTF8,lengthBytesUTF8
if [ "$out" != "$root/web" ]; then
  cp "$root"/web/index.html "$root"/web/app.js "$root"/web/worker.js "$root"/web/style.css "$out/"
fi
echo "build-web: $out/polyarc.js and polyarc.wasm ($(stat -c %s "$out/polyarc.wasm") bytes) in $(($(date +%s) - start)) s"
