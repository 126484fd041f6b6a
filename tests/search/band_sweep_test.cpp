// The banded sweep frame with a toy step whose every cell counts the cells
// above it in its band: the held-back rows, the scan directions, skipped
// positions and a short team.
#include "search/band_sweep.h"

#include <omp.h>

#include <vector>

#include "search_util.h"

namespace {

using quorlet::detail::sweep_bands;

// Each visited cell becomes its predecessor in the column (in scan order)
// plus one, or 1 where the predecessor lies outside the raster. Odd columns
// write nothing.
struct CountingStep {
  struct Cells {
    int value;
  };
  BITMAP* field;
  bool visit(int x, int y, int, int sy, Cells& out) const {
    if (x % 2) return false;
    const int from = y - sy;
    out.value = from >= 0 && from < field->h ? field->line[from][x] + 1 : 1;
    return true;
  }
  void store(int x, int y, const Cells& c) const { field->line[y][x] = c.value; }
};

std::vector<int> column(BITMAP* f, int x) {
  std::vector<int> v;
  for (int y = 0; y < f->h; y++) v.push_back(f->line[y][x]);
  return v;
}

TEST(BandSweep, HeldRowsAreWrittenAfterEveryBand) {
  const struct {
    int bands;
    bool backwards;
    std::vector<int> column0;
  } cases[] = {
      {1, false, {1, 2, 3, 4, 5, 6}}, {2, false, {1, 2, 3, 1, 2, 3}}, {3, false, {1, 2, 1, 2, 1, 2}},
      {2, true, {3, 2, 1, 3, 2, 1}},  {4, false, {1, 1, 2, 1, 1, 2}}, {6, true, {1, 1, 1, 1, 1, 1}},
  };
  for (const auto& c : cases) {
    oracle::Bitmap f = oracle::filled(4, 6, 0);
    CountingStep step{f.get()};
    sweep_bands(step, Box{0, 0, 4, 6}, c.bands, c.backwards);
    EXPECT_EQ(column(f.get(), 0), c.column0) << c.bands << (c.backwards ? " backwards" : "");
    EXPECT_EQ(column(f.get(), 2), c.column0) << c.bands << (c.backwards ? " backwards" : "");
    EXPECT_EQ(column(f.get(), 1), std::vector<int>(6, 0)) << c.bands;
  }
}

TEST(BandSweep, ShortTeamStridesTheBands) {
  oracle::Bitmap full = oracle::filled(6, 9, 0), shorter = oracle::filled(6, 9, 0);
  sweep_bands(CountingStep{full.get()}, Box{0, 1, 6, 9}, 4, false);
  const int saved = omp_get_max_active_levels();
  omp_set_max_active_levels(1);
#pragma omp parallel num_threads(2)
  {
#pragma omp single
    sweep_bands(CountingStep{shorter.get()}, Box{0, 1, 6, 9}, 4, false);
  }
  omp_set_max_active_levels(saved);
  EXPECT_TRUE(searchtest::same_cells(full.get(), shorter.get()));
  EXPECT_EQ(column(full.get(), 0), (std::vector<int>{0, 1, 2, 1, 2, 1, 2, 1, 2}));
}

}  // namespace
