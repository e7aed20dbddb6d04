#!/usr/bin/env bash
# Installs what Velmora needs, builds everything (app, tests, benchmarks) and runs
# every test offscreen.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# Repeated builds (CI on a fresh clone, several work trees) reuse compiled objects; paths
# are taken relative to the checkout so another clone of the same sources hits the cache.
# With debug information ccache also hashes the build folder's path unless told not to,
# and then no other clone ever hits.
if command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
cd build
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel 2 "$@"
