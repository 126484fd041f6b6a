#!/usr/bin/env bash
# Builds quorlet in release mode, runs the benchmark binary quorlet_bench and
# prints one table of its figures (scripts/bench_summary.awk). Arguments go
# to the binary, e.g. --benchmark_filter=Vote or --benchmark_repetitions=3.
# The raw JSON stays in build/release/bench.json.
# On a fresh Debian machine, run as root: it installs what is missing first.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
build=build/release
json=$build/bench.json

bash scripts/install-deps.sh

echo "== build ($build)"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORLET_BUILD_BENCH=ON >/dev/null
targets=$(cmake --build "$build" --target help)
if ! grep -qw quorlet_bench <<<"$targets"; then
  echo "bench: no benchmark sources (bench/bench_*.cpp), nothing to run" >&2
  exit 1
fi
cmake --build "$build" --parallel "$(nproc)" --target quorlet_bench

echo "== running quorlet_bench (this takes a few minutes)"
"$build/bench/quorlet_bench" --benchmark_format=json "$@" >"$json"

echo "== results ($(nproc) cores; raw figures in $json)"
awk -f scripts/bench_summary.awk "$json"
