// The width-independent pieces of the votes.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/box.h"
#include "core/checks.h"
#include "vote/vote_internal.h"

namespace quorlet {
namespace detail {

namespace {
// Patch positions of a whole field grid; 64-bit so a large field cannot
// wrap the count (for every field that fits in int the value is the same).
double patch_positions(const BITMAP* field, int n) {
  return static_cast<double>(static_cast<long long>(field->w - n + 1) * static_cast<long long>(field->h - n + 1));
}

// The cells of a B-side map that the votes read, when they read any: the
// corners (bmask) or centres (bweight) of the B patch positions of bpos.
struct BReads {
  Box bpos;
  const char* of;
};

// Coherence matches may name any patch position of b, and are tested
// against bmask and bweight unless coherence_ignore_b; the completeness
// term visits the B positions that both b and bnn hold. Empty: no read.
BReads b_reads(int n, const BITMAP* b, const BITMAP* bnn, const Box& box, int coherence_ignore_b) {
  if (!coherence_ignore_b && !box_empty(box)) return {patch_box(b->w, b->h, n), "b"};
  if (bnn) return {patch_box(std::min(b->w, bnn->w), std::min(b->h, bnn->h), n), "b and bnn"};
  return {Box{0, 0, 0, 0}, "b"};
}

constexpr const char* kCentres = "holding the patch centres";
}  // namespace

void check_vote_rasters(Params* p, BITMAP* b, BITMAP* ann, BITMAP* bnn, BITMAP* bmask, BITMAP* bweight,
                        RegionMasks* amask, BITMAP* aweight, BITMAP* ainit, int coherence_ignore_b) {
  const int n = p->patch_w;
  require_raster("vote", "b", b);
  require_raster("vote", "ann", ann);
  // The positions the coherence term visits; a bad amask box ends here.
  const Box box = active_box(p, ann, amask);
  const BReads reads = b_reads(n, b, bnn, box, coherence_ignore_b);
  if (!box_empty(reads.bpos)) {
    if (bmask) require_patch_cells("vote", "bmask", bmask, reads.bpos, 0, "patch positions", reads.of);
    if (bweight) require_patch_cells("vote", "bweight", bweight, reads.bpos, n / 2, kCentres, reads.of);
  }
  if (!box_empty(box)) {
    require_amask_cover("vote", amask, box);
    if (aweight)
      require_patch_cells("vote", "aweight", aweight, box, n / 2, kCentres, amask ? "the active box" : "ann");
  }
  if (ainit) require_size("vote", "ainit", ainit, "ann", ann);
}

VoteJob make_vote_job(Params* p, BITMAP* b, BITMAP* ann, BITMAP* bnn, BITMAP* bmask, BITMAP* bweight,
                      double coherence_w, double completeness_w, RegionMasks* amask, BITMAP* aweight,
                      int coherence_ignore_b) {
  VoteJob j{b, ann, bnn, bmask, bweight, amask, aweight, coherence_ignore_b, 1.0, 1.0, Box{0, 0, 0, 0}};
  if (bnn) {
    // The coherence count is that of all of ann, even when amask narrows the scan.
    j.coherence_vote_weight = coherence_w / patch_positions(ann, p->patch_w);
    j.completeness_vote_weight = completeness_w / patch_positions(bnn, p->patch_w);
  }
  j.box = active_box(p, ann, amask);
  return j;
}

template <class T>
T* alloc_accumulator(const BITMAP* ann) {
  const std::size_t count = checked_count(ann->w, ann->h, 4, sizeof(T));
  T* acc = static_cast<T*>(std::malloc((count ? count : 1) * sizeof(T)));
  if (!acc) quorlet_fatal("Out of memory for a vote accumulator of %zu values\n", count);
  // Zeroed by the whole team: the first touch of a large block is mostly
  // page faults, which a single voting thread would otherwise take one by one.
  constexpr std::size_t kChunk = std::size_t{1} << 16;
  const std::ptrdiff_t chunks = static_cast<std::ptrdiff_t>((count + kChunk - 1) / kChunk);
#pragma omp parallel for schedule(static)
  for (std::ptrdiff_t c = 0; c < chunks; c++) {
    const std::size_t lo = static_cast<std::size_t>(c) * kChunk;
    const std::size_t n = count - lo < kChunk ? count - lo : kChunk;
    std::memset(acc + lo, 0, n * sizeof(T));
  }
  return acc;
}

template double* alloc_accumulator<double>(const BITMAP*);
template int* alloc_accumulator<int>(const BITMAP*);

void free_accumulator(void* acc) { std::free(acc); }

void merge_footprint(double* acc1, const double* acc2, const BITMAP* ann, Box box, int n) {
  if (box_empty(box)) return;
  // The clip only matters for a field smaller than the patch, where the
  // unit box's footprint would reach past ann.
  const int y_end = box.ymax + n - 1 < ann->h ? box.ymax + n - 1 : ann->h;
  const int x_end = box.xmax + n - 1 < ann->w ? box.xmax + n - 1 : ann->w;
  const std::size_t lo = 4 * static_cast<std::size_t>(box.xmin);
  const std::size_t hi = x_end > box.xmin ? 4 * static_cast<std::size_t>(x_end) : lo;
  const std::size_t stride = 4 * static_cast<std::size_t>(ann->w);
#pragma omp parallel for schedule(static, 16)
  for (int y = box.ymin; y < y_end; y++) {
    double* __restrict dst = acc1 + y * stride;
    const double* __restrict src = acc2 + y * stride;
    for (std::size_t i = lo; i < hi; i++) dst[i] = src[i] + dst[i];
  }
}

template <class T>
BITMAP* normalise_vote(T* acc, const BITMAP* ann, BITMAP* ainit) {
  return ainit ? norm_image_init(acc, ann->w, ann->h, ainit) : norm_image(acc, ann->w, ann->h);
}

template BITMAP* normalise_vote<double>(double*, const BITMAP*, BITMAP*);
template BITMAP* normalise_vote<int>(int*, const BITMAP*, BITMAP*);

}  // namespace detail
}  // namespace quorlet
