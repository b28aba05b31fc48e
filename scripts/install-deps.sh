#!/usr/bin/env bash
# Installs, on Debian, what building and running polyarc need, when it is
# missing. With --test also what the tests need (GoogleTest, Google
# Benchmark, the independent readers and writers of pictures and vector
# files). Further arguments name more packages.
# Usage: scripts/install-deps.sh [--test] [PACKAGE ...]
set -euo pipefail
packages=(g++ cmake make pkg-config libjpeg62-turbo-dev libtiff-dev libnetpbm-dev libgif-dev libpng-dev
          libwebp-dev)
test_packages=(libgtest-dev libbenchmark-dev python3 python3-ezdxf librsvg2-bin netpbm webp imagemagick fonts-dejavu-core)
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
