function quorlet_test_bad_input()
  % Every bad input gives an error with its message, and the session goes on:
  % the next call succeeds.
  A = uint8(floor(rand(10, 10, 3) * 256));
  B = uint8(floor(rand(12, 12, 3) * 256));
  f = zeros(10, 10, 2, 'int32');
  want = quorlet(A, B, f);

  few = 'quorlet called with < 3 input arguments';
  cls = 'bitmap not uint8, single, or double';
  cases = {
    few, {A, B};
    few, {};
    'dims != 3', {A(:, :, 1), B, f};
    'color channels != 3', {cat(3, A, A(:, :, 1)), B, f};
    cls, {int16(A), B, f};
    'dims != 3', {A, B(:, :, 1), f};
    cls, {A, int32(B), f};
    'Unknown algorithm', {A, B, f, 'CPU'};
    'Unknown algorithm', {A, B, f, 'fullrand'};
    'Unknown algorithm', {A, B, f, 5};
    'Unknown algorithm', {A, B, f, 8};
    'Unknown algorithm', {A, B, f, repmat('c', 1, 300)};
    'field dims != 3 (10x10 2d array where nn field expected)', {A, B, f(:, :, 1)};
    'field is not int32', {A, B, double(f)};
    'field is not int32', {A, B, single(f)};
    'field needs 2 planes (x and y), has 0', {A, B, zeros(10, 10, 0, 'int32')};
    'Patch size unsupported: 0', {A, B, f, [], 0};
    'Patch size unsupported: 33', {A, B, f, [], 33};
    'Patch size unsupported: -1', {A, B, f, [], -1};
    'Patch size unsupported: 0', {A, B, f, [], NaN};
    'Patch size unsupported: 2147483647', {A, B, f, [], Inf};
    'Patch size unsupported: -2147483648', {A, B, f, [], -Inf};
    'Patch size unsupported: 2147483647', {A, B, f, [], 1e10};
    'Patch size unsupported: 55', {A, B, f, [], '7'};
    'field is 3x10, smaller than the 4x4 patch positions of A', {A, B, f(1:3, :, :)};
    'B is 6x12, smaller than the 7x7 patch', {A, B(1:6, :, :), f};
    'B is 4103 wide, more than 4095 + patch width (4102)', {A, zeros(7, 4103, 3, 'uint8'), f};
  };
  for i = 1:rows(cases)
    expect_quorlet_error(cases{i, 1}, cases{i, 2}{:});
    assert(isequal(quorlet(A, B, f), want), 'the call after "%s"', cases{i, 1});
  end

  % The widest B whose positions fit 12 bits is accepted.
  wide = uint8(floor(rand(7, 4102, 3) * 256));
  fw = zeros(10, 10, 2, 'int32');
  fw(:, :, 1) = 5000;
  d = quorlet(A, wide, fw);
  assert(isequal(d, ref_patch_distances(double(A), double(wide), fw, 7)), 'widest B');
  printf('quorlet_test_bad_input: passed (%d cases)\n', rows(cases));
end
