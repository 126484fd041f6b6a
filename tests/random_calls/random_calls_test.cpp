// Seeded random calls of the library's entry points. Case s calls entry
// point s % (number of entry points) with arguments drawn from seed s, in a
// child process of its own, and fails unless that process ends normally or
// through the library's fatal error (one line on standard error, status 1).
//
// Environment:
//   QUORLET_RANDOM_CALL_SEED=s[,s...]  replay these cases only, printing
//                                      each one's standard error whole
//   QUORLET_RANDOM_CALL_CASES=n        run cases FIRST .. FIRST + n - 1
//                                      (default: 40 an entry point)
//   QUORLET_RANDOM_CALL_FIRST=s        (default 0)
//   QUORLET_RANDOM_CALL_JOBS=j         children at once (default: up to 8)
//   QUORLET_RANDOM_CALL_TIMEOUT=t      seconds a case may take (default 120)
//   QUORLET_RANDOM_CALL_SLOWEST=m      name the m slowest cases (default
//                                      3), with what they drew when m > 3
#include <gtest/gtest.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "calls.h"
#include "case_runner.h"
#include "quorlet.h"

#if defined(__SANITIZE_ADDRESS__)
// A nothrow allocation that cannot be had returns null under the sanitizer
// too, so the library ends such a case with its own one-line message, as it
// does in every other build.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace random_calls {

const EntryPoints& entry_points() {
  static const EntryPoints all = [] {
    EntryPoints e;
    add_core_calls(e);
    add_search_calls(e);
    add_vote_calls(e);
    add_mode_calls(e);
    add_knn_calls(e);
    add_knn_post_calls(e);
    return e;
  }();
  return all;
}

namespace {

// By default forty cases an entry point: about 15 s in the sanitizer build
// on 8 cores.
constexpr long long kCasesPerEntryPoint = 40;

const EntryPoint& entry_of(long long seed) {
  const EntryPoints& all = entry_points();
  const long long count = static_cast<long long>(all.size());
  return all[static_cast<std::size_t>((seed % count + count) % count)];
}

// The working directory of the cases (knn_vote_solve writes a file there).
std::string scratch_dir;

void run_case(long long seed, int note_fd) {
  if (!scratch_dir.empty() && chdir(scratch_dir.c_str()) != 0) {
    std::perror(scratch_dir.c_str());
    _exit(96);
  }
  Draw d(static_cast<std::uint64_t>(seed), note_fd);
  const int threads = d.range(1, 3);
  d.say("%d threads", threads);
  omp_set_num_threads(threads);
  srand2(static_cast<unsigned>(seed));
  locked_srand(static_cast<unsigned>(seed));
  entry_of(seed).call(d);
}

long long env_number(const char* name, long long fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoll(v) : fallback;
}

std::vector<long long> seeds_to_run(bool& replay) {
  std::vector<long long> seeds;
  if (const char* list = std::getenv("QUORLET_RANDOM_CALL_SEED"); list && *list) {
    replay = true;
    std::stringstream in(list);
    for (std::string item; std::getline(in, item, ',');)
      if (!item.empty()) seeds.push_back(std::atoll(item.c_str()));
    return seeds;
  }
  replay = false;
  const long long first = env_number("QUORLET_RANDOM_CALL_FIRST", 0);
  const long long count = env_number("QUORLET_RANDOM_CALL_CASES",
                                     kCasesPerEntryPoint * static_cast<long long>(entry_points().size()));
  for (long long s = first; s < first + count; s++) seeds.push_back(s);
  return seeds;
}

int jobs() {
  const long long hardware = std::max(1u, std::thread::hardware_concurrency());
  return static_cast<int>(std::max(1LL, env_number("QUORLET_RANDOM_CALL_JOBS", std::min(8LL, hardware))));
}

// The lines of err that tell most: a sanitizer's summary and first error
// line, or else the first few lines.
std::string excerpt(const std::string& err) {
  std::stringstream in(err), out;
  std::vector<std::string> lines, marked;
  for (std::string line; std::getline(in, line);) {
    if (line.find("SUMMARY:") != std::string::npos || line.find("runtime error:") != std::string::npos ||
        line.find("ERROR: AddressSanitizer") != std::string::npos)
      marked.push_back(line);
    lines.push_back(line);
  }
  const std::vector<std::string>& shown = marked.empty() ? lines : marked;
  for (std::size_t i = 0; i < shown.size() && i < 4; i++) out << "    | " << shown[i] << "\n";
  if (shown.size() > 4) out << "    | ... (" << lines.size() << " lines)\n";
  return out.str();
}

// A directory of its own for the run, removed with what the cases wrote.
class ScratchDir {
 public:
  ScratchDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "quorlet-random-calls-XXXXXX").string();
    if (mkdtemp(templ.data())) path_ = templ;
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(RandomCalls, EveryCaseEndsNormallyOrWithOneFatalLine) {
  bool replay = false;
  const std::vector<long long> seeds = seeds_to_run(replay);
  ScratchDir scratch;
  scratch_dir = scratch.path();
  const int timeout_s = static_cast<int>(env_number("QUORLET_RANDOM_CALL_TIMEOUT", 120));
  const std::vector<CaseEnd> ends = run_in_children(seeds, jobs(), timeout_s, run_case);
  std::map<std::string, int> failed_by_entry;
  for (const CaseEnd& end : ends) {
    const std::string why = judge(end);
    const char* name = entry_of(end.seed).name;
    if (replay)
      std::cout << "case " << end.seed << " (" << name << ")" << end.note << "\n  "
                << (why.empty() ? "ended as allowed" : why) << "; standard error:\n"
                << end.err << std::flush;
    if (why.empty()) continue;
    failed_by_entry[name]++;
    ADD_FAILURE() << "case " << end.seed << ": " << name << ": " << why << "\n  drew" << end.note
                  << "\n  replay: QUORLET_RANDOM_CALL_SEED=" << end.seed << "\n"
                  << excerpt(end.err);
  }
  std::cout << seeds.size() << " cases over " << entry_points().size() << " entry points";
  for (const auto& [name, count] : failed_by_entry) std::cout << "\n  failed: " << name << ": " << count;
  std::vector<const CaseEnd*> slowest;
  for (const CaseEnd& end : ends) slowest.push_back(&end);
  std::sort(slowest.begin(), slowest.end(), [](const CaseEnd* x, const CaseEnd* y) { return x->seconds > y->seconds; });
  const std::size_t named = static_cast<std::size_t>(std::max(0LL, env_number("QUORLET_RANDOM_CALL_SLOWEST", 3)));
  std::cout << "\n  slowest:";
  // Past three, a line each, with the note (it begins with "; ").
  const bool with_notes = named > 3;
  for (std::size_t i = 0; i < slowest.size() && i < named; i++) {
    const CaseEnd& e = *slowest[i];
    std::cout << (with_notes ? "\n    case " : " case ") << e.seed << " (" << entry_of(e.seed).name << ") "
              << e.seconds << " s" << (with_notes ? e.note : ";");
  }
  std::cout << std::endl;
}

// The judgement itself, on processes that end in each way it must tell
// apart (the seed selects the way).
void end_in_way(long long way, int note_fd) {
  switch (way) {
    case 0: std::fprintf(stderr, "progress\nmore progress\n"); return;
    case 1: quorlet_fatal("one line\n");
    case 2: std::fprintf(stderr, "progress\n"); quorlet_fatal("then a fatal line\n");
    case 3: std::_Exit(1);
    case 4: std::abort();
    case 5: std::_Exit(2);
    case 6: std::fprintf(stderr, "x.cpp:1:2: runtime error: signed integer overflow\n"); std::_Exit(1);
    case 7: throw std::length_error("vector::reserve");
    case 9: Draw(0, note_fd).allow_silent_exit(); std::_Exit(1);
    case 10: Draw(0, note_fd).allow_silent_exit(); std::fprintf(stderr, "one\ntwo\n"); std::_Exit(1);
    case 11: Draw(0, note_fd).allow_silent_exit(); std::_Exit(2);
    default: pause();
  }
}

TEST(RandomCalls, JudgesEachWayAProcessEnds) {
  // 9 to 11: a silent status 1 is let through where the note allows it, and
  // nothing else is.
  const std::vector<long long> ways = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  const std::vector<CaseEnd> ends = run_in_children(ways, 12, 2, end_in_way);
  const std::vector<bool> allowed = {true, true, false, false, false, false, false, false, false, true, false, false};
  for (std::size_t i = 0; i < ways.size(); i++)
    EXPECT_EQ(judge(ends[i]).empty(), allowed[i]) << "way " << ways[i] << ": " << judge(ends[i]);
  EXPECT_EQ(ends[0].err_lines, 2);
  EXPECT_TRUE(ends[8].timed_out);
}

}  // namespace
}  // namespace random_calls
