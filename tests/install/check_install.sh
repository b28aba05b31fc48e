#!/usr/bin/env bash
# Installs the build into a fresh prefix and builds the example consumer
# against it twice, through the CMake package and through pkg-config, then
# runs both without LD_LIBRARY_PATH; imports the installed Python module,
# where the build has one.
# Usage: check_install.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix/usr" >/dev/null

for f in include/polyarc/polyarc.h include/polyarc/version.h; do
  test -f "$prefix/usr/$f" || { echo "missing $f"; exit 1; }
done
ls "$prefix"/usr/lib*/libpolyarc.a "$prefix"/usr/lib*/libpolyarc.so.1 >/dev/null

cmake -S "$source/examples/consumer" -B "$prefix/cmake-build" -DCMAKE_PREFIX_PATH="$prefix/usr" \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$prefix/cmake-build" >/dev/null
by_cmake=$(env -u LD_LIBRARY_PATH "$prefix/cmake-build/fit_ring")

export PKG_CONFIG_PATH="$(dirname "$(ls -d "$prefix"/usr/lib*/pkgconfig/polyarc.pc)")"
test "$(pkg-config --modversion polyarc)" = "$(sed -n 's/.*POLYARC_VERSION_STRING "\(.*\)"/\1/p' "$prefix/usr/include/polyarc/version.h")"
c++ -o "$prefix/fit_ring" "$source/examples/consumer/fit_ring.cpp" $(pkg-config --cflags --libs polyarc)
# Started as a user starts it: the library is found through the rpath the
# pkg-config file gives, with no LD_LIBRARY_PATH and no ldconfig.
by_pkg_config=$(env -u LD_LIBRARY_PATH "$prefix/fit_ring")

# Each found the library of this prefix, not one installed elsewhere.
for consumer in "$prefix/cmake-build/fit_ring" "$prefix/fit_ring"; do
  libraries=$(env -u LD_LIBRARY_PATH ldd "$consumer")
  [[ "$libraries" == *"libpolyarc.so.1 => $prefix/"* ]] ||
    { echo "$consumer does not load the installed library:"; ldd "$consumer"; exit 1; }
done

echo "$by_cmake" | head -1
case "$by_cmake" in
  "6 pieces, ISE "*"<svg"*) ;;
  *) echo "unexpected output of the example: $by_cmake"; exit 1 ;;
esac
test "$by_cmake" = "$by_pkg_config" || { echo "the two builds differ"; exit 1; }

module=$(ls -d "$prefix"/usr/lib/python3*/*-packages/polyarc 2>/dev/null || true)
if [ -n "$module" ]; then
  PYTHONPATH=$(dirname "$module") /usr/bin/python3 -c "
import numpy as np, polyarc
square = np.array([[[10, 10]], [[40, 10]], [[40, 30]], [[10, 30]]], np.int32)
assert polyarc.__file__.startswith('$prefix'), polyarc.__file__
print(polyarc.fit(square, n_pieces=3, method='optimum'))"
fi
