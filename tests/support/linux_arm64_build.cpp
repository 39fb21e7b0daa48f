#include "support/linux_arm64_build.h"

#include <unistd.h>

#include "support/run_process.h"

LinuxArm64Build FindLinuxArm64Build() {
    // The build is static: qemu needs no tree of arm64 libraries beside it.
    return {TESSALO_LINUX_ARM64_DIR "/tessalo", {"/usr/bin/qemu-aarch64-static"}};
}

BuildVerdict CheckLinuxArm64Build(const LinuxArm64Build& build) {
    if (::access(build.program.c_str(), R_OK) != 0) {
        return AbsentBuild("no linux-arm64 build at " + build.program, "TESSALO_REQUIRE_ARM64");
    }
    // A build that is there is meant to be tested: from here on, only a failure says why not.
    if (::access(build.emulator[0].c_str(), X_OK) != 0) {
        return {BuildVerdict::Fail, "no " + build.emulator[0] +
                                        " to run the linux-arm64 build: apt-get install "
                                        "qemu-user-static"};
    }
    if (RunEmulated(build.emulator, build.program, {"tessalo", "x"}).out != "x") {
        return {BuildVerdict::Fail, build.program + " does not run under " + build.emulator[0] +
                                        ": is it an arm64 build of tessalo?"};
    }
    return {BuildVerdict::Run, ""};
}
