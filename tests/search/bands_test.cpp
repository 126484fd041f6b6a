// Row bands: the cut, the band count, and the runner's promise that every
// band is swept once and committed once, all sweeps before any commit,
// whatever team the runtime grants.
#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <climits>
#include <vector>

#include "search/bands.h"

namespace {

using quorlet::detail::band_count;
using quorlet::detail::band_rows;
using quorlet::detail::RowBand;

TEST(Bands, CutsFollowOneAnotherAndCoverTheRows) {
  const struct {
    int ymin, ymax, bands;
    std::vector<RowBand> expect;
  } cases[] = {
      {0, 10, 4, {{0, 2}, {2, 5}, {5, 7}, {7, 10}}},
      {0, 3, 4, {{0, 0}, {0, 1}, {1, 2}, {2, 3}}},
      {5, 7, 4, {{5, 5}, {5, 6}, {6, 6}, {6, 7}}},
      {3, 13, 1, {{3, 13}}},
      {4, 4, 2, {{4, 4}, {4, 4}}},
      {6, 2, 2, {{6, 6}, {6, 6}}},  // an inverted range cuts empty bands
  };
  for (const auto& c : cases)
    for (int t = 0; t < c.bands; t++) {
      RowBand r = band_rows(c.ymin, c.ymax, c.bands, t);
      EXPECT_EQ(r.start, c.expect[t].start) << c.ymin << ".." << c.ymax << " band " << t;
      EXPECT_EQ(r.end, c.expect[t].end) << c.ymin << ".." << c.ymax << " band " << t;
    }
}

TEST(Bands, CutOfManyRowsInManyBandsDoesNotOverflow) {
  const int rows = INT_MAX - 1, bands = 1 << 30;
  for (int t : {0, 1, bands / 2, bands - 2, bands - 1}) {
    RowBand r = band_rows(1, INT_MAX, bands, t);
    EXPECT_EQ(r.start, 1 + static_cast<int>(static_cast<long long>(rows) * t / bands)) << t;
    EXPECT_EQ(r.end, 1 + static_cast<int>(static_cast<long long>(rows) * (t + 1) / bands)) << t;
  }
  EXPECT_EQ(band_rows(1, INT_MAX, bands, bands - 1).end, INT_MAX);
}

TEST(Bands, AtMostOneBandPerRowAndAtLeastOne) {
  EXPECT_EQ(band_count(4, 10), 4);
  EXPECT_EQ(band_count(12, 10), 10);
  EXPECT_EQ(band_count(INT_MAX, 3), 3);
  EXPECT_EQ(band_count(4, 0), 1);
  EXPECT_EQ(band_count(1, 1LL << 40), 1);
}

// Counts sweeps and commits; a commit checks that every sweep came first.
struct CountingWork {
  struct State {
    int band = -1;
  };
  int bands;
  std::vector<std::atomic<int>> swept, committed;
  std::atomic<int> sweeps{0}, early_commits{0};
  explicit CountingWork(int b) : bands(b), swept(b), committed(b) {}
  void sweep(int t, State& held) {
    held.band = t;
    swept[t]++;
    sweeps++;
  }
  void commit(int t, State& held) {
    if (sweeps.load() != bands || held.band != t) early_commits++;
    committed[t]++;
  }
};

void expect_every_band_once(int bands) {
  CountingWork work(bands);
  quorlet::detail::run_bands(bands, work);
  for (int t = 0; t < bands; t++) {
    EXPECT_EQ(work.swept[t].load(), 1) << t;
    EXPECT_EQ(work.committed[t].load(), 1) << t;
  }
  EXPECT_EQ(work.early_commits.load(), 0);
}

TEST(Bands, RunnerCoversEveryBandWithTheTeamItGets) {
  for (int bands : {1, 3, 8, 40}) {
    SCOPED_TRACE(bands);
    expect_every_band_once(bands);
    // Inside another region the team is a single thread.
#pragma omp parallel num_threads(2)
    {
#pragma omp single
      expect_every_band_once(bands);
    }
  }
}

}  // namespace
