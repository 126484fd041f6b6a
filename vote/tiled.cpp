// The width-independent pieces of the tiled vote: its thread count and the
// completeness gather lists.
#include <omp.h>

#include <algorithm>
#include <cstdlib>

#include "core/box.h"
#include "core/checks.h"
#include "core/fatal.h"
#include "search/bands.h"
#include "vote/vote_internal.h"

namespace quorlet {
namespace detail {

int tiled_vote_threads(const Params* p) {
  if (p->cores == 0) return omp_get_max_threads();
  return p->cores < 1 ? 1 : p->cores;
}

namespace {
template <class T>
T* alloc_block(std::size_t count, const char* what) {
  T* block = static_cast<T*>(std::malloc((count ? count : 1) * sizeof(T)));
  if (!block) quorlet_fatal("Out of memory for %zu %s of a tiled vote\n", count, what);
  return block;
}
}  // namespace

namespace {
// What building the lists reads: the B patch positions [0, cols) x
// [0, rows) that may be listed.
struct GatherScan {
  const VoteJob& j;
  int n, cols, rows;
  // Only B positions whose patch lies in b are listed (the walk pastes
  // them), besides lying in bnn.
  static GatherScan of(const VoteJob& j, int n) {
    return {j, n, static_cast<int>(std::min(patch_limit(j.bnn->w, n), patch_limit(j.b->w, n))),
            static_cast<int>(std::min(patch_limit(j.bnn->h, n), patch_limit(j.b->h, n)))};
  }
  // The packed bnn match of B position (x, y) when that position is
  // listed (unmasked, its match a patch position of ann), else -1. A match
  // outside ann's patch positions would index past the heads (or name a
  // list that is never walked): it is not listed.
  int listed_match(const int* mask_row, int x, int y) const {
    if (mask_row && mask_row[x]) return -1;
    int ax, ay;
    getnn(j.bnn, x, y, ax, ay);
    return fits_patch(ax, ay, j.ann->w, j.ann->h, n) ? j.bnn->line[y][x] : -1;
  }
  const int* mask_row(int y) const { return j.bmask ? j.bmask->line[y] : nullptr; }
  int count_row(int y) const {
    const int* mask = mask_row(y);
    int count = 0;
    for (int x = 0; x < cols; x++) count += listed_match(mask, x, y) >= 0;
    return count;
  }
  // Writes row y's listed positions into the nodes from `first` on, their
  // matches into the same slots of `matches`.
  void fill_row(int y, GatherNode* first, int* matches) const {
    const int* mask = mask_row(y);
    for (int x = 0; x < cols; x++) {
      const int m = listed_match(mask, x, y);
      if (m < 0) continue;
      first->pos = XY(x, y);
      first++;
      *matches++ = m;
    }
  }
};

// Links the nodes whose match lies in ann rows [ylo, yhi), in node order,
// each at the front of its list: the lists of those rows, and only theirs.
void link_rows(GatherLists& lists, const int* matches, std::size_t nodes, int ann_w, int ylo, int yhi) {
  GatherNode** heads = lists.gather_heads;
  std::fill(heads + static_cast<std::size_t>(ylo) * ann_w, heads + static_cast<std::size_t>(yhi) * ann_w, nullptr);
  for (std::size_t k = 0; k < nodes; k++) {
    const int ay = matches[k] >> XY_SHIFT;
    if (ay < ylo || ay >= yhi) continue;
    GatherNode*& head = heads[static_cast<std::size_t>(ay) * ann_w + (matches[k] & XY_MASK)];
    lists.gather_nodes[k].next = head;
    head = lists.gather_nodes + k;
  }
}
}  // namespace

GatherLists build_gather_lists(const VoteJob& j, int n, int threads) {
  GatherLists lists;
  if (!j.bnn) return lists;
  const BITMAP* ann = j.ann;
  // One node per patch position of bnn (none when bnn is smaller than the
  // patch), one head per cell of ann.
  const unsigned bnn_cols = patch_limit(j.bnn->w, n), bnn_rows = patch_limit(j.bnn->h, n);
  const std::size_t slots = checked_count(bnn_cols, bnn_rows, 1, sizeof(GatherNode));
  lists.gather_nodes = alloc_block<GatherNode>(slots, "gather nodes");
  lists.gather_heads = alloc_block<GatherNode*>(checked_count(ann->w, ann->h, 1, sizeof(GatherNode*)), "gather heads");
  // Only positions a packed node position can name are listed.
  const GatherScan scan = GatherScan::of(j, n);
  if (scan.cols > XY_MASK + 1 || scan.rows > (1 << (31 - XY_SHIFT))) check_packable(j.b, n);
  // The team counts the listed positions of each B row, places every row's
  // nodes after those of the rows above (B's raster order), and then links
  // the lists, each thread those of its own band of ann rows: the nodes and
  // lists are the same for every team.
  std::size_t* row_first = alloc_block<std::size_t>(static_cast<std::size_t>(scan.rows) + 1, "gather row offsets");
  int* matches = alloc_block<int>(slots, "gather matches");
  row_first[0] = 0;
#pragma omp parallel num_threads(threads < 1 ? 1 : threads)
  {
#pragma omp for schedule(static)
    for (int y = 0; y < scan.rows; y++) row_first[y + 1] = static_cast<std::size_t>(scan.count_row(y));
#pragma omp single
    for (int y = 0; y < scan.rows; y++) row_first[y + 1] += row_first[y];
#pragma omp for schedule(static)
    for (int y = 0; y < scan.rows; y++) scan.fill_row(y, lists.gather_nodes + row_first[y], matches + row_first[y]);
    const RowBand own = band_rows(0, ann->h, omp_get_num_threads(), omp_get_thread_num());
    link_rows(lists, matches, row_first[scan.rows], ann->w, own.start, own.end);
  }
  std::free(matches);
  std::free(row_first);
  return lists;
}

namespace {
// Nodes gathered at each position column of each stripe: loads[t * span + x
// - box.xmin], counted by the team.
int* gathered_per_column(const VoteJob& j, int n, int stripes, int threads) {
  const Box& box = j.box;
  const int span = box.xmax - box.xmin;
  const std::size_t cells = checked_count(stripes, span, 1, sizeof(int));
  int* loads = alloc_block<int>(cells, "column loads");
  std::fill_n(loads, cells, 0);
  if (!j.bnn) return loads;
  int* row_stripe = alloc_block<int>(static_cast<std::size_t>(j.ann->h), "stripe rows");
  std::fill_n(row_stripe, j.ann->h, -1);
  for (int t = 0; t < stripes; t++) {
    const RowBand r = band_rows(box.ymin, box.ymax, stripes, t);
    std::fill(row_stripe + r.start, row_stripe + r.end, t);
  }
  const GatherScan scan = GatherScan::of(j, n);
#pragma omp parallel for num_threads(threads) schedule(static)
  for (int y = 0; y < scan.rows; y++) {
    const int* mask = scan.mask_row(y);
    for (int x = 0; x < scan.cols; x++) {
      const int m = scan.listed_match(mask, x, y);
      if (m < 0) continue;
      const int ax = m & XY_MASK, t = row_stripe[m >> XY_SHIFT];
      if (t < 0 || ax < box.xmin || ax >= box.xmax) continue;
#pragma omp atomic
      loads[static_cast<std::size_t>(t) * span + (ax - box.xmin)]++;
    }
  }
  std::free(row_stripe);
  return loads;
}

// Cuts stripe t's columns greedily wherever the work since the last cut
// reaches `target`, no block narrower than kMinWidth but the last.
void cut_one_stripe(int* at, const int* gathered, const Box& box, int reach_end, int rows, double target) {
  constexpr int kMinWidth = 8;
  int k = 0;
  at[k++] = box.xmin;
  double work = 0;
  for (int x = box.xmin; x < box.xmax && k < ColumnCuts::kBlocks; x++) {
    work += rows + gathered[x - box.xmin];
    if (work >= target && x + 1 - at[k - 1] >= kMinWidth && box.xmax - (x + 1) >= kMinWidth) {
      at[k++] = x + 1;
      work = 0;
    }
  }
  while (k <= ColumnCuts::kBlocks) at[k++] = reach_end;
}
}  // namespace

ColumnCuts cut_stripe_columns(const VoteJob& j, int n, int stripes, int threads) {
  ColumnCuts cuts;
  const std::size_t stride = ColumnCuts::kBlocks + 1;
  cuts.at = alloc_block<int>(checked_count(stripes, stride, 1, sizeof(int)), "column cuts");
  const Box& box = j.box;
  const int reach_end = box_empty(box) ? box.xmin : box.xmax + n - 1;
  const int span = box_empty(box) ? 0 : box.xmax - box.xmin;
  if (threads < 2 || span == 0) {
    for (int t = 0; t < stripes; t++) {
      cuts.at[t * stride] = box.xmin;
      std::fill_n(cuts.at + t * stride + 1, ColumnCuts::kBlocks, reach_end);
    }
    return cuts;
  }
  int* gathered = gathered_per_column(j, n, stripes, threads);
  // A few blocks a thread even out the stripes whose work concentrates.
  constexpr int kBlocksPerThread = 8;
  double total = 0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(stripes) * span; i++) total += gathered[i];
  total += static_cast<double>(box.ymax - box.ymin) * span;
  const double target = total / (static_cast<double>(threads) * kBlocksPerThread);
  for (int t = 0; t < stripes; t++) {
    const RowBand r = band_rows(box.ymin, box.ymax, stripes, t);
    cut_one_stripe(cuts.at + t * stride, gathered + static_cast<std::size_t>(t) * span, box, reach_end,
                   r.end - r.start, target);
  }
  std::free(gathered);
  return cuts;
}

void free_column_cuts(ColumnCuts& cuts) {
  std::free(cuts.at);
  cuts = ColumnCuts{};
}

void free_gather_lists(GatherLists& lists) {
  std::free(lists.gather_nodes);
  std::free(lists.gather_heads);
  lists = GatherLists{};
}

}  // namespace detail
}  // namespace quorlet
