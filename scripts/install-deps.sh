#!/usr/bin/env bash
# Installs what the build and the tests need, on Debian, when it is missing.
set -euo pipefail
packages=(g++ cmake make pkg-config libjpeg62-turbo-dev libtiff-dev libnetpbm-dev libgif-dev
          libgtest-dev libbenchmark-dev python3 python3-ezdxf librsvg2-bin "$@")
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
