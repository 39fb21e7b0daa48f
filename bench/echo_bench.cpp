// In-process cost of a run: decoding, the rebuilt line, cutting name and options, rendering and
// encoding, over messages of growing size.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "echo/entry.h"
#include "platform/posix/startup.h"
#include "platform/posix/stdout.h"
#include "support/argv_pointers.h"

namespace {

// 16 arguments that together hold `bytes` bytes of plain text with the odd escape and quote, and
// with `blanks` a blank after every seventh letter.
std::vector<std::string> Message(std::size_t bytes, std::size_t leadingOptions = 0,
                                 bool blanks = false) {
    std::vector<std::string> argv = {"tessalo"};
    for (std::size_t i = 0; i < leadingOptions; ++i) {
        argv.push_back("-q");
    }
    std::string chunk;
    for (std::size_t i = 0; chunk.size() < bytes / 16; ++i) {
        chunk += i % 64 == 0 ? "\\t" : (i % 97 == 0 ? "\"" : (blanks && i % 8 == 7 ? " " : "x"));
    }
    for (int i = 0; i < 16; ++i) {
        argv.push_back(chunk);
    }
    return argv;
}

void RunWhole(benchmark::State& state, std::size_t leadingOptions, bool blanks = false) {
    const std::vector<std::string> arguments =
        Message(static_cast<std::size_t>(state.range(0)), leadingOptions, blanks);
    const std::vector<const char*> argv = PointersTo(arguments);
    std::size_t bytes = 0;
    for (const std::string& a : arguments) {
        bytes += a.size() + 1;
    }
    const int devNull = ::open("/dev/null", O_WRONLY);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            RunPosix(static_cast<int>(argv.size()), argv.data(), devNull, devNull));
    }
    ::close(devNull);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

// Decoding + rebuilt line + preparation + rendering + encoding; items are message units.
void BM_WholeRun(benchmark::State& state) {
    RunWhole(state, 0);
}
BENCHMARK(BM_WholeRun)->Arg(128 << 10)->Arg(512 << 10)->Arg(2 << 20)->Unit(benchmark::kMicrosecond);

// The same with blanks: every argument is enclosed in quotes in the rebuilt line.
void BM_WholeRunWithBlanks(benchmark::State& state) {
    RunWhole(state, 0, true);
}
BENCHMARK(BM_WholeRunWithBlanks)->Arg(2 << 20)->Unit(benchmark::kMicrosecond);

// Each option removed from the front copies the rest of the line into a new buffer.
void BM_LeadingOptions(benchmark::State& state) {
    RunWhole(state, 1000);
}
BENCHMARK(BM_LeadingOptions)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// Rendering and encoding alone.
void BM_Render(benchmark::State& state) {
    const std::vector<std::string> arguments = Message(static_cast<std::size_t>(state.range(0)));
    std::u16string units;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        units.append(arguments[i].begin(), arguments[i].end());
    }
    const WideText text(units.c_str());
    const int devNull = ::open("/dev/null", O_WRONLY);
    for (auto _ : state) {
        PosixStdout out(devNull);
        RenderMessage(text, EchoOptions{true, true}, out);
        benchmark::DoNotOptimize(out.Finish());
    }
    ::close(devNull);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(units.size()));
}
BENCHMARK(BM_Render)->Arg(2 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
