#!/usr/bin/env bash
# Installs, on Debian, what building and running polyarc need, when it is
# missing: the program, the library and its Python module (pybind11, numpy,
# setuptools and pip for `pip install --no-build-isolation .`). With --test
# also what the tests need (GoogleTest, Google Benchmark, the independent
# readers and writers of pictures and vector files, pytest, Dask and
# Pillow for the batch example, and emscripten, Chromium, its driver and
# Selenium for the web page and its browser test). Further arguments name
# more packages.
# Usage: scripts/install-deps.sh [--test] [PACKAGE ...]
set -euo pipefail
packages=(g++ cmake make pkg-config libjpeg62-turbo-dev libtiff-dev libnetpbm-dev libgif-dev libpng-dev
          libwebp-dev python3 python3-dev pybind11-dev python3-pybind11 python3-numpy python3-setuptools python3-pip)
test_packages=(libgtest-dev libbenchmark-dev python3-ezdxf librsvg2-bin netpbm webp imagemagick fonts-dejavu-core
               python3-pytest python3-dask python3-distributed python3-pil
               emscripten chromium chromium-driver python3-selenium)
if [ "${1:-}" = "--test" ]; then
  shift
  packages+=("${test_packages[@]}")
fi
packages+=("$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
