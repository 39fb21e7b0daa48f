// Cases for runner_check.sh, which picks them with GTEST_FILTER and holds gtest_run.sh's verdict
// on them: what a skip and a crash in a Windows test program come to.
#include <gtest/gtest.h>

namespace {

TEST(RunnerProbe, Skips) {
    GTEST_SKIP() << "skipped on purpose";
}

// After Skips: the program goes on past a skip, to its closing report.
TEST(RunnerProbe, Passes) {
    EXPECT_EQ(1 + 1, 2);
}

TEST(RunnerProbe, Crashes) {
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

}  // namespace
