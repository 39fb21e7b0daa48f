/*
 * Decides for each architecture whether its Wine tests run, and gives the front part of the
 * command line that starts a program there.
 */
#include "support/windows_builds.h"

#include <unistd.h>

#include <ostream>

#include "support/run_process.h"

void PrintTo(const WindowsBuild& build, std::ostream* os) {
    *os << build.name;
}

std::vector<WindowsBuild> WindowsBuilds() {
    return {{"x64", TESSALO_WINDOWS_X64_DIR, "/usr/lib/wine/wine64"},
            {"x86", TESSALO_WINDOWS_X86_DIR, "/usr/lib/wine/wine"}};
}

std::vector<std::string> UnderWine(const WindowsBuild& build, const std::string& locale) {
    // env takes options only before the first assignment, so both -u come first; the loader stands
    // last for the caller to append the program's path.
    return {"/usr/bin/env",   "-u",        "LANGUAGE", "-u", "LD_PRELOAD", "LC_ALL=" + locale,
            "WINEDEBUG=-all", build.loader};
}

BuildVerdict CheckWindowsBuild(const WindowsBuild& build) {
    const std::string exe = build.dir + "/tessalo.exe";
    // Read access is enough here, as the loader opens the file and the kernel does not execute it.
    if (::access(exe.c_str(), R_OK) != 0) {
        return AbsentBuild("no Windows " + build.name + " build at " + build.dir,
                           "TESSALO_REQUIRE_WINDOWS");
    }
    // A build that is there is meant to be tested: from here on, only a failure says why not.
    if (::access(build.loader.c_str(), X_OK) != 0) {
        return {BuildVerdict::Fail,
                "no Wine loader " + build.loader + " for the " + build.name +
                    " build: apt-get install wine64, and for x86 dpkg --add-architecture i386 "
                    "&& apt-get update && apt-get install wine32:i386"};
    }
    // X_OK shows only the permission; a trial start shows whether the kernel can execute the
    // loader's architecture.
    if (RunProgram(build.loader.c_str(), {build.loader, "--version"}).status != 0) {
        return {BuildVerdict::Fail,
                "this machine cannot start " + build.loader + ", so the " + build.name +
                    " build cannot run here: a 32-bit loader needs a kernel that runs 32-bit "
                    "x86 code, or qemu-user registered for it (.ci/x86-emulation)"};
    }
    return {BuildVerdict::Run, ""};
}
