// Helpers shared by the similarity tests: owned similarity fields and the
// cells they hold.
#ifndef QUORLET_TESTS_MODES_SIM_UTIL_H
#define QUORLET_TESTS_MODES_SIM_UTIL_H

#include <gtest/gtest.h>

#include <random>

#include "reference_sim.h"
#include "test_util.h"

namespace simtest {

constexpr int kUnitScale = 2048;

inline Params params_for(int n, int iterations = 1) {
  Params p;
  p.patch_w = n;
  p.iterations = iterations;
  return p;
}

// ann, ann_sim and annd of one similarity field, owned.
struct Field {
  oracle::Bitmap ann, sim, annd;
};

// sim_init_nn and sim_init_dist from the given generator states.
inline Field random_field(Params* p, BITMAP* a, BITMAP* b, unsigned seed) {
  srand2(seed);
  locked_srand(seed);
  BITMAP* sim = nullptr;
  Field f;
  f.ann.reset(sim_init_nn(p, a, b, sim));
  f.sim.reset(sim);
  f.annd.reset(sim_init_dist(p, a, b, f.ann.get(), f.sim.get()));
  return f;
}

// Every cell XY(scale, angle).
inline oracle::Bitmap uniform_sim(int w, int h, int scale, int angle) { return oracle::filled(w, h, XY(scale, angle)); }

// Identity field: each position matched to itself.
inline oracle::Bitmap identity_ann(int w, int h) {
  oracle::Bitmap f(create_bitmap(w, h));
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) f->line[y][x] = XY(x, y);
  return f;
}

inline Field clone(const Field& f) {
  return {oracle::clone(f.ann.get()), oracle::clone(f.sim.get()), oracle::clone(f.annd.get())};
}

// Cell-by-cell equality of two fields, naming the first difference.
inline ::testing::AssertionResult same_field(const Field& x, const Field& y) {
  const struct {
    const char* name;
    BITMAP *got, *want;
  } parts[] = {
      {"ann", x.ann.get(), y.ann.get()}, {"ann_sim", x.sim.get(), y.sim.get()}, {"annd", x.annd.get(), y.annd.get()}};
  for (const auto& part : parts) {
    std::string d = oracle::first_difference(part.got, part.want);
    if (!d.empty()) return ::testing::AssertionFailure() << part.name << ": " << d;
  }
  return ::testing::AssertionSuccess();
}

// sim_nn with every unread argument at its default.
inline void run_sim_nn(Params* p, BITMAP* a, BITMAP* b, Field& f, int iter_offset = 0, int cores = -1,
                       RegionMasks* amask = nullptr) {
  sim_nn(p, a, b, f.ann.get(), f.sim.get(), f.annd.get(), amask, nullptr, 0, 0, nullptr, iter_offset, 0, 0, nullptr,
         cores);
}

}  // namespace simtest

#endif
