// Helpers of the tests of the k-NN vote and of the routines that work on a
// finished k-NN field: fields of random lists, a scratch working directory,
// and standard error of a call.
#ifndef QUORLET_TESTS_KNN_KNN_POST_UTIL_H
#define QUORLET_TESTS_KNN_KNN_POST_UTIL_H

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "knn_search_util.h"

namespace knntest {

// A w x h field of k entries per cell (every cell, on the grid and off it):
// random patch positions of b for width n, and random distances in
// [0, max_dist] beside them.
struct Lists {
  Field ann, annd;
  Lists(int w, int h, int k, BITMAP* b, int n, std::uint32_t seed, int max_dist = 1000)
      : ann(field(w, h, k, 0)), annd(field(w, h, k, 0)) {
    std::mt19937 rng(seed);
    const std::size_t count = static_cast<std::size_t>(w) * h * k;
    for (std::size_t i = 0; i < count; i++) {
      ann->data[i] = XY(static_cast<int>(rng() % (b->w - n + 1)), static_cast<int>(rng() % (b->h - n + 1)));
      annd->data[i] = static_cast<int>(rng() % (static_cast<unsigned>(max_dist) + 1));
    }
  }
  Field copy_ann() const { return Field(copy_vbmp(ann.get())); }
  Field copy_annd() const { return Field(copy_vbmp(annd.get())); }
};

// A fresh directory that becomes the working directory while the object
// lives; the previous one is restored afterwards.
struct ScratchDir {
  std::string path, saved;
  ScratchDir() {
    char here[PATH_MAX];
    saved = getcwd(here, sizeof here) ? here : ".";
    std::string pattern = ::testing::TempDir() + "quorlet_knn_XXXXXX";
    path = mkdtemp(&pattern[0]) ? pattern : "";
    EXPECT_FALSE(path.empty());
    EXPECT_EQ(chdir(path.c_str()), 0);
  }
  ~ScratchDir() {
    EXPECT_EQ(chdir(saved.c_str()), 0);
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  bool has(const char* name) const { return access(name, F_OK) == 0; }
};

inline std::string file_text(const char* name) {
  std::ifstream in(name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace knntest

#endif
