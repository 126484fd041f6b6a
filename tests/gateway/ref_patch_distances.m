function d = ref_patch_distances(A, B, f, n)
  % Brute-force distance map: A and B hold channel bytes as doubles
  % (h x w x 3), f is the int32 field (x plane, y plane, 0-based). Matches
  % outside B's patch range are clipped into it; positions of A without a
  % whole patch hold 2147483647.
  [ah, aw, ~] = size(A);
  [bh, bw, ~] = size(B);
  d = repmat(int32(2147483647), ah, aw);
  for y = 1:ah - n + 1
    for x = 1:aw - n + 1
      fx = min(max(double(f(y, x, 1)), 0), bw - n);
      fy = min(max(double(f(y, x, 2)), 0), bh - n);
      pa = A(y:y + n - 1, x:x + n - 1, :);
      pb = B(fy + 1:fy + n, fx + 1:fx + n, :);
      d(y, x) = int32(sum((pa(:) - pb(:)) .^ 2));
    end
  end
end
