// The Windows builds that native tests run under Wine, and whether this machine can run them.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "support/build_verdict.h"

struct WindowsBuild {
    std::string name;    // x64 or x86
    std::string dir;     // the build folder, with tessalo.exe and launch_lines.exe
    std::string loader;  // the Wine loader of the build's architecture
};

void PrintTo(const WindowsBuild& build, std::ostream* os);

// Both builds, where the configuration put them.
std::vector<WindowsBuild> WindowsBuilds();

// The command line that starts a program of `build` under Wine, up to the program's path: its
// loader in a UTF-8 locale of its own (C.UTF-8 unless `locale` is given). Wine reads the arguments
// it hands a Windows program, and draws a console, in the character set of the Unix locale it is
// started in, which in the C locale holds no character outside ASCII. Without LD_PRELOAD: a
// library preloaded into this machine's programs is no Wine program's. faketime's would fake the
// clock of Wine processes whose kept server runs on the real one, so that their waits end months
// late; and the 32-bit loader cannot load a 64-bit one, and says so on the console's terminal.
std::vector<std::string> UnderWine(const WindowsBuild& build,
                                   const std::string& locale = "C.UTF-8");

// Whether a test runs against a build; TESSALO_REQUIRE_WINDOWS requires it.
BuildVerdict CheckWindowsBuild(const WindowsBuild& build);

// Fails or skips the calling test unless `build` can run.
#define REQUIRE_WINDOWS_BUILD(build) REQUIRE_BUILD(CheckWindowsBuild(build))
