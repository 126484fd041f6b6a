/*
 * Serves random numbers from two separately locked sources, a two-lane multiply-with-carry
 * generator and the C library's rand, so seeding one leaves the other untouched. Gaussian draws
 * index precomputed tables with 11 low bits of rand2. Those tables start as zeros, so
 * init_gauss_table must run before gauss1d or sample_gaussian.
 */
#include "core/rand.h"

#include <cmath>
#include <cstdlib>
#include <mutex>

namespace {
std::mutex rand2_lock;
std::mutex crand_lock;
unsigned rand2_u = 0x880C49EDu;
unsigned rand2_v = 0x5ED73D47u;

std::once_flag gauss_once;
int gauss_table_init = 0;

unsigned rand2_locked() {
  rand2_v = (rand2_v & 0xFFFFu) * MWC_MULT_V + (rand2_v >> 16);
  rand2_u = (rand2_u & 0xFFFFu) * MWC_MULT_U + (rand2_u >> 16);
  return (rand2_v << 16) + (rand2_u & 0xFFFFu);
}
}  // namespace

double COS_TABLE[GAUSS_TABLE_SIZE];
double SIN_TABLE[GAUSS_TABLE_SIZE];
double RAD_TABLE[GAUSS_TABLE_SIZE];

unsigned rand2() {
  std::lock_guard<std::mutex> guard(rand2_lock);
  return rand2_locked();
}

int locked_rand() {
  std::lock_guard<std::mutex> guard(crand_lock);
  return std::rand();
}

void locked_srand(unsigned seed) {
  std::lock_guard<std::mutex> guard(crand_lock);
  std::srand(seed);
}

void srand2(unsigned seed) {
  std::lock_guard<std::mutex> guard(rand2_lock);
  rand2_u = seed;
  rand2_v = ~seed;
  // Zero is a fixed point of a lane's step, so it becomes 1: seed 0 zeroes u, seed 0xFFFFFFFF
  // zeroes v.
  if (!rand2_u) rand2_u = 1;
  if (!rand2_v) rand2_v = 1;
  for (int i = 0; i < 10; i++) rand2_locked();
  // The call steps both lanes before its result replaces u, so the next call already uses the new
  // u.
  rand2_u = rand2_locked();
  rand2_v = rand2_locked() ^ seed;
  if (!rand2_u) rand2_u = 1;
  if (!rand2_v) rand2_v = 1;
}

unsigned randi(unsigned s) {
  for (int i = 0; i < 5; i++) s = MWC_STEP(s);
  return s;
}

void init_gauss_table() {
  // The flag is raised only after the tables are complete, so a reader that
  // sees it set never reads a half-built table.
  std::call_once(gauss_once, [] {
    const double pi = 3.141592653589793;
    for (int i = 0; i < GAUSS_TABLE_SIZE; i++) {
      double f = i / 2048.0;
      COS_TABLE[i] = std::cos((f + f) * pi);
      SIN_TABLE[i] = std::sin((f + f) * pi);
      // f stops at 2047/2048, which keeps the log finite and caps the radius near 3.9.
      RAD_TABLE[i] = std::sqrt(std::log(1 - f) * -2);
    }
    gauss_table_init = 1;
  });
}

int gauss_table_built() { return gauss_table_init; }

double gauss1d(double mean, double sigma) {
  double c = COS_TABLE[rand2() & 2047];
  double r = RAD_TABLE[rand2() & 2047];
  return (r * c) * sigma + mean;
}

void sample_gaussian(int& dx, int& dy, double sigma) {
  // Ends only if sigma lets a draw round away from zero; at 0.1 the largest, about 0.39, rounds to
  // 0.
  do {
    int k = static_cast<int>(rand2() & 2047);
    double g = gauss1d(0.0, sigma);
    dx = static_cast<int>(std::floor(COS_TABLE[k] * g + 0.5));
    dy = static_cast<int>(std::floor(SIN_TABLE[k] * g + 0.5));
  } while (dx == 0 && dy == 0);
}
