// What every vote family refuses before any work: a raster that does not
// hold every cell the vote may read of it. And rasters cut to exactly those
// cells still vote the image their full-size forms give.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_util.h"
#include "vote_fixture.h"

namespace {

using votefix::params_for;

struct Family {
  const char* name;
  int algorithm, cores;
};

const Family kFamilies[] = {{"serial", ALGO_CPU, 1}, {"two-term", ALGO_CPU, 2}, {"tiled", ALGO_CPUTILED, 2}};

Params family_params(const Family& f, int n) {
  Params p = params_for(n, f.cores);
  p.algorithm = f.algorithm;
  return p;
}

// The top-left w x h cells of src.
oracle::Bitmap crop(BITMAP* src, int w, int h) {
  oracle::Bitmap r(create_bitmap(w, h));
  for (int y = 0; y < h; y++) std::copy(src->line[y], src->line[y] + w, r->line[y]);
  return r;
}

std::string size_text(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

// Death tests re-run the test binary: a forked child would otherwise meet
// the OpenMP team of earlier votes, and the old votes hung there.
class ThreadsafeDeath : public ::testing::Test {
 protected:
  void SetUp() override { ::testing::GTEST_FLAG(death_test_style) = "threadsafe"; }
};

// Width 3, B and ann 8 x 8, every match (5, 5), the last patch position of
// B: a raster of 8 x 4 is short of the rows every vote reads.
class VoteCover : public ThreadsafeDeath {
 protected:
  const int n = 3;
  oracle::Bitmap b = oracle::random_image(8, 8, 1);
  oracle::Bitmap ann = oracle::filled(8, 8, XY(5, 5));
  oracle::Bitmap bnn = oracle::filled(8, 8, XY(0, 0));
  oracle::Bitmap short_raster = oracle::filled(8, 4, 0);
  oracle::Bitmap short_labels = oracle::filled(8, 4, 0);
};

TEST_F(VoteCover, EveryFamilyRefusesAShortRaster) {
  // A label raster of 8 x 4 under a label-0 box that a caller widened to all
  // of ann's patch positions: the scan reads labels in rows 4 and 5.
  Params mp = params_for(n, 1);
  oracle::Regions amask = oracle::regions(&mp, short_labels.get());
  amask->box[0] = Box{0, 0, 6, 6};
  struct Short {
    const char* raster;
    refvote::Inputs in;
    const char* line;
  };
  auto with = [&](auto set) {
    refvote::Inputs in = votefix::inputs(n, b.get(), ann.get());
    set(in);
    return in;
  };
  BITMAP* s = short_raster.get();
  const Short cases[] = {
      {"b", with([&](refvote::Inputs& in) { in.b = nullptr; }), "vote: b is NULL\n"},
      {"ann", with([&](refvote::Inputs& in) { in.ann = nullptr; }), "vote: ann is NULL\n"},
      {"ainit", with([&](refvote::Inputs& in) { in.ainit = s; }), "vote: ainit is 8x4, smaller than ann (8x8)\n"},
      {"aweight", with([&](refvote::Inputs& in) { in.aweight = s; }),
       "vote: aweight is 8x4, smaller than the 7x7 holding the patch centres of ann\n"},
      {"bmask", with([&](refvote::Inputs& in) { in.bmask = s; }),
       "vote: bmask is 8x4, smaller than the 6x6 patch positions of b\n"},
      {"bweight", with([&](refvote::Inputs& in) { in.bweight = s; }),
       "vote: bweight is 8x4, smaller than the 7x7 holding the patch centres of b\n"},
      {"amask", with([&](refvote::Inputs& in) { in.amask = amask.get(); }),
       "vote: amask is 8x4, smaller than the active box 0 0 6 6\n"},
      // With coherence_ignore_b only the completeness term reads bmask and
      // bweight, at the B positions that b and bnn both hold.
      {"bmask, completeness only", with([&](refvote::Inputs& in) {
         in.bmask = s;
         in.bnn = bnn.get();
         in.coherence_ignore_b = 1;
       }),
       "vote: bmask is 8x4, smaller than the 6x6 patch positions of b and bnn\n"},
      {"bweight, completeness only", with([&](refvote::Inputs& in) {
         in.bweight = s;
         in.bnn = bnn.get();
         in.coherence_ignore_b = 1;
       }),
       "vote: bweight is 8x4, smaller than the 7x7 holding the patch centres of b and bnn\n"},
  };
  for (const Family& f : kFamilies)
    for (const Short& c : cases) {
      Params p = family_params(f, n);
      refvote::Inputs in = c.in;
      EXPECT_FATAL(votefix::run_vote(p, in), c.line) << f.name << ", short " << c.raster;
    }
}

// The cells nobody reads need no cover: region_masks is read by no vote,
// and without bnn coherence_ignore_b leaves bmask and bweight unread, so
// rasters of 2 x 2 vote what rasters of ann's and B's size do. A bnn shorter
// than B is read only where it exists: it votes what a bnn of B's size does
// whose rows past the short one's patch positions name no patch position
// of A (completeness_w scaled so that the term's base weight is the same).
TEST_F(VoteCover, UnreadCellsNeedNoCover) {
  oracle::Bitmap tiny = oracle::filled(2, 2, 0), zeros = oracle::filled(8, 8, 0);
  Params mp = params_for(n, 1);
  oracle::Regions tiny_region = oracle::regions(&mp, tiny.get()), region = oracle::regions(&mp, zeros.get());
  oracle::Bitmap short_bnn = oracle::random_field(8, 4, ann.get(), n, 7);
  oracle::Bitmap tall_bnn = oracle::filled(8, 8, XY(7, 7));
  for (int y = 0; y <= short_bnn->h - n; y++) std::copy(short_bnn->line[y], short_bnn->line[y] + 8, tall_bnn->line[y]);
  for (const Family& f : kFamilies) {
    Params p = family_params(f, n);
    refvote::Inputs in = votefix::inputs(n, b.get(), ann.get());
    in.coherence_ignore_b = 1;
    in.bmask = in.bweight = zeros.get();
    oracle::Bitmap want = votefix::run_vote(p, in, region.get());
    in.bmask = in.bweight = tiny.get();
    EXPECT_SAME_RASTER(votefix::run_vote(p, in, tiny_region.get()).get(), want.get()) << f.name;
    in = votefix::inputs(n, b.get(), ann.get());
    in.bnn = tall_bnn.get();
    in.completeness_w = 3;  // 36 patch positions against the short bnn's 12
    want = votefix::run_vote(p, in);
    in.bnn = short_bnn.get();
    in.completeness_w = 1;
    EXPECT_SAME_RASTER(votefix::run_vote(p, in).get(), want.get()) << f.name;
  }
}

// One exact-size case over A 23 x 19 and B 21 x 17: `full` has every
// optional raster at A's or B's size; `cut` has bmask cut to the B patch
// positions read, the weight maps to those positions' centres and amask's
// labels to its box; `narrower` holds each cut raster one column short
// with the line that refuses it. With coherence_ignore_b, bnn is 18 x 15
// and only its positions are read of B's maps.
struct CutInputs {
  struct Narrower {
    BITMAP* refvote::Inputs::*slot;
    oracle::Bitmap raster;
    std::string line;
  };
  votefix::CrossInputs full;
  oracle::Bitmap cut_bmask, cut_bweight, cut_aweight, labels;
  oracle::Regions cut_amask, narrow_amask;
  refvote::Inputs cut;
  std::vector<Narrower> narrower;
  std::string narrow_amask_line;

  CutInputs(int n, int ignore_b, unsigned seed)
      : full({"every input", n, true, true, true, votefix::AMask::kPartial, true, true, ignore_b, 1, 1, false}, seed) {
    if (ignore_b) {
      full.bnn = oracle::random_field(18, 15, full.ann.get(), n, seed + 2);
      full.in.bnn = full.bnn.get();
    }
    const int bpos_w = full.bnn->w - n + 1, bpos_h = full.bnn->h - n + 1;
    const Box box = full.amask->box[0];
    const std::string of_b = ignore_b ? "b and bnn\n" : "b\n";
    cut_bmask = crop(full.bmask.get(), bpos_w, bpos_h);
    cut_bweight = crop(full.bweight.get(), bpos_w + n / 2, bpos_h + n / 2);
    cut_aweight = crop(full.aweight.get(), box.xmax + n / 2, box.ymax + n / 2);
    cut = full.in;
    cut.bmask = cut_bmask.get();
    cut.bweight = cut_bweight.get();
    cut.aweight = cut_aweight.get();
    narrow("bmask", &refvote::Inputs::bmask, cut_bmask.get(), "patch positions of " + of_b);
    narrow("bweight", &refvote::Inputs::bweight, cut_bweight.get(), "holding the patch centres of " + of_b);
    narrow("aweight", &refvote::Inputs::aweight, cut_aweight.get(), "holding the patch centres of the active box\n");
    Params p = params_for(n, 1);
    labels = crop(full.amask->bmp, box.xmax, box.ymax);
    cut_amask = with_box(&p, labels.get(), box);
    cut.amask = cut_amask.get();
    oracle::Bitmap narrow_labels = crop(labels.get(), labels->w - 1, labels->h);
    narrow_amask = with_box(&p, narrow_labels.get(), box);
    narrow_amask_line = "vote: amask is " + size_text(narrow_labels->w, labels->h) + ", smaller than the active box " +
                        std::to_string(box.xmin) + " " + std::to_string(box.ymin) + " " + std::to_string(box.xmax) +
                        " " + std::to_string(box.ymax) + "\n";
  }

  // Region masks over labels whose label-0 box is `box`.
  static oracle::Regions with_box(Params* p, BITMAP* labels, const Box& box) {
    oracle::Regions r = oracle::regions(p, labels);
    r->box[0] = box;
    return r;
  }

  void narrow(const char* name, BITMAP* refvote::Inputs::*slot, BITMAP* exact, const std::string& need) {
    narrower.push_back({slot, crop(exact, exact->w - 1, exact->h),
                        std::string("vote: ") + name + " is " + size_text(exact->w - 1, exact->h) +
                            ", smaller than the " + size_text(exact->w, exact->h) + " " + need});
  }
};

// Calls f(inputs, record, case name) for every exact-size case and family.
template <class F>
void for_each_cut_case(F&& f) {
  unsigned seed = 40;
  for (int n : {1, 3, 4, 8})
    for (int ignore_b : {0, 1}) {
      const CutInputs ci(n, ignore_b, seed += 10);
      for (const Family& fam : kFamilies)
        f(ci, family_params(fam, n),
          std::string(fam.name) + " N=" + std::to_string(n) + " coherence_ignore_b=" + std::to_string(ignore_b));
    }
}

// Rasters cut to exactly the cells the votes read vote the image of their
// full-size forms, whose other cells are random and unread.
TEST(VoteCoverExact, RastersOfTheNeededSizeVoteTheSameImage) {
  for_each_cut_case([](const CutInputs& ci, Params p, const std::string& name) {
    oracle::Bitmap want = votefix::run_vote(p, ci.full.in);
    EXPECT_SAME_RASTER(votefix::run_vote(p, ci.cut).get(), want.get()) << name;
  });
}

// The same rasters one column short are refused, each with its line.
using VoteCoverNarrower = ThreadsafeDeath;

TEST_F(VoteCoverNarrower, OneColumnFewerIsRefused) {
  for_each_cut_case([](const CutInputs& ci, Params p, const std::string& name) {
    for (const CutInputs::Narrower& c : ci.narrower) {
      refvote::Inputs in = ci.cut;
      in.*c.slot = c.raster.get();
      EXPECT_FATAL(votefix::run_vote(p, in), c.line) << name;
    }
    refvote::Inputs in = ci.cut;
    in.amask = ci.narrow_amask.get();
    EXPECT_FATAL(votefix::run_vote(p, in), ci.narrow_amask_line) << name;
  });
}

}  // namespace
