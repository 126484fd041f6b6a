// The random source of one case and the note that describes it.
#ifndef QUORLET_TESTS_RANDOM_CALLS_DRAW_H
#define QUORLET_TESTS_RANDOM_CALLS_DRAW_H

#include <cstdint>
#include <initializer_list>

namespace random_calls {

// The piece of a note that allows a silent status 1 (see allow_silent_exit).
constexpr const char* kSilentExitNote = "status 1 without a line allowed";

// Every value a case draws comes from here, so a seed replays the case
// exactly. A case is tame or wild (about two in five): a tame case draws
// arguments of the shapes the entry point takes (sizes, widths, counts,
// modes), varied only in their contents, so that the call does its work;
// a wild one may draw any argument bad, mostly one or two, to try the
// refusals. say() writes a piece of the case's description at once to the
// note descriptor (-1: nowhere): a case that ends the process half-way has
// still told what it drew up to there.
class Draw {
 public:
  Draw(std::uint64_t seed, int note_fd);

  std::uint64_t bits();
  // Uniform in [lo, hi]; lo <= hi.
  int range(int lo, int hi);
  bool chance(int percent) { return range(0, 99) < percent; }
  // chance(percent) in a wild case, false in a tame one.
  bool odd(int percent) { return wild_ && chance(percent); }
  bool wild() const { return wild_; }
  template <class T>
  T pick(std::initializer_list<T> values) {
    return values.begin()[range(0, static_cast<int>(values.size()) - 1)];
  }

  // Appends "; " and the formatted text to the note.
  void say(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  // Says kSilentExitNote: the call that follows may end with status 1 and
  // no line, which the judge then accepts.
  void allow_silent_exit();

 private:
  std::uint64_t state_;
  int note_fd_;
  bool wild_;
};

}  // namespace random_calls

#endif
