// In-process cost of a Windows run whose standard output is a file or a pipe: the holder's copy of
// the raw line, cutting the name and the options, rendering, and the byte sink's encoding with its
// line ends, over the message of tessalo_bench's largest case (2 Mi units). The one write call is
// replaced by one that takes everything and keeps nothing. Built by a Windows preset with
// TESSALO_BENCHMARKS=ON; run it under Wine or on Windows.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "echo/entry.h"
#include "platform/windows/byte_out.h"
#include "platform/windows/byte_write.h"

DWORD WriteByteChunk(HANDLE /*handle*/, const char* /*bytes*/, DWORD count, DWORD& written) {
    written = count;
    return 0;
}

bool IsNoWaitPipe(HANDLE /*handle*/) {
    return false;
}

void PauseForPipe(DWORD /*milliseconds*/) {}

namespace {

// The median of 40 timed rounds of `run`, in milliseconds.
template <typename Run>
double MedianMs(Run run) {
    std::vector<double> times;
    for (int round = 0; round < 40; ++round) {
        const auto start = std::chrono::steady_clock::now();
        run();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void Print(const char* what, std::size_t units, double ms) {
    std::printf("%s, %zu units: median %.3f ms, %.0f M units/s\n", what, units, ms,
                static_cast<double>(units) / ms / 1000.0);
}

}  // namespace

int main() {
    std::u16string chunk;
    for (std::size_t i = 0; chunk.size() < (std::size_t{2} << 20) / 16; ++i) {
        chunk += i % 64 == 0 ? u"\\t" : (i % 97 == 0 ? u"\"" : u"x");
    }
    std::vector<std::u16string> arguments = {u"tessalo"};
    std::u16string line = u"tessalo";
    for (int i = 0; i < 16; ++i) {
        arguments.push_back(chunk);
        line += u' ' + chunk;
    }
    std::vector<const char16_t*> argv;
    for (const std::u16string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    Print("whole run", line.size(), MedianMs([&] {
              WindowsByteOut out(nullptr);
              EchoMain(line.c_str(), static_cast<std::int32_t>(argv.size()), argv.data(), out);
              out.Finish();
          }));
    // Rendering and encoding alone, without the holder's buffers, whose cost under Wine is mostly
    // the page faults of its allocator.
    const WideText text(line.c_str());
    Print("rendering and encoding", line.size(), MedianMs([&] {
              WindowsByteOut out(nullptr);
              RenderMessage(text, EchoOptions{true, true}, out);
              out.Finish();
          }));
    return 0;
}
