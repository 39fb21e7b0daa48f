// The byte sink's calls, seen through a recorder linked in place of the one WriteFile call: no call
// may carry more than the sink's buffer holds, whatever the characters at its end, and a pipe in
// no-wait mode that takes nothing is waited for.
#include "platform/windows/byte_out.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/windows/byte_write.h"
#include "windows/call_recorder.h"

using ByteRecorder = CallRecorder<char>;

DWORD WriteByteChunk(HANDLE /*handle*/, const char* bytes, DWORD count, DWORD& written) {
    return ByteRecorder::Shared().Record(bytes, count, written, ERROR_BROKEN_PIPE);
}

// The handle a test gives the sink to play a pipe in no-wait mode; any other plays a file.
const HANDLE kNoWaitPipe = reinterpret_cast<HANDLE>(std::intptr_t{1});

bool IsNoWaitPipe(HANDLE handle) {
    return handle == kNoWaitPipe;
}

namespace {

constexpr std::size_t kCapacity = WindowsByteOut::kCapacity;

std::string Joined(const std::vector<std::string>& calls) {
    std::string all;
    for (const std::string& call : calls) {
        all += call;
    }
    return all;
}

TEST(ByteOut, NoCallCarriesMoreThanTheBuffer) {
    // Each character of two, three and four bytes, and a line end of two, at every offset around
    // the end of the buffer.
    const std::vector<std::pair<std::u16string, std::string>> characters = {
        {u"\u00E9", "\xC3\xA9"},
        {u"\u4E2D", "\xE4\xB8\xAD"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {u"\n", "\r\n"}};
    for (const auto& [units, utf8] : characters) {
        for (std::size_t lead = kCapacity - 9; lead <= kCapacity; ++lead) {
            ByteRecorder::Shared() = ByteRecorder{};
            WindowsByteOut out(nullptr);
            std::string expected(lead, 'x');
            for (std::size_t i = 0; i < lead; ++i) {
                out.PutUnit(u'x');
            }
            for (int i = 0; i < 4; ++i) {
                out.PutRun(units.data(), units.size());
                expected += utf8;
            }
            EXPECT_EQ(out.Finish(), 0u);
            for (const std::string& call : ByteRecorder::Shared().calls) {
                EXPECT_LE(call.size(), kCapacity) << utf8.size() << " bytes after " << lead;
            }
            EXPECT_TRUE(Joined(ByteRecorder::Shared().calls) == expected)
                << utf8.size() << " bytes after " << lead;
        }
    }
}

TEST(ByteOut, NothingIsWrittenAfterAFailedCall) {
    ByteRecorder::Shared() = ByteRecorder{};
    ByteRecorder::Shared().failOnCall = 1;
    WindowsByteOut out(nullptr);
    const std::u16string message(3 * kCapacity, u'z');
    out.PutRun(message.data(), message.size());
    EXPECT_EQ(out.Finish(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
    EXPECT_EQ(ByteRecorder::Shared().calls.size(), 2u);
}

struct FullPipeCase {
    const char* name;
    std::size_t readEvery;
    bool wholeOrNothing;
};

void PrintTo(const FullPipeCase& c, std::ostream* os) {
    *os << c.name;
}

class NoWaitPipe : public testing::TestWithParam<FullPipeCase> {};

TEST_P(NoWaitPipe, IsWaitedForUntilTheWholeMessageIsIn) {
    ByteRecorder::Shared() = ByteRecorder{};
    ByteRecorder::Shared().pipeSize = 4096;
    ByteRecorder::Shared().readEvery = GetParam().readEvery;
    ByteRecorder::Shared().wholeOrNothing = GetParam().wholeOrNothing;
    // Ends a sink that would go on offering what the pipe never takes, instead of hanging.
    ByteRecorder::Shared().failOnCall = 300;
    WindowsByteOut out(kNoWaitPipe);
    std::string message(10000, 'w');
    for (std::size_t i = 0; i < message.size(); i += 7) {
        message[i] = static_cast<char>('a' + i % 26);
    }
    const std::u16string units(message.begin(), message.end());
    out.PutRun(units.data(), units.size());
    EXPECT_EQ(out.Finish(), 0u);
    EXPECT_TRUE(Joined(ByteRecorder::Shared().calls) == message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoWaitPipe,
    testing::Values(
        // What Windows does: as much of a write as fits, then nothing until the reader reads.
        FullPipeCase{"TakesWhatFits", 4, false},
        FullPipeCase{"TakesWhatFitsForASlowReader", 8, false},
        // What Wine does: a write that does not fit whole takes nothing, even in an empty pipe.
        FullPipeCase{"TakesAWriteWholeOrNothing", 4, true},
        FullPipeCase{"TakesAWriteWholeOrNothingForASlowReader", 8, true}),
    [](const testing::TestParamInfo<FullPipeCase>& info) { return info.param.name; });

TEST(ByteOut, APipeThatBreaksWhileWaitedForIsAFailedWrite) {
    ByteRecorder::Shared() = ByteRecorder{};
    ByteRecorder::Shared().pipeSize = 4096;
    ByteRecorder::Shared().readEvery = 100;
    ByteRecorder::Shared().failOnCall = 3;
    WindowsByteOut out(kNoWaitPipe);
    const std::u16string message(3 * kCapacity, u'z');
    out.PutRun(message.data(), message.size());
    EXPECT_EQ(out.Finish(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
    // 4,096 bytes, the pipe full twice, then broken: nothing is tried after that.
    EXPECT_EQ(ByteRecorder::Shared().calls.size(), 4u);
}

// A file, a disk or a pipe that waits by itself: one that takes nothing will not take more if
// asked again.
TEST(ByteOut, AnythingElseThatTakesNothingIsAWriteFault) {
    ByteRecorder::Shared() = ByteRecorder{};
    ByteRecorder::Shared().takeAtMost = 0;
    ByteRecorder::Shared().failOnCall = 20;  // ends a sink that would wait for it
    WindowsByteOut out(nullptr);
    out.PutRun(u"hello", 5);
    EXPECT_EQ(out.Finish(), static_cast<DWORD>(ERROR_WRITE_FAULT));
    EXPECT_EQ(ByteRecorder::Shared().calls.size(), 1u);
}

}  // namespace
