// The vote entry point: the order of its checks, its messages and the family
// each record selects.
#include <gtest/gtest.h>

#include <string>

#include "vote_fixture.h"

namespace {

using quorlet::VoteFamily;
using votefix::count_diff;
using votefix::params_for;

// Sets the death-test style before each test body, because EXPECT_EXIT consults it when it runs.
// The child then starts the binary afresh and runs up to the statement instead of continuing from
// a fork.
class VoteDeath : public ::testing::Test {
 protected:
  void SetUp() override { ::testing::GTEST_FLAG(death_test_style) = "threadsafe"; }
};

TEST_F(VoteDeath, UnknownVotingAlgorithmComesFirst) {
  // The record is wrong twice: patch_w = 40 is also outside 1..32. Expecting only the algorithm's
  // line, anchored at both ends, pins that check ahead of the width check.
  Params p;
  p.vote_algorithm = 3;
  p.patch_w = 40;
  // No raster is looked at: null images are never read.
  EXPECT_EXIT(vote(&p, nullptr, nullptr), ::testing::ExitedWithCode(1), "^Unknown voting algorithm: 3\n$");
}

// Each family path with a width outside 1..32 stops with the same line.
TEST_F(VoteDeath, PatchSizeUnsupportedOnEveryPath) {
  BITMAP present(1, 1);  // only compared with null
  struct Path {
    const char* name;
    int algorithm, cores;
    BITMAP *bnn, *bmask;
  };
  // The optional rasters only steer the tiled record to one of its forms: none gives the plain
  // one, bmask the int masked one, bnn the double one. The other rows reach their family through
  // cores alone.
  const Path paths[] = {
      {"serial", ALGO_CPU, 1, nullptr, nullptr},          {"two-term", ALGO_CPU, 2, nullptr, nullptr},
      {"two-term cores 0", ALGO_GPUCPU, 0, nullptr, nullptr}, {"tiled plain", ALGO_CPUTILED, 2, nullptr, nullptr},
      {"tiled int masked", ALGO_CPUTILED, 2, nullptr, &present}, {"tiled double", ALGO_CPUTILED, 1, &present, nullptr},
  };
  for (const Path& path : paths)
    for (int n : {0, 33, -1}) {
      Params p = params_for(n, path.cores);
      p.algorithm = path.algorithm;
      // 0 and 33 are the nearest widths outside the range, and -1 checks that the sign is printed.
      // The anchors allow nothing else on standard error.
      std::string msg = "^Patch size unsupported: " + std::to_string(n) + "\n$";
      // b and ann are null here as well, so getting the width's line shows that the width is
      // refused before missing rasters are reported.
      EXPECT_EXIT(vote(&p, nullptr, nullptr, path.bnn, path.bmask), ::testing::ExitedWithCode(1), msg)
          << path.name << " N=" << n;
    }
}

// Which family each record and set of optional inputs selects.
TEST(VoteFamilyChoice, TableOfRecords) {
  BITMAP present(1, 1);
  Params mp;
  BITMAP labels(1, 1);
  // Not a real record: the pointer only has to be non-null, and choose_vote_family must not read
  // through it.
  RegionMasks* masks = reinterpret_cast<RegionMasks*>(&labels);  // only compared with null
  struct Case {
    const char* name;
    int algorithm, cores;
    bool bnn, bmask, bweight, amask, aweight, region_masks;
    VoteFamily expect;
  };
  // Outside the tiled algorithm only cores counts: exactly 1 is serial, anything else, 0 and -1
  // included, is two-term, whatever optional inputs are present. Under the tiled algorithm cores
  // has no say. There bnn, aweight or region_masks selects the double form, and bmask, bweight or
  // amask alone the int masked one. The last row holds one input of each kind and shows that the
  // double form wins.
  const Case cases[] = {
      {"defaults", ALGO_CPU, 2, false, false, false, false, false, false, VoteFamily::kTwoTerm},
      {"cores 1", ALGO_CPU, 1, true, true, true, true, true, true, VoteFamily::kSerial},
      {"cores 0", ALGO_CPU, 0, false, false, false, false, false, false, VoteFamily::kTwoTerm},
      {"cores -1", ALGO_CPU, -1, false, false, false, false, false, false, VoteFamily::kTwoTerm},
      {"algorithm 6, cores 1", ALGO_GPUCPU, 1, false, false, false, false, false, false, VoteFamily::kSerial},
      {"algorithm 7", ALGO_FULLRAND, 3, false, false, false, false, false, false, VoteFamily::kTwoTerm},
      {"unknown algorithm 5, cores 1", 5, 1, false, false, false, false, false, false, VoteFamily::kSerial},
      {"tiled, nothing", ALGO_CPUTILED, 2, false, false, false, false, false, false, VoteFamily::kTiledPlain},
      {"tiled, cores 1", ALGO_CPUTILED, 1, false, false, false, false, false, false, VoteFamily::kTiledPlain},
      {"tiled, bmask", ALGO_CPUTILED, 2, false, true, false, false, false, false, VoteFamily::kTiledIntMasked},
      {"tiled, bweight", ALGO_CPUTILED, 2, false, false, true, false, false, false, VoteFamily::kTiledIntMasked},
      {"tiled, amask", ALGO_CPUTILED, 2, false, false, false, true, false, false, VoteFamily::kTiledIntMasked},
      {"tiled, bnn", ALGO_CPUTILED, 2, true, false, false, false, false, false, VoteFamily::kTiledDouble},
      {"tiled, aweight", ALGO_CPUTILED, 2, false, false, false, false, true, false, VoteFamily::kTiledDouble},
      {"tiled, region_masks", ALGO_CPUTILED, 2, false, false, false, false, false, true, VoteFamily::kTiledDouble},
      {"tiled, bmask and aweight", ALGO_CPUTILED, 2, false, true, false, false, true, false,
       VoteFamily::kTiledDouble},
  };
  for (const Case& c : cases) {
    mp.algorithm = c.algorithm;
    mp.cores = c.cores;
    auto pick = [&](bool on) { return on ? &present : nullptr; };
    VoteFamily f = quorlet::choose_vote_family(&mp, pick(c.bnn), pick(c.bmask), pick(c.bweight),
                                               c.amask ? masks : nullptr, pick(c.aweight),
                                               c.region_masks ? masks : nullptr);
    // Compared as ints so that a failure prints plain numbers.
    EXPECT_EQ(static_cast<int>(f), static_cast<int>(c.expect)) << c.name;
  }
}

// Through vote() itself: cores 1 runs the serial vote (keeps completeness
// votes outside the box's footprint, records no thread count); 0, -1, 2 and
// 5 run the two-term vote (drops them, records cores). Algorithms other than
// 8 take no part, and region_masks and spare_bitmap change nothing.
TEST(VoteFamilyChoice, RecordsSelectTheVote) {
  const int n = 3, aw = 23, ah = 19;
  auto b = oracle::random_image(21, 17, 9);
  // Only its width and height matter: random_field reads nothing else of the raster it draws
  // positions for.
  auto a_shape = oracle::filled(aw, ah, 0);
  auto ann = oracle::random_field(aw, ah, b.get(), n, 10);
  // The reverse field: one cell per cell of b, each naming a patch position in A, so x lies in
  // 0..20 and y in 0..16.
  auto bnn = oracle::random_field(b->w, b->h, a_shape.get(), n, 11);
  auto amask = votefix::label_mask(aw, ah, n, 4, 3, 15, 12, 0, 12);
  refvote::Inputs in;
  in.n = n;
  in.b = b.get();
  in.ann = ann.get();
  in.bnn = bnn.get();
  in.amask = amask.get();
  auto serial_ref = refvote::reference_vote(in, refvote::Order::kSerial);
  auto two_term_ref = refvote::reference_vote(in, refvote::Order::kTwoTerm);
  // The two references must differ on these inputs, or the comparisons below could not tell which
  // family ran.
  ASSERT_GT(count_diff(serial_ref.get(), two_term_ref.get()), 0);
  auto region_labels = oracle::filled(aw, ah, 0);
  Params mp = params_for(n, 2);
  // release() hands the cloned labels to the record, which no owning handle covers here, so the
  // test frees them through region.bmp at its end.
  RegionMasks region(&mp, oracle::clone(region_labels.get()).release());
  auto spare = oracle::filled(2, 2, 0);

  struct Case {
    int algorithm, cores;
    bool serial;
  };
  const Case cases[] = {{ALGO_CPU, 1, true},   {ALGO_GPUCPU, 1, true}, {ALGO_FULLRAND, 1, true}, {5, 1, true},
                        {ALGO_CPU, 0, false},  {ALGO_CPU, -1, false},  {ALGO_CPU, 2, false},     {6, 5, false}};
  for (const Case& c : cases) {
    Params p = params_for(n, c.cores);
    p.algorithm = c.algorithm;
    // Plants 1234 as the recorded thread count. The serial vote records none, so 1234 must still
    // be there afterwards, while the two-term vote replaces it. This has to be redone before each
    // vote, since an earlier two-term case leaves its own count behind.
    Params marker = params_for(n, 1234);
    init_openmp(&marker);
    // The references were made without region or spare, so equal images also show that neither
    // changes the result.
    auto out = votefix::run_vote(p, in, &region, spare.get());
    BITMAP* expect = c.serial ? serial_ref.get() : two_term_ref.get();
    EXPECT_EQ(count_diff(out.get(), expect), 0) << "algorithm=" << c.algorithm << " cores=" << c.cores;
    // The two-term vote is expected to record cores as given, so the cases with 0 and -1 expect
    // exactly 0 and -1.
    EXPECT_EQ(get_last_cores(), c.serial ? 1234 : c.cores) << "algorithm=" << c.algorithm << " cores=" << c.cores;
  }
  destroy_bitmap(region.bmp);
}

}  // namespace
