#include "draw.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>

namespace random_calls {

Draw::Draw(std::uint64_t seed, int note_fd) : state_(seed), note_fd_(note_fd), wild_(false) {
  wild_ = chance(40);
  say(wild_ ? "wild" : "tame");
}

// splitmix64: every seed, 0 included, starts a full-quality stream, and the
// values are the same on every platform.
std::uint64_t Draw::bits() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

int Draw::range(int lo, int hi) {
  const std::uint64_t span = static_cast<std::uint64_t>(static_cast<long long>(hi) - lo) + 1;
  return static_cast<int>(lo + static_cast<long long>(bits() % span));
}

void Draw::say(const char* fmt, ...) {
  if (note_fd_ < 0) return;
  char text[512];
  std::va_list ap;
  va_start(ap, fmt);
  const int len = std::vsnprintf(text + 2, sizeof text - 2, fmt, ap);
  va_end(ap);
  if (len < 0) return;
  text[0] = ';';
  text[1] = ' ';
  const std::size_t total = 2 + (static_cast<std::size_t>(len) < sizeof text - 3 ? len : sizeof text - 3);
  // One write a piece, straight to the descriptor: nothing is buffered in a
  // process that may end on the next call.
  if (write(note_fd_, text, total) < 0) note_fd_ = -1;
}

void Draw::allow_silent_exit() { say("%s", kSilentExitNote); }

}  // namespace random_calls
