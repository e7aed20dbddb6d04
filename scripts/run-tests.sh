#!/usr/bin/env bash
# Installs what Velmora needs, builds everything (app, tests, benchmarks) and runs
# every test offscreen.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
cd build
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel 2 "$@"
