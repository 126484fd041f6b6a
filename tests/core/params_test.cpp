/*
 * Pins the layout and defaults of Params, the fields that make is_window true, and the core count
 * that the init calls record. A table built by a macro pairs each field's offset with its default
 * and a typed reader, and one loop walks it in declaration order. The core count outlives a single
 * call, so the order of calls in the last test matters.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <type_traits>

#include "oracle.h"

namespace {

// One row per field of the record, in declaration order, with its default.
struct FieldDefault {
  const char* name;
  std::size_t offset;
  double value;
  // Reads the field at the given offset in its real type and widens it to double, so int, float
  // and double fields share one table.
  double (*read)(const Params&, std::size_t);
};

template <class T>
double read_as(const Params& p, std::size_t offset) {
  // T must be the field's declared type, since the bytes at the offset are read as a T. A double
  // holds every 32-bit int exactly, so 2147483647 compares without rounding.
  return static_cast<double>(*reinterpret_cast<const T*>(reinterpret_cast<const char*>(&p) + offset));
}

#define QF(field, type, value) \
  FieldDefault { #field, offsetof(Params, field), value, &read_as < type> }

// The row order is part of the test. A new field needs a row at its place here, and the index 36
// of the last row, used in the size check, must move with it.
const FieldDefault kDefaults[] = {
    QF(algorithm, int, 0),
    QF(patch_w, int, 7),
    QF(vec_len, int, 0),
    QF(iterations, int, 5),
    QF(search_radius_max, int, 2147483647),
    QF(search_radius_min, int, 1),
    QF(search_radius_ratio, double, 0.5),
    QF(search_samples, double, 1.0),
    QF(propagate, int, 1),
    QF(jump_start, int, 8),
    QF(reserved_1, int, -1),
    QF(reserved_2, int, -1),
    QF(reserved_3, int, -1),
    QF(reserved_4, int, -1),
    QF(reserved_5, int, 0),
    QF(vote_algorithm, int, 0),
    QF(reserved_6, int, 0),
    QF(reserved_7, int, 0),
    QF(cores, int, 2),
    QF(window_width, int, 2147483647),
    QF(window_height, int, 2147483647),
    QF(channel_weight_r, int, 1),
    QF(channel_weight_g, int, 1),
    QF(channel_weight_b, int, 1),
    QF(reserved_8, int, 25),
    QF(reserved_9, double, -1.0),
    QF(reserved_10, float, 2.0),
    QF(reserved_11, int, 2),
    QF(reserved_12, int, 2),
    QF(reserved_13, int, 8),
    QF(knn, int, 0),
    QF(knn_algo, int, 0),
    QF(restarts, int, 1),
    QF(enrich_rounds, int, 0),
    QF(enrich_passes, int, 1),
    QF(inverse_enrich, int, 1),
    QF(forward_enrich, int, 1),
};
#undef QF

TEST(Params, DefaultsInDeclarationOrder) {
  // Standard layout is also what makes offsetof well defined for the table.
  static_assert(std::is_standard_layout<Params>::value, "Params must stay a plain record");
  static_assert(std::is_trivially_copyable<Params>::value, "Params is copied by value");
  Params p;
  std::size_t prev = 0;
  for (std::size_t i = 0; i < sizeof(kDefaults) / sizeof(kDefaults[0]); i++) {
    const FieldDefault& f = kDefaults[i];
    EXPECT_EQ(f.read(p, f.offset), f.value) << f.name;
    // The first row has no predecessor to compare with.
    if (i > 0) {
      EXPECT_GT(f.offset, prev) << f.name << " is out of declaration order";
    }
    prev = f.offset;
  }
  // The record holds exactly these fields: the last one ends the record (up to padding).
  EXPECT_LE(sizeof(Params) - kDefaults[36].offset, alignof(Params));
  EXPECT_EQ(ALGO_CPU, 0);
  EXPECT_EQ(ALGO_GPUCPU, 6);
  EXPECT_EQ(ALGO_FULLRAND, 7);
  EXPECT_EQ(ALGO_CPUTILED, 8);
  EXPECT_EQ(NO_WINDOW, 2147483647);
  EXPECT_EQ(KNN_ALGO_PA, 2);
  EXPECT_EQ(KNN_ALGO_FIRST_ONLY, 3);
  EXPECT_EQ(KNN_ALGO_CHANGEK, 6);
}

TEST(Params, IsWindowCases) {
  struct Case {
    const char* what;
    // The lambdas capture nothing, so they convert to plain function pointers.
    void (*set)(Params&);
    int expected;
  };
  // A window size other than NO_WINDOW or a channel weight other than 1 is enough. 2147483646, one
  // below NO_WINDOW, already counts as a window, and so does 0.
  const Case cases[] = {
      {"defaults", [](Params&) {}, 0},
      {"window_width 100", [](Params& p) { p.window_width = 100; }, 1},
      {"window_width 0", [](Params& p) { p.window_width = 0; }, 1},
      {"window_width 2147483646", [](Params& p) { p.window_width = 2147483646; }, 1},
      {"window_height 5", [](Params& p) { p.window_height = 5; }, 1},
      {"channel_weight_r 0", [](Params& p) { p.channel_weight_r = 0; }, 1},
      {"channel_weight_g 2", [](Params& p) { p.channel_weight_g = 2; }, 1},
      {"channel_weight_b -1", [](Params& p) { p.channel_weight_b = -1; }, 1},
      {"unrelated fields only",
       [](Params& p) {
         p.patch_w = 3;
         p.algorithm = ALGO_CPUTILED;
         p.cores = 8;
         p.search_radius_max = 0;
       },
       0},
  };
  for (const Case& c : cases) {
    Params p;
    c.set(p);
    EXPECT_EQ(is_window(&p), c.expected) << c.what;
  }
}

TEST(Params, CopyByValueLeavesOriginal) {
  Params p;
  Params q = p;
  q.iterations = 11;
  q.knn = 4;
  q.search_radius_max = 3;
  EXPECT_EQ(q.iterations, 11);
  EXPECT_EQ(p.iterations, 5);
  EXPECT_EQ(p.knn, 0);
  EXPECT_EQ(p.search_radius_max, 2147483647);
}

TEST(Params, InitOpenmpRecordsCores) {
  Params p;
  init_openmp(&p);
  EXPECT_EQ(get_last_cores(), 2);
  // Repeating the call with the same record leaves the count unchanged.
  init_openmp(&p);
  EXPECT_EQ(get_last_cores(), 2);
  p.cores = 5;
  // init_params records the core count too, so either call replaces the last value.
  init_params(&p);
  EXPECT_EQ(get_last_cores(), 5);
  // Going back to 2 shows that the latest call wins, not the largest count.
  p.cores = 2;
  init_openmp(&p);
  EXPECT_EQ(get_last_cores(), 2);
}

}  // namespace
