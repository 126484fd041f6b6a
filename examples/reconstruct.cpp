// quorlet-reconstruct: rebuilds image A from the patches of image B.
//
// Reads two RGB PNGs, draws a random nearest-neighbour field, improves it one
// search iteration at a time (printing the mean patch distance after each),
// votes A back together from B's patches and writes the result as a PNG.
//
// Exit status: 0 on success, 2 for a bad command line or an unusable input
// (reported before any work starts), 1 when a step fails while running
// (the library's own errors, memory that cannot be had, or an output file
// that cannot be written).
#include <omp.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "examples/int32_file.h"
#include "examples/png_io.h"
#include "quorlet.h"

#ifndef QUORLET_DATA_DIR
#define QUORLET_DATA_DIR "data"
#endif

namespace {

constexpr char kProgram[] = "quorlet-reconstruct";

struct BitmapDeleter {
  void operator()(BITMAP* b) const { destroy_bitmap(b); }
};
using Bitmap = std::unique_ptr<BITMAP, BitmapDeleter>;

struct Options {
  std::string a_path = std::string(QUORLET_DATA_DIR) + "/chelsea.png";
  std::string b_path = std::string(QUORLET_DATA_DIR) + "/coffee.png";
  std::string output = "reconstruct.png";
  std::string field_prefix;  // empty: no field files
  int patch_w = 7;
  int iterations = 5;
  int algorithm = ALGO_CPU;
  int threads = 0;  // 0: the OpenMP default
  unsigned seed = 0;
  bool help = false;
};

struct Algorithm {
  const char* name;
  int id;
};
// Every algorithm id the search dispatcher knows; the library itself reports
// an algorithm whose search is not available.
constexpr Algorithm kAlgorithms[] = {
    {"cpu", ALGO_CPU}, {"gpucpu", ALGO_GPUCPU}, {"fullrand", ALGO_FULLRAND}, {"cputiled", ALGO_CPUTILED}};

const char* algorithm_name(int id) {
  for (const Algorithm& a : kAlgorithms)
    if (a.id == id) return a.name;
  return "?";
}

void print_usage() {
  std::printf(
      "Usage: %s [options] [A.png B.png]\n"
      "Rebuilds image A from the patches of image B: a random patch correspondence\n"
      "from A to B is improved by randomized search, then every pixel of A is voted\n"
      "from the B patches matched to the patches that cover it.\n"
      "Without A and B it uses the sample pair %s/chelsea.png (A) and\n"
      "%s/coffee.png (B).\n"
      "\n"
      "Options:\n"
      "  -p, --patch-width N     patch width, 1..32 (default 7)\n"
      "  -i, --iterations N      search iterations, 0 or more (default 5)\n"
      "  -a, --algorithm NAME    cpu (0), gpucpu (6), fullrand (7) or cputiled (8);\n"
      "                          a name or its number (default cpu)\n"
      "  -t, --threads N         OpenMP threads, 1 or more (default: OpenMP's choice)\n"
      "  -s, --seed N            seed of the random generator, 0..4294967295 (default 0)\n"
      "  -o, --output FILE       rebuilt image (default reconstruct.png)\n"
      "      --save-field PREFIX also write the final field as PREFIX-field.i32\n"
      "                          (h x w x 2: x, then y, 0-based) and its distances as\n"
      "                          PREFIX-dist.i32 (h x w); each file is one text line\n"
      "                          \"quorlet-int32 D1 D2 D3\" then little-endian int32\n"
      "                          values in column-major order\n"
      "  -h, --help              this text\n"
      "\n"
      "Prints the mean patch distance of the random field (iteration 0) and after\n"
      "each iteration (gpucpu: after the last, as its iterations run in one call).\n"
      "Exit status: 0 done, 2 bad arguments or input, 1 failure\n"
      "while running.\n",
      kProgram, QUORLET_DATA_DIR, QUORLET_DATA_DIR);
}

// Whole-string decimal integer in [lo, hi].
bool parse_int(const std::string& text, long long lo, long long hi, long long* out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

bool parse_algorithm(const std::string& text, int* id) {
  for (const Algorithm& a : kAlgorithms)
    if (text == a.name || text == std::to_string(a.id)) {
      *id = a.id;
      return true;
    }
  return false;
}

// Applies one option with its value; false with a reason in *error.
bool apply_option(const std::string& flag, const std::string& value, Options* o, std::string* error) {
  long long v = 0;
  auto number = [&](long long lo, long long hi, const char* what) {
    if (parse_int(value, lo, hi, &v)) return true;
    *error = "invalid " + flag + " '" + value + "': " + what;
    return false;
  };
  if (flag == "--patch-width") {
    if (!number(1, 32, "expected a patch width from 1 to 32")) return false;
    o->patch_w = static_cast<int>(v);
  } else if (flag == "--iterations") {
    if (!number(0, INT_MAX, "expected a whole number, 0 or more")) return false;
    o->iterations = static_cast<int>(v);
  } else if (flag == "--threads") {
    if (!number(1, INT_MAX, "expected a whole number, 1 or more")) return false;
    o->threads = static_cast<int>(v);
  } else if (flag == "--seed") {
    if (!number(0, UINT_MAX, "expected a whole number from 0 to 4294967295")) return false;
    o->seed = static_cast<unsigned>(v);
  } else if (flag == "--algorithm") {
    if (parse_algorithm(value, &o->algorithm)) return true;
    *error = "unknown algorithm '" + value + "' (expected cpu, gpucpu, fullrand, cputiled or 0, 6, 7, 8)";
    return false;
  } else if (flag == "--output") {
    o->output = value;
  } else {
    o->field_prefix = value;
  }
  return true;
}

// The long form of a flag that takes a value, or "" for an unknown flag.
std::string long_flag(const std::string& arg) {
  static const char* const kFlags[][2] = {{"-p", "--patch-width"}, {"-i", "--iterations"}, {"-a", "--algorithm"},
                                          {"-t", "--threads"},     {"-s", "--seed"},       {"-o", "--output"},
                                          {"", "--save-field"}};
  for (const auto& f : kFlags)
    if ((f[0][0] && arg == f[0]) || arg == f[1]) return f[1];
  return "";
}

bool parse_args(int argc, char** argv, Options* o, std::string* error) {
  // A request for help wins over any other argument, valid or not.
  for (int i = 1; i < argc; i++)
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      o->help = true;
      return true;
    }
  std::vector<std::string> images;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    if (arg.size() < 2 || arg[0] != '-') {
      images.push_back(arg);
      continue;
    }
    std::string value;
    bool has_value = false;
    std::size_t eq = arg.find('=');
    if (arg.compare(0, 2, "--") == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      has_value = true;
    }
    std::string flag = long_flag(arg);
    if (flag.empty()) {
      *error = "unknown option '" + arg + "' (see --help)";
      return false;
    }
    if (!has_value) {
      if (i + 1 >= argc) {
        *error = "option " + flag + " needs a value";
        return false;
      }
      value = argv[++i];
    }
    if (!apply_option(flag, value, o, error)) return false;
  }
  if (images.size() == 2) {
    o->a_path = images[0];
    o->b_path = images[1];
  } else if (!images.empty()) {
    *error = "expected two images (A and B) or none, got " + std::to_string(images.size());
    return false;
  }
  return true;
}

// Checks the sizes the library needs: A and B each hold a whole patch, and
// every patch position of B fits a packed position (12-bit x, y below 2^19).
bool check_sizes(BITMAP* a, BITMAP* b, const Options& o, std::string* error) {
  const int n = o.patch_w;
  auto size = [](BITMAP* img) { return std::to_string(img->w) + " x " + std::to_string(img->h); };
  if (a->w < n || a->h < n) {
    *error = o.a_path + ": image A (" + size(a) + ") is smaller than one patch (" + std::to_string(n) + " x " +
             std::to_string(n) + ")";
  } else if (b->w < n || b->h < n) {
    *error = o.b_path + ": image B (" + size(b) + ") is smaller than one patch (" + std::to_string(n) + " x " +
             std::to_string(n) + ")";
  } else if (b->w - n + 1 > XY_MASK + 1) {
    *error = o.b_path + ": image B is " + std::to_string(b->w) + " wide; at patch width " + std::to_string(n) +
             " it may be at most " + std::to_string(XY_MASK + n) + " wide";
  } else if (b->h - n + 1 > (INT_MAX >> XY_SHIFT) + 1) {
    *error = o.b_path + ": image B is " + std::to_string(b->h) + " high; at patch width " + std::to_string(n) +
             " it may be at most " + std::to_string((INT_MAX >> XY_SHIFT) + n) + " high";
  } else {
    return true;
  }
  return false;
}

// Mean of the stored distances over A's patch positions (cells without a
// computed distance are left out).
double mean_distance(BITMAP* annd, int patch_w) {
  long long sum = 0, count = 0;
  for (int y = 0; y + patch_w <= annd->h; y++)
    for (int x = 0; x + patch_w <= annd->w; x++) {
      int d = annd->line[y][x];
      if (d == DIST_INF) continue;
      sum += d;
      count++;
    }
  return count ? static_cast<double>(sum) / static_cast<double>(count) : 0.0;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void print_progress(int iteration, BITMAP* annd, int patch_w, double seconds) {
  std::printf("iteration %d: mean patch distance %.3f (%.3f s)\n", iteration, mean_distance(annd, patch_w),
              seconds);
  std::fflush(stdout);
}

bool save_field(const std::string& prefix, BITMAP* ann, BITMAP* annd, std::string* error) {
  return quorlet_io::write_int32(prefix + "-field.i32", quorlet_io::field_to_array(ann), error) &&
         quorlet_io::write_int32(prefix + "-dist.i32", quorlet_io::raster_to_array(annd), error);
}

// The search and the vote; returns the exit status.
int run(const Options& o, BITMAP* a, BITMAP* b) {
  Params p;
  p.patch_w = o.patch_w;
  p.algorithm = o.algorithm;
  p.iterations = 1;  // one call per iteration, so progress can be printed between them
  p.cores = o.threads;
  srand2(o.seed);

  auto start = std::chrono::steady_clock::now();
  Bitmap ann(init_nn(&p, a, b));
  Bitmap annd(init_dist(&p, a, b, ann.get()));
  print_progress(0, annd.get(), o.patch_w, seconds_since(start));
  // The jump-flood search runs random search only in the iterations of a
  // call before its last, so one call per iteration would never reach it:
  // it makes one call of all the iterations, with one line after them.
  const bool one_call = p.algorithm == ALGO_GPUCPU && o.iterations > 0;
  if (one_call) p.iterations = o.iterations;
  for (int i = 0; i < (one_call ? 1 : o.iterations); i++) {
    start = std::chrono::steady_clock::now();
    // The iteration number passed as offset keeps the scan order alternating
    // from call to call, as one call of many iterations would. The tiled
    // search (cputiled) runs one row band per thread.
    nn(&p, a, b, ann.get(), annd.get(), nullptr, nullptr, 0, 0, nullptr, i, 0, 0, nullptr, p.cores);
    print_progress(one_call ? o.iterations : i + 1, annd.get(), o.patch_w, seconds_since(start));
  }
  start = std::chrono::steady_clock::now();
  // The record's algorithm chooses the vote too: algorithm 8 votes with the
  // tiled vote, on as many stripes as the search had bands.
  Bitmap rebuilt(vote(&p, b, ann.get()));
  std::printf("vote: %.3f s\n", seconds_since(start));

  std::string error;
  if (!quorlet_png::write_rgb_png(o.output, rebuilt.get(), &error) ||
      (!o.field_prefix.empty() && !save_field(o.field_prefix, ann.get(), annd.get(), &error))) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
    return 1;
  }
  std::printf("wrote %s (%d x %d)\n", o.output.c_str(), rebuilt->w, rebuilt->h);
  if (!o.field_prefix.empty())
    std::printf("wrote %s-field.i32 and %s-dist.i32\n", o.field_prefix.c_str(), o.field_prefix.c_str());
  return 0;
}

// Everything main does; returns the exit status.
int reconstruct(int argc, char** argv) {
  Options o;
  std::string error;
  if (!parse_args(argc, argv, &o, &error)) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
    return 2;
  }
  if (o.help) {
    print_usage();
    return 0;
  }
  Bitmap a(quorlet_png::read_rgb_png(o.a_path, &error));
  Bitmap b(a ? quorlet_png::read_rgb_png(o.b_path, &error) : nullptr);
  if (!a || !b || !check_sizes(a.get(), b.get(), o, &error)) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
    return 2;
  }
  if (o.threads > 0)
    omp_set_num_threads(o.threads);
  else
    o.threads = omp_get_max_threads();
  std::printf("A: %s (%d x %d)\nB: %s (%d x %d)\n", o.a_path.c_str(), a->w, a->h, o.b_path.c_str(), b->w, b->h);
  std::printf("patch width %d, %d iterations, algorithm %s (%d), %d threads, seed %u\n", o.patch_w, o.iterations,
              algorithm_name(o.algorithm), o.algorithm, o.threads, o.seed);
  std::fflush(stdout);
  return run(o, a.get(), b.get());
}

}  // namespace

int main(int argc, char** argv) {
  // The image reader and the library allocate with new: memory that cannot
  // be had ends the run with one line, not with an uncaught exception.
  try {
    return reconstruct(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s: out of memory\n", kProgram);
    return 1;
  }
}
