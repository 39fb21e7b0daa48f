// The linux-arm64 build that the native suite runs under qemu-user, and whether this machine can
// run it.
#pragma once

#include <string>
#include <vector>

#include "support/build_verdict.h"

struct LinuxArm64Build {
    std::string program;                // the build's tessalo, a static PIE
    std::vector<std::string> emulator;  // qemu-user's command line
};

// The build where the configuration put it.
LinuxArm64Build FindLinuxArm64Build();

// Whether a test runs against the build; TESSALO_REQUIRE_ARM64 requires it.
BuildVerdict CheckLinuxArm64Build(const LinuxArm64Build& build);

// Fails or skips the calling test unless `build` can run.
#define REQUIRE_LINUX_ARM64_BUILD(build) REQUIRE_BUILD(CheckLinuxArm64Build(build))
