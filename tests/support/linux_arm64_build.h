// The linux-arm64 build that the native suite runs under qemu-user, and whether this machine can
// run it.
#pragma once

#include <string>
#include <vector>

struct LinuxArm64Build {
    std::string program;                // the build's tessalo, a static PIE
    std::vector<std::string> emulator;  // qemu-user's command line
};

// The build where the configuration put it.
LinuxArm64Build FindLinuxArm64Build();

// Whether a test runs against the build: Run; Skip when it is absent and TESSALO_REQUIRE_ARM64 is
// not set; Fail, with the reason, when it is required, or present but cannot run here.
struct LinuxArm64Verdict {
    enum { Run, Skip, Fail } action;
    std::string why;
};
LinuxArm64Verdict CheckLinuxArm64Build(const LinuxArm64Build& build);

// Fails or skips the calling test unless `build` can run.
#define REQUIRE_LINUX_ARM64_BUILD(build)                                \
    do {                                                                \
        const LinuxArm64Verdict verdict_ = CheckLinuxArm64Build(build); \
        if (verdict_.action == LinuxArm64Verdict::Fail) {               \
            GTEST_FAIL() << verdict_.why;                               \
        } else if (verdict_.action == LinuxArm64Verdict::Skip) {        \
            GTEST_SKIP() << verdict_.why;                               \
        }                                                               \
    } while (false)
