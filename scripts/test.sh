#!/usr/bin/env bash
# Builds quorlet and runs the whole test suite twice: once in the release
# configuration and once under AddressSanitizer + UndefinedBehaviorSanitizer.
# On a fresh Debian machine, run as root: it installs what is missing first.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
jobs=$(nproc)

bash scripts/install-deps.sh

# Ninja compiles the test units while the library's last units are still
# building; the Makefile generator holds every target back until the
# libraries it links are archived. A build directory configured before keeps
# the generator it was made with.
build_and_test() {
  local dir=$1; shift
  CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja} cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@"
  cmake --build "$dir" --parallel "$jobs"
  (cd "$dir" && ctest --output-on-failure --parallel "$jobs" --timeout 600)
}

echo "== release build and tests"
build_and_test build/release

echo "== sanitizer build and tests (ASan + UBSan)"
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
build_and_test build/sanitize -DQUORLET_SANITIZE=ON -DQUORLET_BUILD_BENCH=OFF

echo "== all tests passed"
