// Runs cases in child processes and judges how each one ended.
#ifndef QUORLET_TESTS_RANDOM_CALLS_CASE_RUNNER_H
#define QUORLET_TESTS_RANDOM_CALLS_CASE_RUNNER_H

#include <string>
#include <vector>

namespace random_calls {

// How the process of one case ended.
struct CaseEnd {
  long long seed = 0;
  int status = 0;          // as waitpid reports it
  bool timed_out = false;  // killed after the time limit
  std::string err;         // standard error (its first 256 KiB)
  long long err_lines = 0;  // lines on standard error, a last one without newline included
  std::string note;        // what the case said it drew, "; "-separated
  double seconds = 0;      // from the fork to the end
};

// Empty when the case ended as the library promises every call ends:
// normally (status 0, whatever it printed), or through a fatal error, which
// prints exactly one line on standard error and exits with status 1 (or
// status 1 and no line, where the case's note allows it: kSilentExitNote).
// Otherwise what went wrong: a signal (an abort, an uncaught exception), a
// sanitizer report, another status, more or fewer lines, the time limit.
std::string judge(const CaseEnd& end);

// The case body a child runs: it draws from seed, says what it drew
// through note_fd and makes its call. Returning means the call returned.
using CaseBody = void (*)(long long seed, int note_fd);

// Runs body for every seed in a child process of its own (standard output
// discarded, standard error captured), at most jobs at once; a child still
// running timeout_s seconds after its start is killed. Returns the ends in
// the order of seeds. The calling process makes no library call, so no
// child inherits a thread team.
std::vector<CaseEnd> run_in_children(const std::vector<long long>& seeds, int jobs, int timeout_s, CaseBody body);

}  // namespace random_calls

#endif
