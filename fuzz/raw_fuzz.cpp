// Arbitrary 16-bit units as a raw command line and an argument vector (separated by U+0000),
// straight into the entry, as a Windows process could get them.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "echo/entry.h"
#include "support/argv_pointers.h"
#include "support/capture_sink.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::u16string> parts(1);
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        const auto unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (unit == u'\0') {
            parts.emplace_back();
        } else {
            parts.back().push_back(unit);
        }
    }
    const std::u16string& rawLine = parts[0];
    const std::vector<std::u16string> arguments(parts.begin() + 1, parts.end());
    const std::vector<const char16_t*> argv = PointersTo(arguments);
    CaptureSink first;
    CaptureSink second;
    const auto argc = static_cast<std::int32_t>(argv.size());
    if (EchoMain(rawLine.c_str(), argc, argv.data(), first) != 0 ||
        EchoMain(rawLine.c_str(), argc, argv.data(), second) != 0) {
        std::abort();
    }
    // Deterministic; never more than the line and the suffix; narrow exactly when no argument.
    if (first.units != second.units || first.narrow != second.narrow ||
        first.units.size() > rawLine.size() + 3 || first.narrow.empty() != (argc > 1)) {
        std::abort();
    }
    return 0;
}
