#!/usr/bin/env bash
# Builds the Debian package velmora_<version>_amd64.deb from a Release build of the
# program alone (no tests, no benchmarks) in build-deb/, and prints its path.
# Extra arguments go to cpack.
set -euo pipefail
cd "$(dirname "$0")/.."
# Only the package's path goes to standard output, so that a caller can take it.
exec 3>&1 1>&2
bash scripts/install-deps.sh
if command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
fi
# Debian's hardening (fortified libc calls, stack protector, read-only relocations bound
# at start): what lintian expects of a packaged program. -O2 as Debian builds its own
# packages: at CMake's Release -O3, GCC 12 warns falsely (-Wrestrict) inside
# std::string's inlined operator+, and our warnings are errors.
hardening_cxx="-D_FORTIFY_SOURCE=2 -fstack-protector-strong -fstack-clash-protection -fcf-protection"
hardening_ld="-Wl,-z,relro -Wl,-z,now"
cmake -S . -B build-deb -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$hardening_cxx" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_EXE_LINKER_FLAGS="$hardening_ld" \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON
# Only what the package holds; the demo-data tool stays out of it.
cmake --build build-deb --target velmora
(cd build-deb && cpack -G DEB "$@")
ls -1t "$PWD"/build-deb/velmora_*_amd64.deb | head -n 1 >&3
