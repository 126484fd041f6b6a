// The column blocks of the tiled vote's stripes: however a stripe's columns
// are cut (blocks narrower than the patch included), every accumulator
// value is the bits a single block a stripe leaves, double and int.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vote/tiled-inl.h"
#include "vote_fixture.h"

namespace {

using quorlet::detail::ColumnCuts;
using quorlet::detail::RowBand;

constexpr int kN = 5;

// Cuts of every stripe with block widths cycling through `widths` (empty:
// one block a stripe), the last block taking what remains.
std::vector<int> cycled_cuts(int stripes, RowBand reach, const std::vector<int>& widths) {
  std::vector<int> at;
  for (int t = 0; t < stripes; t++) {
    int x = reach.start;
    at.push_back(x);
    for (int k = 1; k < ColumnCuts::kBlocks; k++) {
      x = widths.empty() ? reach.end : x + widths[(k + t) % widths.size()];
      at.push_back(x < reach.end ? x : reach.end);
    }
    at.push_back(reach.end);
  }
  return at;
}

struct Scene {
  oracle::Bitmap b, ann, bnn, bweight, aweight;
  quorlet::detail::VoteJob job{};
  quorlet::detail::GatherLists lists;
  // bnn over A patch positions [0, hot) x [0, hot): small hot gives long lists.
  Scene(int hot, unsigned seed) {
    Params p = votefix::params_for(kN, 2);
    b = oracle::random_image(70, 46, seed);
    oracle::Bitmap a = oracle::filled(90, 40, 0), hot_a = oracle::filled(hot + kN - 1, hot + kN - 1, 0);
    ann = oracle::random_field(a->w, a->h, b.get(), kN, seed + 1);
    bnn = oracle::random_field(b->w, b->h, hot_a.get(), kN, seed + 2);
    bweight = votefix::weight_map(b->w, b->h, seed + 3);
    aweight = votefix::weight_map(a->w, a->h, seed + 4);
    job = quorlet::detail::make_vote_job(&p, b.get(), ann.get(), bnn.get(), nullptr, bweight.get(), 0.7, 1.3,
                                         nullptr, aweight.get(), 0);
    lists = quorlet::detail::build_gather_lists(job, kN, 3);
  }
  ~Scene() { quorlet::detail::free_gather_lists(lists); }

  // The accumulator of `stripes` stripes cut by `at` (ColumnCuts layout).
  template <class T>
  std::vector<T> accumulate(int stripes, std::vector<int> at, bool plain = false) const {
    std::vector<T> acc(4 * static_cast<std::size_t>(ann->w) * ann->h, T(0));
    quorlet::detail::StripeBuffers<T> buffers(job.box, stripes, kN, ann->w, ann->h);
    const ColumnCuts cuts{at.data()};
    const std::size_t stride = 4 * static_cast<std::size_t>(ann->w);
    quorlet::detail::run_stripes(buffers, acc.data(), cuts, [&](RowBand s, RowBand cols, T* held) {
      const quorlet::detail::StripeRows<T> rows{acc.data(), held, s.end, stride};
      if constexpr (sizeof(T) == sizeof(int)) {
        if (plain) return quorlet::detail::plain_stripe<kN>(job, rows, s, cols);
      }
      quorlet::detail::weighted_stripe<kN, T>(job, lists.gather_heads, rows, s, cols);
    });
    return acc;
  }
};

template <class T>
bool same_bits(const std::vector<T>& x, const std::vector<T>& y) {
  return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(T)) == 0;
}

TEST(StripeColumns, AnyCutLeavesTheSameBits) {
  struct Case {
    const char* name;
    int hot;
  };
  const Case scenes[] = {{"spread", 86}, {"concentrated", 6}};
  const std::vector<std::vector<int>> patterns = {{1}, {2, 3, 1}, {4, 7, 5}, {16, 9, 30}};
  for (const Case& c : scenes) {
    const Scene s(c.hot, 11);
    const RowBand reach{s.job.box.xmin, s.job.box.xmax + kN - 1};
    for (int stripes : {1, 3, 7}) {
      const std::vector<int> one = cycled_cuts(stripes, reach, {});
      const auto base = s.accumulate<double>(stripes, one);
      const auto base_int = s.accumulate<int>(stripes, one);
      const auto base_plain = s.accumulate<int>(stripes, one, true);
      std::vector<std::vector<int>> cuts;
      for (const auto& widths : patterns) cuts.push_back(cycled_cuts(stripes, reach, widths));
      quorlet::detail::ColumnCuts balanced = quorlet::detail::cut_stripe_columns(s.job, kN, stripes, 4);
      cuts.emplace_back(balanced.at, balanced.at + stripes * (ColumnCuts::kBlocks + 1));
      quorlet::detail::free_column_cuts(balanced);
      for (std::size_t k = 0; k < cuts.size(); k++) {
        const std::string what = std::string(c.name) + ", stripes " + std::to_string(stripes) + ", cut " +
                                 (k < patterns.size() ? std::to_string(k) : "balanced");
        EXPECT_TRUE(same_bits(s.accumulate<double>(stripes, cuts[k]), base)) << what << ", double";
        EXPECT_TRUE(same_bits(s.accumulate<int>(stripes, cuts[k]), base_int)) << what << ", int";
        EXPECT_TRUE(same_bits(s.accumulate<int>(stripes, cuts[k], true), base_plain)) << what << ", plain";
      }
    }
  }
}

// The balanced cut of a stripe runs from the box's first column to the
// last its patches reach, never backwards.
TEST(StripeColumns, BalancedCutsCoverTheReach) {
  const Scene s(6, 5);
  const int stripes = 3;
  quorlet::detail::ColumnCuts cuts = quorlet::detail::cut_stripe_columns(s.job, kN, stripes, 4);
  const int reach_end = s.job.box.xmax + kN - 1;
  for (int t = 0; t < stripes; t++) {
    EXPECT_EQ(cuts.block(t, 0).start, s.job.box.xmin) << "stripe " << t;
    EXPECT_EQ(cuts.block(t, ColumnCuts::kBlocks - 1).end, reach_end) << "stripe " << t;
    for (int k = 0; k < ColumnCuts::kBlocks; k++)
      EXPECT_LE(cuts.block(t, k).start, cuts.block(t, k).end) << "stripe " << t << " block " << k;
  }
  quorlet::detail::free_column_cuts(cuts);
}

}  // namespace
