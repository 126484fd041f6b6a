#!/usr/bin/env bash
# Builds quorlet in release mode, runs the benchmark binary quorlet_bench and
# prints one table of its figures (scripts/bench_summary.awk). Arguments go
# to the binary, e.g. --benchmark_filter=Vote or --benchmark_repetitions=3.
# The raw JSON stays in build/release/bench.json. Then the comparison with
# FLANN's kd-trees (quorlet_bench_flann, where libflann-dev is installed)
# and, with octave-cli, the Octave distance map against vectorised Octave
# code, on one thread and on eight.
# On a fresh Debian machine, run as root: it installs what is missing first.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
build=build/release
json=$build/bench.json

bash scripts/install-deps.sh
# The kd-tree comparison needs Debian's libflann-dev (a dependency of this
# benchmark only): installed here when missing and the script runs as root.
if ! dpkg-query -W -f='${Status}' libflann-dev 2>/dev/null | grep -q "install ok installed"; then
  if [ "$(id -u)" -eq 0 ]; then
    echo "installing: libflann-dev (kd-tree comparison)"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq libflann-dev || echo "bench: libflann-dev could not be installed" >&2
  fi
fi

echo "== build ($build)"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORLET_BUILD_BENCH=ON >/dev/null
targets=$(cmake --build "$build" --target help)
if ! grep -qw quorlet_bench <<<"$targets"; then
  echo "bench: no benchmark sources (bench/bench_*.cpp), nothing to run" >&2
  exit 1
fi
cmake --build "$build" --parallel "$(nproc)" --target quorlet_bench
if grep -qw quorlet_octave_module <<<"$targets"; then
  cmake --build "$build" --parallel "$(nproc)" --target quorlet_octave_module
fi
flann=no
if grep -qw quorlet_bench_flann <<<"$targets"; then
  cmake --build "$build" --parallel "$(nproc)" --target quorlet_bench_flann
  flann=yes
fi

echo "== running quorlet_bench (this takes a few minutes)"
"$build/bench/quorlet_bench" --benchmark_format=json "$@" >"$json"

echo "== results ($(nproc) cores; raw figures in $json)"
awk -f scripts/bench_summary.awk "$json"

echo
echo "== kd-tree comparison (quorlet_bench_flann)"
if [ "$flann" = yes ]; then
  "$build/bench/quorlet_bench_flann"
else
  echo "skipped: libflann-dev is not installed"
fi

echo
echo "== Octave distance map against vectorised Octave code (bench/octave_distance_bench.m)"
module=$build/gateway/quorlet.mex
if command -v octave-cli >/dev/null && [ -f "$module" ]; then
  # On one thread and on eight: the module's team is OpenMP's default, set here.
  for threads in 1 8; do
    OMP_NUM_THREADS=$threads octave-cli --no-gui --norc --quiet --no-history \
      --eval "addpath('$root/$build/gateway'); addpath('$root/bench'); octave_distance_bench(7)"
  done
else
  echo "skipped: octave-cli or the module $module is missing"
fi
