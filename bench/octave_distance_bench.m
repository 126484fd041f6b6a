% The distance map of a 512 x 512 pair (patch 7) through the quorlet module
% against the same map computed with vectorised Octave code, in one session:
% the best of several runs of each, the ratio, and a check that both give the
% same matrix. Run by scripts/bench.sh (octave-cli, the module's folder on
% the path), once with OMP_NUM_THREADS=1 and once with 8; prints one line per
% figure, with the module's thread count (OMP_NUM_THREADS, or nproc unset).
function octave_distance_bench(runs)
  if nargin < 1
    runs = 5;
  end
  n = 7;
  h = 512;
  w = 512;
  rand('state', 3);
  A = uint8(floor(rand(h, w, 3) * 256));
  B = uint8(floor(rand(h, w, 3) * 256));
  field = zeros(h, w, 2, 'int32');
  field(:, :, 1) = int32(floor(rand(h, w) * (w - n + 1)));
  field(:, :, 2) = int32(floor(rand(h, w) * (h - n + 1)));

  D = quorlet(A, B, field, 'cpu', n);
  R = octave_distance_map(A, B, field, n);
  if ~isequal(D, R)
    error('quorlet and the Octave distance map differ');
  end
  t_module = best_time(@() quorlet(A, B, field, 'cpu', n), runs);
  t_octave = best_time(@() octave_distance_map(A, B, field, n), max(1, ceil(runs / 2)));
  printf('octave_distance_map_512x512_patch7 module_ms=%.3f octave_ms=%.1f ratio=%.1f threads=%d\n', ...
         1e3 * t_module, 1e3 * t_octave, t_octave / t_module, nthreads());
end

function t = best_time(f, runs)
  t = Inf;
  for r = 1:runs
    t0 = tic();
    f();
    t = min(t, toc(t0));
  end
end

function n = nthreads()
  n = str2double(getenv('OMP_NUM_THREADS'));
  if isnan(n)
    n = nproc();
  end
end

% The map with whole-array operations: for each of the n * n offsets, the A
% pixels come from a shifted slice and the B pixels from one gather at the
% field's (clipped) matches.
function D = octave_distance_map(A, B, field, n)
  [ha, wa, ~] = size(A);
  [hb, wb, ~] = size(B);
  hp = ha - n + 1;
  wp = wa - n + 1;
  A = double(A);
  B = double(B);
  fx = min(max(double(field(1:hp, 1:wp, 1)), 0), wb - n);
  fy = min(max(double(field(1:hp, 1:wp, 2)), 0), hb - n);
  base = fy + 1 + fx * hb;
  plane = hb * wb;
  acc = zeros(hp, wp);
  for dx = 0:n - 1
    for dy = 0:n - 1
      ib = base + dy + dx * hb;
      for c = 1:3
        acc += (A(1 + dy:hp + dy, 1 + dx:wp + dx, c) - B(ib + (c - 1) * plane)) .^ 2;
      end
    end
  end
  D = repmat(int32(2147483647), ha, wa);
  D(1:hp, 1:wp) = int32(acc);
end
