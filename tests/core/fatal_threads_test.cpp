// quorlet_fatal raised by many threads at the same moment: only the first
// caller's line comes out, whole, and the status stays 1.
#include <gtest/gtest.h>
#include <omp.h>

#include "core/fatal.h"

namespace {

// Every thread of a team of eight fails right after one barrier, each with a
// line long enough that two writers would interleave or follow each other.
void fail_on_every_thread() {
#pragma omp parallel num_threads(8)
  {
#pragma omp barrier
    quorlet_fatal("thread %d fails: %s\n", omp_get_thread_num(),
                  "a line long enough to be written in more than one piece if it could be");
  }
}

TEST(FatalThreadsDeathTest, OnlyTheFirstCallerPrints) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int run = 0; run < 5; run++)
    EXPECT_EXIT(fail_on_every_thread(), ::testing::ExitedWithCode(1),
                ::testing::MatchesRegex("thread [0-7] fails: a line long enough to be written in more than one piece "
                                        "if it could be\n"));
}

}  // namespace
