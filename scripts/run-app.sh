#!/usr/bin/env bash
# Installs what Velmora needs, builds it and starts it. Extra arguments go to the app,
# e.g. --data-dir /path/to/folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target velmora
exec ./build/velmora "$@"
