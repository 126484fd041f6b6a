// Runs the quorlet-reconstruct program as a child process: its error paths,
// and whole runs on tiny generated images.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "examples/int32_file.h"
#include "examples/png_io.h"
#include "oracle.h"

namespace {

struct RunResult {
  int status = -1;
  std::string out, err;
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string fixed3(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

bool exists(const std::string& path) { return std::ifstream(path).good(); }

// Single-quoted for the shell.
std::string shell_quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

void write_grey_png(const std::string& path, int w, int h) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  image.format = PNG_FORMAT_GRAY;
  std::vector<png_byte> buf(static_cast<std::size_t>(w) * h, 128);
  ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, buf.data(), 0, nullptr)) << path;
}

std::uint32_t crc32(const std::string& bytes) {
  std::uint32_t c = 0xffffffffu;
  for (unsigned char b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
  }
  return c ^ 0xffffffffu;
}

std::string big_endian(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string png_chunk(const std::string& type, const std::string& data) {
  return big_endian(static_cast<std::uint32_t>(data.size())) + type + data + big_endian(crc32(type + data));
}

// A valid PNG start of a few dozen bytes whose header claims an 8-bit RGB
// raster of w x h: IHDR, an IDAT of four zero bytes and IEND.
void write_claiming_png(const std::string& path, std::uint32_t w, std::uint32_t h) {
  const std::string ihdr = big_endian(w) + big_endian(h) + std::string("\x08\x02\x00\x00\x00", 5);
  const std::string idat("\x78\x9c\x63\x60\x60\x60\x00\x00\x00\x04\x00\x01", 12);
  std::ofstream(path, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n", 8) << png_chunk("IHDR", ihdr)
                                        << png_chunk("IDAT", idat) << png_chunk("IEND", "");
}

// Headers claiming far more pixels than the example reads (the last one's
// decoded size wraps in 32 bits), written as huge<N>.png; with the size as
// the message names it.
struct ClaimedSize {
  std::uint32_t side;
  std::string file, text;
};
std::vector<ClaimedSize> huge_headers(const std::string& dir) {
  std::vector<ClaimedSize> sizes;
  for (std::uint32_t side : {30000u, 100000u, 1000000u}) {
    std::string s = std::to_string(side);
    sizes.push_back({side, dir + "/huge" + s + ".png", "PNG header claims " + s + " x " + s + " pixels"});
    write_claiming_png(sizes.back().file, side, side);
  }
  return sizes;
}

// Lines "iteration K: mean patch distance M (...)" in order; K must count from 0.
std::vector<double> printed_means(const std::string& out) {
  std::vector<double> means;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    int k = -1;
    double m = 0;
    if (std::sscanf(line.c_str(), "iteration %d: mean patch distance %lf", &k, &m) != 2) continue;
    EXPECT_EQ(k, static_cast<int>(means.size())) << line;
    means.push_back(m);
  }
  return means;
}

class Reconstruct : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = ::testing::TempDir() + "quorlet_reconstruct_" + info->name() + "_" + std::to_string(getpid());
    ASSERT_EQ(std::system(("rm -rf " + shell_quoted(dir_) + " && mkdir -p " + shell_quoted(dir_)).c_str()), 0);
  }
  void TearDown() override { std::system(("rm -rf " + shell_quoted(dir_)).c_str()); }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // Runs the program with args inside the test's directory, through the
  // shell command `wrapper` when one is given.
  RunResult run(const std::vector<std::string>& args, const std::string& wrapper = "") const {
    std::string cmd = "cd " + shell_quoted(dir_) + " && " + wrapper + shell_quoted(QUORLET_RECONSTRUCT);
    for (const std::string& a : args) cmd += " " + shell_quoted(a);
    cmd += " > " + shell_quoted(path("stdout.txt")) + " 2> " + shell_quoted(path("stderr.txt"));
    RunResult r;
    int raw = std::system(cmd.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = slurp(path("stdout.txt"));
    r.err = slurp(path("stderr.txt"));
    return r;
  }

  std::string write_png(const std::string& name, BITMAP* img) const {
    std::string error, p = path(name);
    EXPECT_TRUE(quorlet_png::write_rgb_png(p, img, &error)) << error;
    return p;
  }

  // A textured A of 24 x 18 and B of 30 x 20, written as a.png and b.png.
  void write_tiny_pair() {
    a_ = oracle::textured_image(24, 18, 11);
    b_ = oracle::textured_image(30, 20, 12);
    write_png("a.png", a_.get());
    write_png("b.png", b_.get());
  }

  std::string dir_;
  oracle::Bitmap a_, b_;
};

TEST_F(Reconstruct, BadInputEndsWithOneLineAndStatusTwoBeforeAnyWork) {
  write_tiny_pair();
  write_grey_png(path("grey.png"), 24, 18);
  std::ofstream(path("text.png")) << "not an image\n";
  write_png("narrow.png", oracle::random_image(6, 20, 3).get());
  write_png("wide.png", oracle::random_image(4097, 1, 4).get());
  const std::string a = path("a.png"), b = path("b.png");
  struct Case {
    std::vector<std::string> args;
    std::string message;  // expected in the line
  };
  std::vector<Case> cases = {
      {{path("missing.png"), b}, path("missing.png") + ": cannot read PNG"},
      {{a, path("missing.png")}, path("missing.png") + ": cannot read PNG"},
      {{path("text.png"), b}, path("text.png") + ": cannot read PNG"},
      {{a, path("grey.png")}, path("grey.png") + ": not an RGB image"},
      {{"--bogus", a, b}, "unknown option '--bogus'"},
      {{"-x", a, b}, "unknown option '-x'"},
      {{a}, "expected two images (A and B) or none, got 1"},
      {{a, b, a}, "expected two images (A and B) or none, got 3"},
      {{a, b, "-p"}, "option --patch-width needs a value"},
      {{"-p", "0", a, b}, "invalid --patch-width '0'"},
      {{"--patch-width=33", a, b}, "invalid --patch-width '33'"},
      {{"-p", "7x", a, b}, "invalid --patch-width '7x'"},
      {{"-i", "-1", a, b}, "invalid --iterations '-1'"},
      {{"-t", "0", a, b}, "invalid --threads '0'"},
      {{"-s", "4294967296", a, b}, "invalid --seed '4294967296'"},
      {{"-a", "gpu", a, b}, "unknown algorithm 'gpu'"},
      {{"-a", "5", a, b}, "unknown algorithm '5'"},
      {{a, path("narrow.png")}, "image B (6 x 20) is smaller than one patch (7 x 7)"},
      {{path("narrow.png"), b}, "image A (6 x 20) is smaller than one patch (7 x 7)"},
      {{"-p", "1", a, path("wide.png")}, "image B is 4097 wide; at patch width 1 it may be at most 4096 wide"},
  };
  for (const ClaimedSize& huge : huge_headers(dir_)) {
    cases.push_back({{huge.file, b}, huge.file + ": " + huge.text});
    cases.push_back({{a, huge.file}, huge.file + ": " + huge.text});
  }
  for (const Case& c : cases) {
    std::string args;
    for (const std::string& s : c.args) args += " " + s;
    SCOPED_TRACE("args:" + args);
    RunResult r = run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "") << "work started before the input was checked";
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line: " << r.err;
    EXPECT_EQ(r.err.rfind("quorlet-reconstruct: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(exists(path("reconstruct.png")));
  }
}

#if defined(__SANITIZE_ADDRESS__)
#define QUORLET_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORLET_TEST_ASAN 1
#endif
#endif

// Under a limit of about 1.4 GiB of address space: a header claiming too
// much is refused before anything of its size is allocated, and memory that
// an accepted size needs but cannot get ends the run with one line, status
// 1, not with an uncaught exception.
TEST_F(Reconstruct, HugeHeadersUnderAnAddressSpaceLimit) {
#ifdef QUORLET_TEST_ASAN
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
  const std::string limited = "sh -c 'ulimit -v 1500000 && exec \"$@\"' sh ";
  write_tiny_pair();
  const std::string a = path("a.png"), b = path("b.png");
  auto expect_one_line = [](const RunResult& r, int status, const std::string& message) {
    EXPECT_EQ(r.status, status);
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line: " << r.err;
    EXPECT_EQ(r.err.rfind("quorlet-reconstruct: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
  };
  // The limit leaves room for a whole run on the tiny pair.
  RunResult ok = run({"-p", "3", "-i", "1", "-t", "1", a, b}, limited);
  EXPECT_EQ(ok.status, 0) << ok.err;
  for (const ClaimedSize& huge : huge_headers(dir_)) {
    for (const auto& args : {std::vector<std::string>{huge.file, b}, std::vector<std::string>{a, huge.file}}) {
      SCOPED_TRACE(args[0] + " " + args[1]);
      RunResult r = run(args, limited);
      expect_one_line(r, 2, huge.file + ": " + huge.text);
      EXPECT_EQ(r.out, "");
    }
  }
  // 16384 x 16384 is exactly the largest size read: its raster and decoded
  // rows (1.75 GiB) do not fit under the limit.
  write_claiming_png(path("largest.png"), 16384, 16384);
  expect_one_line(run({path("largest.png"), b}, limited), 1, "out of memory");
}

TEST_F(Reconstruct, HelpPrintsUsageAndDoesNoWork) {
  RunResult r = run({"--patch-width", "99", "--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("Usage: quorlet-reconstruct", 0), 0u) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(exists(path("reconstruct.png")));
}

// A whole run: the rebuilt image has A's size, the printed means never rise,
// and the saved field and distances agree with a brute-force distance map.
TEST_F(Reconstruct, TinyPairSearchesVotesAndSavesTheField) {
  write_tiny_pair();
  const int n = 5, iterations = 6;
  RunResult r = run({"-p", std::to_string(n), "-i", std::to_string(iterations), "-t", "2", "-s", "7", "-o",
                     "out.png", "--save-field", "f", path("a.png"), path("b.png")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  std::vector<double> means = printed_means(r.out);
  ASSERT_EQ(means.size(), static_cast<std::size_t>(iterations + 1)) << r.out;
  for (std::size_t i = 1; i < means.size(); i++) EXPECT_LE(means[i], means[i - 1]) << "iteration " << i;
  EXPECT_LT(means.back(), means.front()) << "the search improved nothing";

  std::string error;
  oracle::Bitmap out(quorlet_png::read_rgb_png(path("out.png"), &error));
  ASSERT_TRUE(out) << error;
  EXPECT_EQ(out->w, a_->w);
  EXPECT_EQ(out->h, a_->h);

  quorlet_io::Int32Array field, dist;
  ASSERT_TRUE(quorlet_io::read_int32(path("f-field.i32"), &field, &error)) << error;
  ASSERT_TRUE(quorlet_io::read_int32(path("f-dist.i32"), &dist, &error)) << error;
  const int h = a_->h, w = a_->w;
  ASSERT_EQ(std::vector<int>(field.dims, field.dims + 3), (std::vector<int>{h, w, 2}));
  ASSERT_EQ(std::vector<int>(dist.dims, dist.dims + 3), (std::vector<int>{h, w, 1}));
  oracle::Bitmap ann(create_bitmap(w, h));
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      std::size_t i = static_cast<std::size_t>(y) + static_cast<std::size_t>(h) * x;
      int bx = field.values[i], by = field.values[i + static_cast<std::size_t>(w) * h];
      if (x <= w - n && y <= h - n) {
        EXPECT_TRUE(bx >= 0 && bx <= b_->w - n && by >= 0 && by <= b_->h - n)
            << "(" << x << ", " << y << ") -> (" << bx << ", " << by << ")";
      }
      ann->line[y][x] = XY(bx, by);
    }
  oracle::Bitmap ref = oracle::distance_map(a_.get(), b_.get(), ann.get(), n);
  long long sum = 0, count = 0;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      int d = dist.values[static_cast<std::size_t>(y) + static_cast<std::size_t>(h) * x];
      ASSERT_EQ(d, ref->line[y][x]) << "(" << x << ", " << y << ")";
      if (d != DIST_INF) sum += d, count++;
    }
  EXPECT_EQ(fixed3(static_cast<double>(sum) / count), fixed3(means.back()))
      << "the last printed mean is not the mean of the saved distances";

  // One iteration per call with the iteration number as offset must be the
  // same search as one call of all iterations from the same seed, and the
  // image the vote of that field.
  Params p;
  p.patch_w = n;
  p.iterations = iterations;
  srand2(7);
  oracle::Bitmap want_ann(init_nn(&p, a_.get(), b_.get()));
  oracle::Bitmap want_annd(init_dist(&p, a_.get(), b_.get(), want_ann.get()));
  nn(&p, a_.get(), b_.get(), want_ann.get(), want_annd.get());
  oracle::Bitmap want_image(vote(&p, b_.get(), want_ann.get()));
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      ASSERT_EQ(ann->line[y][x], want_ann->line[y][x]) << "(" << x << ", " << y << ")";
      ASSERT_EQ(out->line[y][x], want_image->line[y][x]) << "(" << x << ", " << y << ")";
    }
}

// The library owns every choice that could depend on the team size here, so
// the printed means, the field and the image are the same for 1 and 4 threads.
TEST_F(Reconstruct, ResultDoesNotDependOnTheThreadCount) {
  write_tiny_pair();
  std::string outputs[2], fields[2], images[2];
  const char* threads[2] = {"1", "4"};
  for (int k = 0; k < 2; k++) {
    std::string tag = std::string("t") + threads[k];
    RunResult r = run({"-p", "4", "-i", "3", "-t", threads[k], "-o", tag + ".png", "--save-field", tag,
                       path("a.png"), path("b.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    for (double m : printed_means(r.out)) outputs[k] += std::to_string(m) + " ";
    fields[k] = slurp(path(tag + "-field.i32"));
    images[k] = slurp(path(tag + ".png"));
  }
  EXPECT_EQ(outputs[0], outputs[1]);
  EXPECT_EQ(fields[0], fields[1]);
  EXPECT_EQ(images[0], images[1]);
}

// The jump-flood search makes one call of all iterations (one call per
// iteration would never reach its random search): one line after the last
// iteration, and the field of one nn call of that many iterations.
TEST_F(Reconstruct, JumpFloodRunsAllIterationsInOneCall) {
  write_tiny_pair();
  const int n = 4, iterations = 3;
  RunResult r = run({"-a", "gpucpu", "-p", std::to_string(n), "-i", std::to_string(iterations), "-s", "5",
                     "--save-field", "f", path("a.png"), path("b.png")});
  ASSERT_EQ(r.status, 0) << r.err;
  // The mean printed on the line "iteration K: ...", or -1 without one.
  auto mean_after = [&](int k) {
    const std::string head = "iteration " + std::to_string(k) + ": mean patch distance ";
    const std::size_t at = r.out.find(head);
    return at == std::string::npos ? -1.0 : std::atof(r.out.c_str() + at + head.size());
  };
  EXPECT_EQ(mean_after(1), -1.0) << r.out;
  EXPECT_EQ(mean_after(2), -1.0) << r.out;
  ASSERT_GE(mean_after(3), 0.0) << r.out;
  EXPECT_LT(mean_after(3), mean_after(0)) << r.out;

  Params p;
  p.algorithm = ALGO_GPUCPU;
  p.patch_w = n;
  p.iterations = iterations;
  srand2(5);
  oracle::Bitmap ann(init_nn(&p, a_.get(), b_.get()));
  oracle::Bitmap annd(init_dist(&p, a_.get(), b_.get(), ann.get()));
  nn(&p, a_.get(), b_.get(), ann.get(), annd.get());
  quorlet_io::Int32Array field;
  std::string error;
  ASSERT_TRUE(quorlet_io::read_int32(path("f-field.i32"), &field, &error)) << error;
  EXPECT_TRUE(field.values == quorlet_io::field_to_array(ann.get()).values);
}

// -a cputiled runs the tiled search with one band per thread (-t) and the
// tiled vote with one stripe per thread: the same field and image as the
// library's calls with that thread count.
TEST_F(Reconstruct, TiledSearchRunsOneBandPerThread) {
  write_tiny_pair();
  const int n = 4, iterations = 3;
  for (int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    const std::string tag = "t" + std::to_string(threads);
    RunResult r = run({"-a", "cputiled", "-p", std::to_string(n), "-i", std::to_string(iterations), "-t",
                       std::to_string(threads), "-s", "9", "-o", tag + ".png", "--save-field", tag, path("a.png"),
                       path("b.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("algorithm cputiled (8), " + std::to_string(threads) + " threads"), std::string::npos)
        << r.out;
    std::vector<double> means = printed_means(r.out);
    ASSERT_EQ(means.size(), static_cast<std::size_t>(iterations + 1)) << r.out;
    for (std::size_t i = 1; i < means.size(); i++) EXPECT_LE(means[i], means[i - 1]) << "iteration " << i;

    Params p;
    p.patch_w = n;
    p.iterations = iterations;
    p.algorithm = ALGO_CPUTILED;
    p.cores = threads;
    srand2(9);
    oracle::Bitmap ann(init_nn(&p, a_.get(), b_.get()));
    oracle::Bitmap annd(init_dist(&p, a_.get(), b_.get(), ann.get()));
    nn(&p, a_.get(), b_.get(), ann.get(), annd.get(), nullptr, nullptr, 0, 0, nullptr, 0, 0, 0, nullptr, threads);
    oracle::Bitmap image(vote(&p, b_.get(), ann.get()));

    std::string error;
    quorlet_io::Int32Array field;
    ASSERT_TRUE(quorlet_io::read_int32(path(tag + "-field.i32"), &field, &error)) << error;
    oracle::Bitmap out(quorlet_png::read_rgb_png(path(tag + ".png"), &error));
    ASSERT_TRUE(out) << error;
    const int h = a_->h, w = a_->w;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        std::size_t i = static_cast<std::size_t>(y) + static_cast<std::size_t>(h) * x;
        int bx = field.values[i], by = field.values[i + static_cast<std::size_t>(w) * h];
        ASSERT_EQ(XY(bx, by), ann->line[y][x]) << "(" << x << ", " << y << ")";
        ASSERT_EQ(out->line[y][x], image->line[y][x]) << "(" << x << ", " << y << ")";
      }
  }
}

// An output that cannot be written is a failure of the run (status 1), not
// a success, and it is reported in one line.
TEST_F(Reconstruct, UnwritableOutputEndsWithOneLineAndStatusOne) {
  write_tiny_pair();
  const std::string missing_dir = path("no/such/dir");
  const std::vector<std::string> outputs[] = {{"-o", missing_dir + "/out.png"},
                                              {"--save-field", missing_dir + "/f"}};
  for (const auto& output : outputs) {
    SCOPED_TRACE(output[0]);
    std::vector<std::string> args = {"-p", "3", "-i", "1", path("a.png"), path("b.png")};
    args.insert(args.end(), output.begin(), output.end());
    RunResult r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line: " << r.err;
    EXPECT_NE(r.err.find(missing_dir), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("wrote "), std::string::npos) << r.out;
  }
}

// Without images the sample pair is read, and the result lands in the
// current directory; no iterations keeps the run short.
TEST_F(Reconstruct, DefaultsToTheSamplePairAndTheCurrentDirectory) {
  RunResult r = run({"-i", "0"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("chelsea.png (451 x 300)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("coffee.png (600 x 400)"), std::string::npos) << r.out;
  EXPECT_EQ(printed_means(r.out).size(), 1u);
  std::string error;
  oracle::Bitmap out(quorlet_png::read_rgb_png(path("reconstruct.png"), &error));
  ASSERT_TRUE(out) << error;
  EXPECT_EQ(out->w, 451);
  EXPECT_EQ(out->h, 300);
}

}  // namespace
