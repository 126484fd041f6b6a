// Side-by-side comparison with a kd-tree approximate nearest-neighbour
// library (FLANN's randomized kd-trees, 4 trees, checks 8 to 512) over the
// same patch vectors: every 7 x 7 patch of B as a 147-byte vector in the
// index, every patch of A as a query. On the sample pair (A = chelsea.png,
// B = coffee.png) and on the central 200 x 150 crop of each, for 1 and 8
// threads: the time and the mean patch distance as a ratio to the exact
// field's for every setting, and the time each method takes to reach a
// ratio of 1.05 and 1.03.
//
// The exact field comes from a brute-force scan of every B patch for every
// A patch (in parallel, each scan bounded by the best distance so far and
// started from a search result, which changes its speed and not its
// answer); on the full pair it is computed once and kept in the build tree.
//
// quorlet runs its best search for the thread count: the serial search at 1
// thread, the tiled search (algorithm 8, cores = threads) otherwise, from a
// random field (init_nn + init_dist, timed), one iteration at a time until
// the ratio reaches 1.03. FLANN's time to a ratio is the vector extraction,
// the index build (one thread, as FLANN builds) and the query of the first
// setting that reaches it.
//
// Usage: quorlet_bench_flann [repetitions]   (best of that many runs of each
// timed step; default 3)
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <flann/flann.hpp>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

constexpr int kPatch = 7;
constexpr int kDims = kPatch * kPatch * 3;
constexpr int kTrees = 4;
const int kChecks[] = {8, 16, 32, 64, 128, 256, 512};
const double kTargets[] = {1.05, 1.03};
constexpr int kMaxIterations = 100;
constexpr unsigned kSearchSeed = 29;

using Clock = std::chrono::steady_clock;
using bench::seconds_since;

struct Pair {
  std::string name;
  BITMAP* a;
  BITMAP* b;
  bool cached;  // the exact field is kept in the build tree
};

int positions_w(BITMAP* img) { return img->w - kPatch + 1; }
int positions_h(BITMAP* img) { return img->h - kPatch + 1; }
std::size_t positions(BITMAP* img) { return static_cast<std::size_t>(positions_w(img)) * positions_h(img); }

// Mean of a distance raster over A's patch positions.
double mean_over_positions(BITMAP* a, BITMAP* annd) {
  double sum = 0;
  for (int y = 0; y < positions_h(a); y++)
    for (int x = 0; x < positions_w(a); x++) sum += annd->line[y][x];
  return sum / static_cast<double>(positions(a));
}

BITMAP* crop(bench::Rasters& into, BITMAP* src, int w, int h) {
  BITMAP* out = into.keep(create_bitmap(w, h));
  const int x0 = (src->w - w) / 2, y0 = (src->h - h) / 2;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) out->line[y][x] = src->line[y0 + y][x0 + x];
  return out;
}

std::uint64_t fnv1a(std::uint64_t h, BITMAP* img) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(img->data);
  const std::size_t n = sizeof(int) * static_cast<std::size_t>(img->w) * img->h;
  for (std::size_t i = 0; i < n; i++) h = (h ^ p[i]) * 1099511628211ULL;
  return h;
}

// ---- the exact field --------------------------------------------------

struct Exact {
  std::vector<int> d;  // per A patch position, row by row
  double mean = 0;
};

// A search result (tiled, all threads) as the first bound of each scan.
BITMAP* search_seed(bench::Rasters& into, BITMAP* a, BITMAP* b) {
  Params p;
  p.patch_w = kPatch;
  p.algorithm = ALGO_CPUTILED;
  p.cores = omp_get_max_threads();
  p.iterations = 8;
  srand2(1);
  BITMAP* ann = into.keep(init_nn(&p, a, b));
  BITMAP* annd = into.keep(init_dist(&p, a, b, ann));
  nn(&p, a, b, ann, annd);
  return annd;
}

Exact brute_force(BITMAP* a, BITMAP* b) {
  bench::Rasters work;
  BITMAP* seed = search_seed(work, a, b);
  Exact e;
  e.d.resize(positions(a));
  const int aw = positions_w(a), ah = positions_h(a), bw = positions_w(b), bh = positions_h(b);
  Params p;
#pragma omp parallel for schedule(dynamic, 4)
  for (int y = 0; y < ah; y++)
    for (int x = 0; x < aw; x++) {
      int adata[kPatch * kPatch];
      copy_patch<kPatch>(adata, a, x, y);
      int best = seed->line[y][x];
      for (int by = 0; by < bh; by++)
        for (int bx = 0; bx < bw; bx++) {
          const int d = fast_patch_dist<kPatch, 0>(adata, b, bx, by, best, &p, DIST_INF);
          if (d < best) best = d;
        }
      e.d[static_cast<std::size_t>(y) * aw + x] = best;
    }
  for (int v : e.d) e.mean += v;
  e.mean /= static_cast<double>(e.d.size());
  return e;
}

std::string cache_path(const Pair& pr) {
  return std::string(QUORLET_BENCH_CACHE_DIR) + "/exact_field_" + pr.name + "_patch7.bin";
}

// The cached field, when the file exists and was made from the same pixels.
bool load_exact(const Pair& pr, std::uint64_t key, Exact* e) {
  std::ifstream in(cache_path(pr), std::ios::binary);
  std::uint64_t stored = 0, count = 0;
  if (!in.read(reinterpret_cast<char*>(&stored), sizeof stored) || stored != key) return false;
  if (!in.read(reinterpret_cast<char*>(&count), sizeof count) || count != positions(pr.a)) return false;
  e->d.resize(count);
  if (!in.read(reinterpret_cast<char*>(e->d.data()), static_cast<std::streamsize>(sizeof(int) * count))) return false;
  e->mean = 0;
  for (int v : e->d) e->mean += v;
  e->mean /= static_cast<double>(count);
  return true;
}

void store_exact(const Pair& pr, std::uint64_t key, const Exact& e) {
  std::ofstream out(cache_path(pr), std::ios::binary);
  const std::uint64_t count = e.d.size();
  out.write(reinterpret_cast<const char*>(&key), sizeof key);
  out.write(reinterpret_cast<const char*>(&count), sizeof count);
  out.write(reinterpret_cast<const char*>(e.d.data()), static_cast<std::streamsize>(sizeof(int) * count));
  if (!out) std::fprintf(stderr, "bench_flann: could not write %s\n", cache_path(pr).c_str());
}

Exact exact_field(const Pair& pr, std::string* how) {
  const std::uint64_t key = fnv1a(fnv1a(14695981039346656037ULL ^ kPatch, pr.a), pr.b);
  Exact e;
  if (pr.cached && load_exact(pr, key, &e)) {
    *how = "cached in " + cache_path(pr);
    return e;
  }
  const auto t0 = Clock::now();
  e = brute_force(pr.a, pr.b);
  char text[160];
  std::snprintf(text, sizeof text, "brute force, %.1f s on %d threads", seconds_since(t0), omp_get_max_threads());
  *how = text;
  if (pr.cached) {
    store_exact(pr, key, e);
    *how += ", now cached";
  }
  return e;
}

// ---- the two methods --------------------------------------------------

struct Row {
  std::string setting;
  double seconds;
  double ratio;  // 0: no field (a build step)
};

struct Curve {
  std::vector<Row> rows;
  double fixed = 0;            // what every setting also pays (FLANN: extraction and build)
  std::vector<double> totals;  // per row, the time to produce that field
};

// quorlet from a random field, one iteration at a time; the best of
// `repetitions` runs of every step.
Curve run_quorlet(const Pair& pr, const Exact& exact, int threads, int repetitions) {
  Params p;
  p.patch_w = kPatch;
  p.iterations = 1;
  if (threads > 1) {
    p.algorithm = ALGO_CPUTILED;
    p.cores = threads;
  }
  const int saved = omp_get_max_threads();
  omp_set_num_threads(threads);
  std::vector<double> best_step;
  std::vector<double> ratios;
  double best_init = 1e30;
  for (int r = 0; r < repetitions; r++) {
    srand2(kSearchSeed);
    auto t0 = Clock::now();
    BITMAP* ann = init_nn(&p, pr.a, pr.b);
    BITMAP* annd = init_dist(&p, pr.a, pr.b, ann);
    best_init = std::min(best_init, seconds_since(t0));
    for (int it = 0; it < kMaxIterations; it++) {
      t0 = Clock::now();
      nn(&p, pr.a, pr.b, ann, annd, nullptr, nullptr, 0, 0, nullptr, it);
      const double t = seconds_since(t0);
      const double ratio = mean_over_positions(pr.a, annd) / exact.mean;
      if (r == 0) {
        best_step.push_back(t);
        ratios.push_back(ratio);
      } else if (it < static_cast<int>(best_step.size())) {
        best_step[static_cast<std::size_t>(it)] = std::min(best_step[static_cast<std::size_t>(it)], t);
      }
      if (ratio <= kTargets[1] || (r > 0 && it + 1 >= static_cast<int>(best_step.size()))) break;
    }
    destroy_bitmap(ann);
    destroy_bitmap(annd);
  }
  omp_set_num_threads(saved);
  Curve c;
  c.rows.push_back({"random field (init_nn + init_dist)", best_init, 0});
  c.totals.push_back(best_init);
  double total = best_init;
  for (std::size_t i = 0; i < best_step.size(); i++) {
    total += best_step[i];
    c.rows.push_back({std::to_string(i + 1) + (i ? " iterations" : " iteration"), best_step[i], ratios[i]});
    c.totals.push_back(total);
  }
  return c;
}

// Every patch of img as a 147-byte vector (rows of the patch, three channels per pixel).
std::vector<unsigned char> patch_vectors(BITMAP* img) {
  const int w = positions_w(img), h = positions_h(img);
  std::vector<unsigned char> v(static_cast<std::size_t>(w) * h * kDims);
#pragma omp parallel for schedule(static)
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      unsigned char* out = &v[(static_cast<std::size_t>(y) * w + x) * kDims];
      for (int dy = 0; dy < kPatch; dy++)
        for (int dx = 0; dx < kPatch; dx++) {
          const unsigned c = static_cast<unsigned>(img->line[y + dy][x + dx]);
          *out++ = static_cast<unsigned char>(c & 255);
          *out++ = static_cast<unsigned char>((c >> 8) & 255);
          *out++ = static_cast<unsigned char>(c >> 16);
        }
    }
  return v;
}

struct FlannIndex {
  std::vector<unsigned char> base, queries;
  flann::Index<flann::L2<unsigned char>>* index = nullptr;
  double prepare = 0, build = 0;
  ~FlannIndex() { delete index; }
};

// Extraction and build (one thread, as FLANN builds); the best of `repetitions` builds.
void build_flann(const Pair& pr, int repetitions, FlannIndex* f) {
  auto t0 = Clock::now();
  f->base = patch_vectors(pr.b);
  f->queries = patch_vectors(pr.a);
  f->prepare = seconds_since(t0);
  flann::Matrix<unsigned char> data(f->base.data(), positions(pr.b), kDims);
  f->build = 1e30;
  for (int r = 0; r < repetitions; r++) {
    flann::seed_random(1);
    delete f->index;
    t0 = Clock::now();
    f->index = new flann::Index<flann::L2<unsigned char>>(data, flann::KDTreeIndexParams(kTrees));
    f->index->buildIndex();
    f->build = std::min(f->build, seconds_since(t0));
  }
}

Curve run_flann(const Pair& pr, const Exact& exact, FlannIndex& f, int threads, int repetitions) {
  const std::size_t q = positions(pr.a);
  flann::Matrix<unsigned char> queries(f.queries.data(), q, kDims);
  std::vector<std::size_t> found(q);
  std::vector<float> dist(q);
  flann::Matrix<std::size_t> indices(found.data(), q, 1);
  flann::Matrix<float> dists(dist.data(), q, 1);
  Curve c;
  c.fixed = f.prepare + f.build;
  c.rows.push_back({"patch vectors + 4 kd-trees (one thread)", c.fixed, 0});
  c.totals.push_back(c.fixed);
  const int bw = positions_w(pr.b), aw = positions_w(pr.a);
  Params p;
  for (int checks : kChecks) {
    flann::SearchParams sp(checks);
    sp.cores = threads;
    // Queries of a second or more are timed once: they vary less.
    double best = 1e30;
    for (int r = 0; r < repetitions && (r == 0 || best < 1.0); r++) {
      const auto t0 = Clock::now();
      f.index->knnSearch(queries, indices, dists, 1, sp);
      best = std::min(best, seconds_since(t0));
    }
    // The patch distance of every match found, as quorlet measures it.
    double sum = 0;
#pragma omp parallel for reduction(+ : sum) schedule(static)
    for (std::size_t i = 0; i < q; i++) {
      const int x = static_cast<int>(i % aw), y = static_cast<int>(i / aw);
      const int bx = static_cast<int>(found[i] % bw), by = static_cast<int>(found[i] / bw);
      sum += patch_nobranch_at<kPatch, 0>(pr.a, x, y, pr.b, bx, by, &p);
    }
    c.rows.push_back({"checks " + std::to_string(checks), best, sum / q / exact.mean});
    c.totals.push_back(c.fixed + best);
  }
  return c;
}

// "<time> ms (<setting>)" of the first field whose ratio is at most
// target, or what the best field reached; the time, or -1 when not reached.
double time_to(const Curve& c, double target, std::string* text) {
  char line[160];
  for (std::size_t i = 0; i < c.rows.size(); i++)
    if (c.rows[i].ratio > 0 && c.rows[i].ratio <= target) {
      std::snprintf(line, sizeof line, "%.1f ms (%s)", 1e3 * c.totals[i], c.rows[i].setting.c_str());
      *text = line;
      return c.totals[i];
    }
  const std::size_t last = c.rows.size() - 1;
  std::snprintf(line, sizeof line, "not reached (%.4f after %.1f ms, %s)", c.rows[last].ratio, 1e3 * c.totals[last],
                c.rows[last].setting.c_str());
  *text = line;
  return -1;
}

// Every row of a short curve; of a long one the first five fields, every
// fifth, the first at or below each target ratio and the last.
bool shown_row(const Curve& c, std::size_t i) {
  if (c.rows.size() <= 12 || i <= 5 || i % 5 == 0 || i + 1 == c.rows.size()) return true;
  for (double target : kTargets)
    if (c.rows[i].ratio <= target && c.rows[i - 1].ratio > target) return true;
  return false;
}

void print_curve(int threads, const char* method, const Curve& c) {
  for (std::size_t i = 0; i < c.rows.size(); i++) {
    const Row& r = c.rows[i];
    if (!shown_row(c, i)) continue;
    if (r.ratio > 0)
      std::printf("  %7d  %-20s %-38s %10.1f %10.1f %8.4f\n", threads, method, r.setting.c_str(), 1e3 * r.seconds,
                  1e3 * c.totals[i], r.ratio);
    else
      std::printf("  %7d  %-20s %-38s %10.1f %10s %8s\n", threads, method, r.setting.c_str(), 1e3 * r.seconds, "", "-");
  }
}

void compare(const Pair& pr, int repetitions) {
  std::string how;
  const Exact exact = exact_field(pr, &how);
  std::printf("\npair %s: A %dx%d (%zu queries), B %dx%d (%zu vectors of %d bytes); exact mean %.1f (%s)\n",
              pr.name.c_str(), pr.a->w, pr.a->h, positions(pr.a), pr.b->w, pr.b->h, positions(pr.b), kDims, exact.mean,
              how.c_str());
  std::printf("  %7s  %-20s %-38s %10s %10s %8s\n", "threads", "method", "setting", "step_ms", "total_ms", "ratio");
  FlannIndex f;
  build_flann(pr, repetitions, &f);
  std::vector<std::string> summary;
  for (int threads : {1, 8}) {
    const Curve q = run_quorlet(pr, exact, threads, repetitions);
    const Curve k = run_flann(pr, exact, f, threads, repetitions);
    print_curve(threads, threads == 1 ? "quorlet serial" : "quorlet tiled", q);
    print_curve(threads, "flann kd-trees", k);
    for (double target : kTargets) {
      std::string qs, ks;
      const double tq = time_to(q, target, &qs), tk = time_to(k, target, &ks);
      char line[512];
      // Not reached by the kd-trees: their slowest setting bounds the speed-up from below.
      const double tk_bound = k.totals.back();
      if (tq > 0 && tk > 0)
        std::snprintf(line, sizeof line, "  ratio %.2f, %d thread%s: quorlet %s, flann %s: %.1fx", target, threads,
                      threads > 1 ? "s" : "", qs.c_str(), ks.c_str(), tk / tq);
      else if (tq > 0)
        std::snprintf(line, sizeof line, "  ratio %.2f, %d thread%s: quorlet %s, flann %s: more than %.1fx", target,
                      threads, threads > 1 ? "s" : "", qs.c_str(), ks.c_str(), tk_bound / tq);
      else
        std::snprintf(line, sizeof line, "  ratio %.2f, %d thread%s: quorlet %s, flann %s", target, threads,
                      threads > 1 ? "s" : "", qs.c_str(), ks.c_str());
      summary.push_back(line);
    }
  }
  std::printf("time to a mean-distance ratio (total_ms of the first field at or below it):\n");
  for (const std::string& s : summary) std::printf("%s\n", s.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  bench::Rasters images;
  std::string error;
  const std::string dir = std::string(QUORLET_SOURCE_DIR) + "/data/";
  BITMAP* a = images.keep(quorlet_png::read_rgb_png(dir + "chelsea.png", &error));
  BITMAP* b = a ? images.keep(quorlet_png::read_rgb_png(dir + "coffee.png", &error)) : nullptr;
  if (!b) {
    std::fprintf(stderr, "bench_flann: %s\n", error.c_str());
    return 1;
  }
  std::printf("kd-tree comparison: FLANN randomized kd-trees (%d trees) against quorlet, patch %d, %d cores here\n",
              kTrees, kPatch, omp_get_num_procs());
  compare({"chelsea_coffee", a, b, true}, repetitions);
  compare({"crop200x150", crop(images, a, 200, 150), crop(images, b, 200, 150), false}, repetitions);
  return 0;
}
