// The band cut and the band runner every banded sweep is built on.
#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "search/bands.h"

namespace {

using quorlet::detail::band_count;
using quorlet::detail::band_rows;
using quorlet::detail::RowBand;
using quorlet::detail::run_bands;

std::vector<std::pair<int, int>> cut(int ymin, int ymax, int bands) {
  std::vector<std::pair<int, int>> r;
  for (int t = 0; t < bands; t++) {
    RowBand b = band_rows(ymin, ymax, bands, t);
    r.push_back({b.start, b.end});
  }
  return r;
}

TEST(BandRows, CutsRowsInOrder) {
  using V = std::vector<std::pair<int, int>>;
  EXPECT_EQ(cut(0, 10, 4), (V{{0, 2}, {2, 5}, {5, 7}, {7, 10}}));
  EXPECT_EQ(cut(0, 3, 4), (V{{0, 0}, {0, 1}, {1, 2}, {2, 3}}));
  EXPECT_EQ(cut(5, 6, 1), (V{{5, 6}}));
  EXPECT_EQ(cut(4, 2, 2), (V{{4, 4}, {4, 4}}));  // an inverted range gives empty bands
  // H * (t + 1) would overflow 32 bits here.
  const RowBand last = band_rows(0, 500000, 8192, 8191);
  EXPECT_EQ(last.start, static_cast<int>(500000LL * 8191 / 8192));
  EXPECT_EQ(last.end, 500000);
}

TEST(BandCount, AtMostOneBandPerRowAndAtLeastOne) {
  EXPECT_EQ(band_count(4, 10), 4);
  EXPECT_EQ(band_count(8, 3), 3);
  EXPECT_EQ(band_count(1 << 30, 10), 10);
  EXPECT_EQ(band_count(4, 0), 1);
  EXPECT_EQ(band_count(1, 1000), 1);
}

// Records which bands were swept and committed, and checks that no commit
// starts before every sweep has finished.
struct Recorder {
  struct State {
    int band = -1;
  };
  explicit Recorder(int bands) : swept(bands), committed(bands) {}
  std::vector<std::atomic<int>> swept, committed;
  std::atomic<int> sweeps_done{0};
  std::atomic<bool> early_commit{false};
  int bands() const { return static_cast<int>(swept.size()); }
  void sweep(int t, State& s) {
    s.band = t;
    swept[t]++;
    sweeps_done++;
  }
  void commit(int t, State& s) {
    if (sweeps_done.load() != bands() || s.band != t) early_commit = true;
    committed[t]++;
  }
};

void expect_every_band_once(const Recorder& r) {
  for (int t = 0; t < r.bands(); t++) {
    EXPECT_EQ(r.swept[t].load(), 1) << "band " << t;
    EXPECT_EQ(r.committed[t].load(), 1) << "band " << t;
  }
  EXPECT_FALSE(r.early_commit.load());
}

TEST(RunBands, EveryBandOnceWhateverTheTeam) {
  for (int bands : {1, 2, 3, 8, 17}) {
    Recorder r(bands);
    run_bands(bands, r);
    expect_every_band_once(r);
  }
}

TEST(RunBands, ATeamOfOneInsideAnActiveRegionSweepsEveryBand) {
  const int saved = omp_get_max_active_levels();
  omp_set_max_active_levels(1);
  Recorder r(6);
#pragma omp parallel num_threads(2)
  {
#pragma omp single
    run_bands(6, r);
  }
  omp_set_max_active_levels(saved);
  expect_every_band_once(r);
}

}  // namespace
