#!/usr/bin/env bash
# Installs every Debian 12 package Dossiva needs to build, run and test. Idempotent.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-image-formats-plugins qt6-qpa-plugins libqt6svg6
  libsqlcipher-dev sqlcipher libssl-dev libsodium-dev libglib2.0-dev
  libpq-dev postgresql-15 postgresql-client-15 openssl
  libsane-dev libsane1 sane-utils
  libwmf-dev libemf2svg-dev
  libtesseract-dev libleptonica-dev tesseract-ocr-chi-sim libpoppler-qt6-dev unicode-data libbz2-dev
  fonts-noto-cjk
  libxlsxwriter-dev libzip-dev mdbtools-dev libqrencode-dev
  python3 python3-openpyxl poppler-utils zbar-tools
  xvfb xauth xdotool x11-utils x11-apps imagemagick
  libbenchmark-dev clang-14 libfuzzer-14-dev libclang-rt-14-dev
  librsvg2-bin desktop-file-utils appstream lintian fakeroot file
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
