#!/usr/bin/env bash
# Builds the application, the tools and the tests with a sanitizer, in a build folder of
# their own, and runs the tests under it:
#
#   scripts/run-sanitized-tests.sh address [CTEST ARGS...]   AddressSanitizer and
#       UndefinedBehaviorSanitizer, every test, in build-asan/
#   scripts/run-sanitized-tests.sh thread [CTEST ARGS...]    ThreadSanitizer, the tests that
#       start threads, in build-tsan/
#
# A report fails the test that showed it. Benchmarks are not built: their figures mean
# nothing under a sanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

kind=${1:-}
case "$kind" in
  address) build="build-asan" ;;
  thread) build="build-tsan" ;;
  *)
    sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'
    exit 2 ;;
esac
shift

# Objects are shared through ccache with every other checkout of the same sources, as in
# scripts/run-tests.sh.
if command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_SANITIZE="$kind" \
  -DVELMORA_BUILD_BENCH=OFF
# Two jobs: a sanitized compile of a QML module's generated code takes over a gigabyte.
cmake --build "$build" -- -j2

export QT_QPA_PLATFORM=offscreen
# The application started by the start-up tests inherits these too.
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd "$build"
if [ "$kind" = address ]; then
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
  # Leaks count, but for what Qt Quick itself leaves at exit.
  export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp}"
  ctest --output-on-failure --parallel 2 "$@"
else
  # Debian's Qt is not built with ThreadSanitizer: what happens inside its thread pool and
  # its futures is invisible to it, and the suppressions keep those frames out. A report
  # with our code on both sides stays.
  export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp}"
  ctest --output-on-failure --parallel 2 \
    -R '^tst_(quit_while_working|lan_server|lan_hostile|lan_documents|lan_tls|backup|backup_view_model|resident_stats|integrity|pdf_page_renderer|print_preview|app_services|auth_gate_view_model|account_view_models|master_detail_pane|kill_durability)$' \
    "$@"
fi
