function quorlet_test_distances()
  % Distances of random fields for uint8, single and double images and
  % several patch widths, against the brute force.
  rand('seed', 7);
  classes = {'uint8', 'single', 'double'};
  for n = [1 2 5 7 8 13 32]
    bytesA = floor(rand(n + 8, n + 5, 3) * 256);
    bytesB = floor(rand(n + 6, n + 9, 3) * 256);
    [ah, aw, ~] = size(bytesA);
    [bh, bw, ~] = size(bytesB);
    f = zeros(ah, aw, 2, 'int32');
    f(:, :, 1) = int32(floor(rand(ah, aw) * (bw - n + 1)));
    f(:, :, 2) = int32(floor(rand(ah, aw) * (bh - n + 1)));
    want = ref_patch_distances(bytesA, bytesB, f, n);
    for ca = 1:3
      % B takes the next class, so A and B differ in class too.
      A = as_class(bytesA, classes{ca});
      B = as_class(bytesB, classes{mod(ca, 3) + 1});
      got = quorlet(A, B, f, 'cpu', n);
      assert(strcmp(class(got), 'int32'));
      assert(isequal(size(got), [ah aw]), 'size for n=%d', n);
      assert(isequal(got, want), 'distances differ for n=%d, A %s', n, classes{ca});
    end
  end

  % Arbitrary float values: clamped to [0, 1], scaled by 255 in the image's
  % own precision and truncated.
  A = rand(12, 11, 3) * 1.4 - 0.2;
  B = single(rand(10, 9, 3) * 1.4 - 0.2);
  f = zeros(12, 11, 2, 'int32');
  f(:, :, 1) = int32(floor(rand(12, 11) * 6));
  f(:, :, 2) = int32(floor(rand(12, 11) * 7));
  want = ref_patch_distances(to_bytes(A), to_bytes(B), f, 4);
  assert(isequal(quorlet(A, B, f, [], 4), want), 'arbitrary float images');
  printf('quorlet_test_distances: passed\n');
end

function img = as_class(bytes, cls)
  if strcmp(cls, 'uint8')
    img = uint8(bytes);
  else
    % (k + 0.5) / 255 scales back to k exactly in either precision.
    img = cast((bytes + 0.5) / 255, cls);
  end
end

function bytes = to_bytes(img)
  c = min(max(img, 0), 1);
  bytes = double(fix(c * cast(255, class(img))));
end
