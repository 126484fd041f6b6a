function quorlet_test_edge_cases()
  rand('seed', 11);
  inf32 = int32(2147483647);

  % A 10 x 10 with the default width 7: distances in rows and columns 1..4,
  % 2147483647 everywhere else.
  A = uint8(floor(rand(10, 10, 3) * 256));
  B = uint8(floor(rand(12, 13, 3) * 256));
  f = zeros(10, 10, 2, 'int32');
  f(:, :, 1) = int32(floor(rand(10) * 7));
  f(:, :, 2) = int32(floor(rand(10) * 6));
  d = quorlet(A, B, f);
  assert(isequal(size(d), [10 10]));
  assert(all(all(d(5:10, :) == inf32)) && all(all(d(:, 5:10) == inf32)), 'border');
  assert(all(all(d(1:4, 1:4) ~= inf32)), 'inside');
  assert(isequal(d, ref_patch_distances(double(A), double(B), f, 7)), 'default width');

  % Empty fourth and fifth inputs keep the defaults; 7.9 truncates to 7.
  assert(isequal(quorlet(A, B, f, []), d), 'empty matrix as 4th');
  assert(isequal(quorlet(A, B, f, ''), d), 'empty text as 4th');
  assert(isequal(quorlet(A, B, f, 'cpu', []), d), 'empty 5th');
  assert(isequal(quorlet(A, B, f, [], 7.9), d), 'width 7.9');
  assert(isequal(quorlet(A, B, f, 'gpucpu'), d), 'gpucpu');
  assert(isequal(quorlet(A, B, f, 'cputiled', int32(7)), d), 'cputiled');
  % Inputs after the fifth are not read.
  assert(isequal(quorlet(A, B, f, 'cpu', 7, 'fullrand', {}), d), 'sixth and seventh');

  % A third field plane is ignored.
  f3 = cat(3, f, repmat(int32(999), 10, 10));
  assert(isequal(quorlet(A, B, f3), d), 'three-plane field');

  % The identity field on the same image gives zeros.
  I = rand(9, 12, 3);
  [xs, ys] = meshgrid(0:11, 0:8);
  id = int32(cat(3, xs, ys));
  z = quorlet(I, I, id, [], 5);
  assert(all(all(z(1:5, 1:8) == 0)), 'identity zeros');
  assert(all(all(z(6:9, :) == inf32)) && all(all(z(:, 9:12) == inf32)), 'identity border');

  % A double pixel of -0.2, 0.5 and 1.7 becomes 0 | 127 << 8 | 255 << 16.
  P = reshape([-0.2 0.5 1.7], 1, 1, 3);
  f1 = zeros(1, 1, 2, 'int32');
  assert(quorlet(P, uint8(reshape([0 127 255], 1, 1, 3)), f1, [], 1) == 0, 'double pixel');
  assert(quorlet(single(P), uint8(zeros(1, 1, 3)), f1, [], 1) == 127^2 + 255^2, 'single pixel');
  % NaN pixels become 0.
  N = reshape([NaN 0.5 NaN], 1, 1, 3);
  assert(quorlet(N, uint8(reshape([2 127 3], 1, 1, 3)), f1, [], 1) == 4 + 9, 'NaN pixel');

  % Clipping with B 20 x 20 and width 7: (-1, 3) -> (0, 3), (13, 13) kept,
  % (14, 2) -> (13, 2).
  A = uint8(floor(rand(7, 9, 3) * 256));
  B = uint8(floor(rand(20, 20, 3) * 256));
  fc = zeros(7, 9, 2, 'int32');
  fc(1, 1:3, 1) = [-1 13 14];
  fc(1, 1:3, 2) = [3 13 2];
  d = quorlet(A, B, fc);
  A = double(A); B = double(B);
  pd = @(ax, bx, by) sum(reshape((A(1:7, ax + 1:ax + 7, :) - B(by + 1:by + 7, bx + 1:bx + 7, :)) .^ 2, [], 1));
  assert(d(1, 1) == pd(0, 0, 3), 'clip (-1, 3)');
  assert(d(1, 2) == pd(1, 13, 13), 'keep (13, 13)');
  assert(d(1, 3) == pd(2, 13, 2), 'clip (14, 2)');
  printf('quorlet_test_edge_cases: passed\n');
end
