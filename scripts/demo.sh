#!/usr/bin/env bash
# The main job end to end on the sample pair (data/chelsea.png as A,
# data/coffee.png as B): builds quorlet in release mode, runs the example
# quorlet-reconstruct (random field, search, vote; writes reconstruct.png
# here and its final field under build/release/demo/), then computes the
# distances of that same field once more through the Octave module quorlet
# and checks that both sides give the same mean patch distance and the same
# distance at every position. Exits non-zero if they disagree.
# On a fresh Debian machine, run as root: it installs what is missing first.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
build=build/release
work=$build/demo
patch_w=7

bash scripts/install-deps.sh

echo "== build ($build)"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target quorlet_reconstruct quorlet_octave_module
mkdir -p "$work"

echo "== example: quorlet-reconstruct on the sample pair"
"$build/examples/quorlet-reconstruct" --patch-width "$patch_w" --save-field "$work/sample" | tee "$work/reconstruct.log"
example_mean=$(sed -n 's/^iteration [0-9]*: mean patch distance \([0-9.]*\).*/\1/p' "$work/reconstruct.log" | tail -n 1)

echo "== Octave: the module quorlet on the same pair and field"
# Inputs travel through the environment, so no path is ever spliced into code.
read -r -d '' octave_code <<'OCTAVE' || true
1;
function m = read_int32(path)
  fid = fopen(path, 'r');
  if fid < 0, error('cannot open %s', path); end
  dims = sscanf(fgetl(fid), 'quorlet-int32 %d %d %d')';
  m = reshape(fread(fid, prod(dims), 'int32=>int32', 0, 'ieee-le'), dims);
  fclose(fid);
end
warning('off', 'all');
addpath(getenv('QUORLET_MODULE_DIR'));
A = imread(getenv('QUORLET_A'));
B = imread(getenv('QUORLET_B'));
prefix = getenv('QUORLET_FIELD');
field = read_int32([prefix '-field.i32']);
dist = read_int32([prefix '-dist.i32']);
D = quorlet(A, B, field, 'cpu', str2double(getenv('QUORLET_PATCH_W')));
valid = D ~= intmax('int32');
printf('octave: %d x %d distances, mean patch distance %.3f over %d patch positions\n', ...
       rows(D), columns(D), sum(double(D(valid))) / nnz(valid), nnz(valid));
differ = nnz(D ~= dist);
if differ > 0
  error('%d distances differ from the ones the example stored', differ);
end
OCTAVE
set +e
QUORLET_MODULE_DIR="$root/$build/gateway" QUORLET_A="$root/data/chelsea.png" QUORLET_B="$root/data/coffee.png" \
  QUORLET_FIELD="$root/$work/sample" QUORLET_PATCH_W="$patch_w" \
  octave-cli --no-gui --norc --quiet --eval "$octave_code" >"$work/octave.log" 2>"$work/octave.err"
octave_status=$?
set -e
cat "$work/octave.log"
# Debian's octave-cli (7.3) prints this line as every session ends, even one that only runs
# disp(1); it says nothing about the call.
grep -v "ignoring const execution_exception& while preparing to exit" "$work/octave.err" >&2 || true
if [ "$octave_status" -ne 0 ]; then
  echo "demo: the Octave side failed (status $octave_status)" >&2
  exit 1
fi
octave_mean=$(sed -n 's/.*mean patch distance \([0-9.]*\) over.*/\1/p' "$work/octave.log")

echo "== comparison"
echo "example: mean patch distance $example_mean"
echo "octave:  mean patch distance $octave_mean"
if [ -z "$example_mean" ] || [ "$example_mean" != "$octave_mean" ]; then
  echo "demo: the two sides disagree" >&2
  exit 1
fi
echo "== both sides agree; rebuilt image: $root/reconstruct.png"
