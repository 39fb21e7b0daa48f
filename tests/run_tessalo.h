// The program under test as the process tests start it: as it is, or through the emulator that
// a cross build's tests run under. TESSALO_PATH and TESSALO_EMULATOR come from the build.
#pragma once

#include <string>
#include <vector>

#include "support/run_process.h"

// qemu-user's command line in a cross build; empty natively.
inline const std::vector<std::string> kEmulator = TESSALO_EMULATOR;

inline RunResult RunTessalo(const std::vector<std::string>& argv, const RunOptions& options = {}) {
    return RunEmulated(kEmulator, TESSALO_PATH, argv, options);
}
