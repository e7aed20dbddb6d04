#!/usr/bin/env bash
# Installs every Debian 12 package that building, running and testing Velmora needs.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git ccache
  # Qt 6.4: Core, Gui, Widgets (native file dialogs), Concurrent, Quick, Controls (Material), Test
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-templates qml6-module-qtquick-window qml6-module-qtqml-workerscript
  qml6-module-qttest qml6-module-qtquick-shapes
  libgl-dev libglx-dev libvulkan-dev
  # storage and crypto
  libsqlite3-dev libssl-dev
  # Unicode look-alikes of user names
  libicu-dev
  # documents and workbooks: ZIP, XML
  libzip-dev libpugixml-dev
  # print preview: pages drawn from the PDF (LibreOffice below turns the document into one)
  qt6-pdf-dev
  # phone link: QR code (the HTTPS server is ours, on Qt Network and OpenSSL)
  libqrencode-dev
  # QR codes read from pictures (identity cards); zbarimg is the tests' independent reader
  libzbar-dev zbar-tools
  # independent readers and peers used by the tests
  python3 python3-docx python3-openpyxl curl openssl
  libreoffice-writer-nogui libreoffice-calc-nogui poppler-utils
  # benchmarks
  libbenchmark-dev
  # fuzz targets: clang with libFuzzer and the sanitizer runtimes
  clang libclang-rt-14-dev
  # the Debian package and its checks (scripts/build-deb.sh, tests/package/check-deb.sh)
  dpkg-dev lintian desktop-file-utils appstream strace
  # fonts with Vietnamese glyphs, a headless display for screenshots
  fonts-roboto fonts-noto-core fonts-material-design-icons-iconfont xvfb xauth
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
