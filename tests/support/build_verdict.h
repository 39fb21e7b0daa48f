// Whether a test runs against a build made for another machine (a Windows build under Wine, the
// linux-arm64 one under qemu-user), and the macro that fails or skips the test accordingly.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// Run; Skip when the build is absent and the variable that requires it is not set; Fail, with the
// reason, when it is required, or present but cannot run here.
struct BuildVerdict {
    enum { Run, Skip, Fail } action;
    std::string why;
};

// The verdict on a build that is absent: `why` says where it was looked for, and the environment
// variable `required` turns the skip into a failure.
inline BuildVerdict AbsentBuild(const std::string& why, const char* required) {
    if (std::getenv(required) != nullptr) {
        return {BuildVerdict::Fail, why};
    }
    return {BuildVerdict::Skip, why + " (" + required + " makes that a failure)"};
}

// Fails or skips the calling test unless the build can run.
#define REQUIRE_BUILD(verdict)                              \
    do {                                                    \
        const BuildVerdict verdict_ = (verdict);            \
        if (verdict_.action == BuildVerdict::Fail) {        \
            GTEST_FAIL() << verdict_.why;                   \
        } else if (verdict_.action == BuildVerdict::Skip) { \
            GTEST_SKIP() << verdict_.why;                   \
        }                                                   \
    } while (false)
