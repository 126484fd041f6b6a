% QUORLET  Patch distances of a nearest-neighbour field from image A to image B.
%
%   D = quorlet(A, B, field)
%   D = quorlet(A, B, field, algorithm)
%   D = quorlet(A, B, field, algorithm, patch_w)
%
%   For every patch position of A, the distance between the patch_w x patch_w
%   patch of A there and the patch of B whose top-left corner the field names:
%   the sum over the patch of the squared differences of the three channels,
%   each channel on the scale 0..255.
%
%   Arguments
%     A, B       h x w x 3 arrays of class uint8, single or double. Single and
%                double values are read in [0, 1] (clipped into it; NaN reads
%                as 0), scaled by 255 and truncated. B must hold a whole patch
%                and be at most 4095 + patch_w wide and 524287 + patch_w high.
%     field      h x w x 2 int32: plane 1 holds the x (column), plane 2 the y
%                (row) of the matched top-left corner in B, both 0-based. It
%                must cover A's patch positions: at least rows(A) - patch_w + 1
%                rows and columns(A) - patch_w + 1 columns. Planes after the
%                second are ignored. A position outside B's patch positions
%                (x in 0..columns(B) - patch_w, y in 0..rows(B) - patch_w) is
%                clipped into them.
%     algorithm  "cpu", "gpucpu" or "cputiled" (default "cpu"); the distances
%                are the same for each. These three names, in lower case, are
%                the only ones: any other text ("CPU", "fullrand") or a
%                number is refused.
%     patch_w    the patch width, a numeric scalar 1..32 (default 7); a
%                fraction is truncated toward zero. Text is not parsed: '7'
%                is read as its character code, 55, and refused.
%     An empty fourth or fifth input ([] or '') keeps its default; inputs
%     after the fifth are ignored.
%
%   Result
%     D          int32, rows(A) x columns(A): D(y + 1, x + 1) is the distance
%                of the patch at (x, y); 2147483647 in the last patch_w - 1
%                rows and columns, where no whole patch of A fits.
%
%   Errors
%   A bad call raises an Octave error with one of these messages (<...>
%   stands for a number taken from the call) and leaves the session running.
%   A patch width that Octave cannot read as a number at all (a cell, a
%   struct) raises Octave's own error from that read instead.
%   Fewer than three inputs:
%     quorlet called with < 3 input arguments
%   A or B not an h x w x 3 array of uint8, single or double:
%     dims != 3
%     color channels != 3
%     bitmap not uint8, single, or double
%     array of <rows> x <columns> elements is too large for a raster
%   An algorithm other than "cpu", "gpucpu" or "cputiled":
%     Unknown algorithm
%   A field that is not an h x w x 2 int32 array:
%     field dims != 3 (<n> 1d array where nn field expected)
%     field dims != 3 (<rows>x<columns> 2d array where nn field expected)
%     field dims != 3 (<n> dimension array where nn field expected)
%     field is not int32
%     field needs 2 planes (x and y), has <n>
%   A patch width outside 1..32:
%     Patch size unsupported: <patch_w>
%   Sizes that do not fit together:
%     field is <rows>x<columns>, smaller than the <rows>x<columns> patch positions of A
%     B is <rows>x<columns>, smaller than the <patch_w>x<patch_w> patch
%     B is <columns> wide, more than 4095 + patch width (<n>)
%     B is <rows> high, more than 524287 + patch width (<n>)
