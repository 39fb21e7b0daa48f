#include "platform/posix/startup.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "echo/entry.h"
#include "platform/posix/rebuild_line.h"
#include "platform/posix/report.h"
#include "platform/posix/stdout.h"
#include "platform/utf8.h"
#include "text/wide_text.h"

namespace {

// All arguments decoded into one buffer, each followed by its NUL, with a pointer to each.
struct DecodedArguments {
    std::unique_ptr<char16_t[]> units;
    std::size_t count = 0;  // units of all arguments, without their NULs
    std::vector<const char16_t*> argv;
};

DecodedArguments DecodeArguments(int argc, const char* const* argv) {
    std::size_t bytes = 0;
    for (int i = 0; i < argc; ++i) {
        bytes += std::strlen(argv[i]) + 1;
    }
    // No argument decodes to more units than it has bytes.
    DecodedArguments decoded{std::make_unique_for_overwrite<char16_t[]>(bytes), 0, {}};
    decoded.argv.reserve(static_cast<std::size_t>(argc));
    char16_t* next = decoded.units.get();
    for (int i = 0; i < argc; ++i) {
        const auto* begin = reinterpret_cast<const unsigned char*>(argv[i]);
        decoded.argv.push_back(next);
        const std::size_t units = DecodeUtf8(begin, begin + std::strlen(argv[i]), next);
        decoded.count += units;
        next += units;
        *next++ = u'\0';
    }
    return decoded;
}

}  // namespace

int RunPosix(int argc, const char* const* argv, int outFd, int errFd) {
    int status = 0;
    int error = 0;
    try {
        PosixStdout out(outFd);
        const DecodedArguments arguments = DecodeArguments(argc, argv);
        // The rebuilt line goes as soon as the text holds its copy.
        WideText text(RebuildCommandLine(argc, arguments.argv.data(), arguments.count).c_str());
        status = EchoText(text, argc, arguments.argv.data(), out);
        error = out.Finish();
    } catch (const std::bad_alloc&) {
        // Only where operator new is not the program's (the sanitizers', a test's): the program's
        // own reports exhausted memory itself and ends the run (exhausted_memory.cpp). Every
        // allocation comes before the first unit is written: nothing of the message is out.
        ReportExhaustedMemory(errFd);
        return 1;
    }
    if (error != 0) {
        Report(errFd, "write error: ", std::strerror(error));
        return 1;
    }
    return status;
}
