#include "case_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "draw.h"

namespace random_calls {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kKeptErr = 256 * 1024;

// A sanitizer ends the process on its first report; the exit status alone
// cannot tell (ASan and UBSan exit with 1 unless told otherwise), so the
// text is looked for too.
bool sanitizer_report(const std::string& err) {
  for (const char* mark : {"runtime error:", "ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                           "UndefinedBehaviorSanitizer", "AddressSanitizer:DEADLYSIGNAL"})
    if (err.find(mark) != std::string::npos) return true;
  return false;
}

// Lines the sanitizer adds when an allocation too large for it returns null
// (the test runs with allocator_may_return_null): the library then reports
// its own one-line "out of memory", as it does without the sanitizer.
long long sanitizer_null_notes(const std::string& err) {
  long long notes = 0;
  for (std::size_t at = 0; (at = err.find("WARNING: AddressSanitizer failed to allocate", at)) != std::string::npos; at++)
    notes++;
  return notes;
}

struct Child {
  std::size_t index;
  pid_t pid;
  int err_fd, note_fd;
  Clock::time_point start, deadline;
  bool last_was_newline = true;
};

// noexcept: an exception that leaves the call ends the child through
// std::terminate (an abort), as it would end any program, instead of
// unwinding into the test framework that forked it.
[[noreturn]] void child_main(long long seed, int err_w, int note_w, CaseBody body) noexcept {
  const int devnull = open("/dev/null", O_WRONLY);
  if (devnull < 0 || dup2(devnull, STDOUT_FILENO) < 0 || dup2(err_w, STDERR_FILENO) < 0) _exit(97);
  body(seed, note_w);
  _exit(0);
}

Child start(std::size_t index, long long seed, int timeout_s, CaseBody body) {
  int err[2], note[2];
  if (pipe2(err, O_CLOEXEC) != 0 || pipe2(note, O_CLOEXEC) != 0) {
    std::perror("pipe2");
    _exit(98);
  }
  // Nothing buffered in this process may be written twice by a child.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    _exit(98);
  }
  if (pid == 0) {
    close(err[0]);
    close(note[0]);
    child_main(seed, err[1], note[1], body);
  }
  close(err[1]);
  close(note[1]);
  const Clock::time_point now = Clock::now();
  return Child{index, pid, err[0], note[0], now, now + std::chrono::seconds(timeout_s)};
}

// Reads what is waiting on fd into out (up to limit bytes kept); closes fd
// and sets it to -1 at its end.
void drain(int& fd, std::string& out, std::size_t limit, CaseEnd* counted, bool* last_was_newline) {
  char buf[8192];
  const ssize_t got = read(fd, buf, sizeof buf);
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (got <= 0) {
    close(fd);
    fd = -1;
    return;
  }
  if (out.size() < limit) out.append(buf, std::min<std::size_t>(static_cast<std::size_t>(got), limit - out.size()));
  if (!counted) return;
  for (ssize_t i = 0; i < got; i++) {
    if (*last_was_newline) counted->err_lines++;
    *last_was_newline = buf[i] == '\n';
  }
}

// Waits for the next event of any child: output, an end, or a deadline.
void poll_children(std::vector<Child>& running, std::vector<CaseEnd>& ends) {
  std::vector<pollfd> fds;
  Clock::time_point first_deadline = Clock::time_point::max();
  for (const Child& c : running) {
    if (c.err_fd >= 0) fds.push_back({c.err_fd, POLLIN, 0});
    if (c.note_fd >= 0) fds.push_back({c.note_fd, POLLIN, 0});
    if (c.deadline < first_deadline) first_deadline = c.deadline;
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(first_deadline - Clock::now()).count();
  const int wait_ms = fds.empty() ? 20 : static_cast<int>(std::max<long long>(0, std::min<long long>(left, 1000)));
  if (poll(fds.data(), fds.size(), wait_ms) < 0 && errno != EINTR) std::perror("poll");
  for (const pollfd& f : fds) {
    if (!(f.revents & (POLLIN | POLLHUP | POLLERR))) continue;
    for (Child& c : running) {
      CaseEnd& e = ends[c.index];
      if (f.fd == c.err_fd) drain(c.err_fd, e.err, kKeptErr, &e, &c.last_was_newline);
      if (f.fd == c.note_fd) drain(c.note_fd, e.note, kKeptErr, nullptr, nullptr);
    }
  }
}

// Collects the children whose output has ended and that have exited; kills
// those past their deadline (their pipes then end too).
void reap_children(std::vector<Child>& running, std::vector<CaseEnd>& ends) {
  for (std::size_t i = 0; i < running.size();) {
    Child& c = running[i];
    CaseEnd& e = ends[c.index];
    if (Clock::now() > c.deadline && !e.timed_out) {
      kill(c.pid, SIGKILL);
      e.timed_out = true;
    }
    int status = 0;
    if (c.err_fd < 0 && c.note_fd < 0 && waitpid(c.pid, &status, WNOHANG) == c.pid) {
      e.status = status;
      e.seconds = std::chrono::duration<double>(Clock::now() - c.start).count();
      running[i] = running.back();
      running.pop_back();
      continue;
    }
    i++;
  }
}

}  // namespace

std::string judge(const CaseEnd& end) {
  if (end.timed_out) return "still running at the time limit, killed";
  if (WIFSIGNALED(end.status)) {
    const int sig = WTERMSIG(end.status);
    return "killed by signal " + std::to_string(sig) + " (" + strsignal(sig) + ")";
  }
  if (!WIFEXITED(end.status)) return "ended in an unknown way (status " + std::to_string(end.status) + ")";
  const int code = WEXITSTATUS(end.status);
  if (sanitizer_report(end.err)) return "sanitizer report (exit status " + std::to_string(code) + ")";
  if (code == 0) return "";
  const long long lines = end.err_lines - sanitizer_null_notes(end.err);
  if (code == 1 && lines == 1) return "";
  if (code == 1 && lines == 0 && end.note.find(kSilentExitNote) != std::string::npos) return "";
  if (code == 1)
    return "exit status 1 with " + std::to_string(lines) + " lines on standard error (a fatal error prints exactly one)";
  return "exit status " + std::to_string(code);
}

std::vector<CaseEnd> run_in_children(const std::vector<long long>& seeds, int jobs, int timeout_s, CaseBody body) {
  std::vector<CaseEnd> ends(seeds.size());
  std::vector<Child> running;
  std::size_t next = 0;
  while (next < seeds.size() || !running.empty()) {
    while (running.size() < static_cast<std::size_t>(jobs) && next < seeds.size()) {
      ends[next].seed = seeds[next];
      running.push_back(start(next, seeds[next], timeout_s, body));
      next++;
    }
    poll_children(running, ends);
    reap_children(running, ends);
  }
  return ends;
}

}  // namespace random_calls
